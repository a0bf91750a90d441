#pragma once
// The client addresses the agent answers: single addresses or CIDR networks,
// IPv4 and IPv6. IPv4-mapped IPv6 peers (from a dual-stack listener) are
// matched as the IPv4 address they carry.
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AllowList {
public:
    // Adds "192.0.2.7", "192.0.2.0/24", "2001:db8::/32" or "::1". An
    // IPv4-mapped entry ("::ffff:192.0.2.7", prefix 96 or more) is kept as the
    // IPv4 network it names. Throws std::invalid_argument for anything else,
    // also for a prefix that is not plain decimal digits or text with a NUL.
    void Add(std::string_view text);
    bool Empty() const { return m_networks.empty(); }
    bool Allows(const sockaddr* address) const;

    // 127.0.0.0/8 and ::1: what the agent answers when no list is given.
    static AllowList LoopbackOnly();

private:
    struct Network {
        int family = AF_UNSPEC;
        std::array<std::uint8_t, 16> bytes{};
        int prefix = 0;
    };
    static bool Matches(const Network& net, int family, const std::uint8_t* bytes);

    std::vector<Network> m_networks;
};
