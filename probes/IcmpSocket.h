#pragma once
// One ICMP socket of one probe, owned and closed by this object. A ping socket
// (SOCK_DGRAM) is preferred: the kernel picks the identifier and hands the
// socket only its own replies and errors. A raw socket, the fall-back, sees
// every ICMP message of the host, so its owner must filter.
#include <string>

#include "probes/IcmpPacket.h"

enum class IcmpSocketKind { None, Ping, Raw };

class IcmpSocket {
public:
    IcmpSocket() = default;
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;
    IcmpSocket(IcmpSocket&& other) noexcept;
    IcmpSocket& operator=(IcmpSocket&& other) noexcept;
    ~IcmpSocket();

    // Opens a ping socket, else a raw socket, for the family. On failure the
    // result is not valid and failure says why each kind could not be opened.
    static IcmpSocket Open(IcmpFamily family, std::string& failure);

    // Makes the kernel queue on a raw socket only echo replies and ICMP errors
    // that carry the identifier and sequence of our request, so that the ICMP
    // traffic of other probes cannot crowd out our answer, and drops what the
    // socket queued before. Call it before sending. Ping sockets are matched
    // by the kernel already.
    bool AcceptOnly(IcmpFamily family, const IcmpEchoTag& tag) const;

    bool Valid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    IcmpSocketKind Kind() const { return m_kind; }

private:
    IcmpSocket(int fd, IcmpSocketKind kind) : m_fd(fd), m_kind(kind) {}
    void Reset() noexcept;

    int m_fd = -1;
    IcmpSocketKind m_kind = IcmpSocketKind::None;
};
