#include "probes/IcmpSocket.h"

#include "net/ResourceShortage.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/filter.h>
#include <linux/icmp.h>

namespace {

std::string ErrnoText(int error) {
    char buffer[128];
    return strerror_r(error, buffer, sizeof buffer);
}

// Lets through only the message kinds a probe can use, so that a busy host's
// ICMP traffic does not fill the raw socket's queue.
bool FilterRawSocket(int fd, IcmpFamily family) {
    if (family == IcmpFamily::V4) {
        icmp_filter filter{};
        filter.data = ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) |
                        (1U << ICMP_TIME_EXCEEDED) | (1U << ICMP_PARAMETERPROB));
        return setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0;
    }
    icmp6_filter filter{};
    ICMP6_FILTER_SETBLOCKALL(&filter);
    ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
    ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
    ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
    ICMP6_FILTER_SETPASS(ICMP6_PARAM_PROB, &filter);
    return setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) == 0;
}

// A ping socket reports ICMP errors about its requests only through its error
// queue, and soft errors (host unreachable, time exceeded) only when asked to.
bool AskForErrors(int fd, IcmpFamily family) {
    const int on = 1;
    if (family == IcmpFamily::V4) return setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
    return setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) == 0;
}

// Classic BPF over what a raw socket receives: the IPv4 header and the ICMP
// message, or the ICMPv6 message alone. An ICMP error quotes the header of the
// offending request after its own 8 bytes; the identifier and the sequence
// number are the second word of an ICMP header. A load beyond the packet drops it.
std::vector<sock_filter> Ipv4Program(std::uint32_t identifierAndSequence) {
    return {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),           // 0: X = IP header length
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),            // 1: ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_IND, 4),            // 3: identifier and sequence
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifierAndSequence, 10, 11),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_DEST_UNREACH, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_TIME_EXCEEDED, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_PARAMETERPROB, 0, 8),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8),            // 8: quoted IP header, first byte
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0f),
        BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),
        BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
        BPF_STMT(BPF_MISC | BPF_TAX, 0),                  // 12: X = both header lengths
        BPF_STMT(BPF_LD | BPF_W | BPF_IND, 12),           // 13: quoted identifier and sequence
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifierAndSequence, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffU),           // 15: accept
        BPF_STMT(BPF_RET | BPF_K, 0),                     // 16: drop
    };
}

std::vector<sock_filter> Ipv6Program(std::uint32_t identifierAndSequence) {
    constexpr std::uint32_t kQuotedIcmpWord = 8 + 40 + 4;  // we send no extension headers
    return {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),            // 0: ICMPv6 type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP6_ECHO_REPLY, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 4),            // 2: identifier and sequence
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifierAndSequence, 5, 6),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP6_DST_UNREACH, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP6_TIME_EXCEEDED, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP6_PARAM_PROB, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kQuotedIcmpWord),  // 7: quoted identifier and sequence
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifierAndSequence, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffU),           // 9: accept
        BPF_STMT(BPF_RET | BPF_K, 0),                     // 10: drop
    };
}

}  // namespace

bool IcmpSocket::AcceptOnly(IcmpFamily family, const IcmpEchoTag& tag) const {
    if (m_kind != IcmpSocketKind::Raw) return true;
    const std::uint32_t word = (static_cast<std::uint32_t>(tag.identifier) << 16) | tag.sequence;
    std::vector<sock_filter> program = family == IcmpFamily::V4 ? Ipv4Program(word) : Ipv6Program(word);
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) != 0) return false;
    // Until now the socket took a copy of every echo reply of the host. With a
    // thousand probes at once those copies can fill its queue, and our own
    // answer would be dropped: throw them away before the request goes out
    // (nothing queued yet can be the answer to it).
    char discard[1];
    for (int i = 0; i < 65536 && ::recv(m_fd, discard, sizeof discard, MSG_DONTWAIT | MSG_TRUNC) >= 0; ++i) {
    }
    return true;
}

IcmpSocket::IcmpSocket(IcmpSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_kind(std::exchange(other.m_kind, IcmpSocketKind::None)) {}

IcmpSocket& IcmpSocket::operator=(IcmpSocket&& other) noexcept {
    if (this != &other) {
        Reset();
        m_fd = std::exchange(other.m_fd, -1);
        m_kind = std::exchange(other.m_kind, IcmpSocketKind::None);
    }
    return *this;
}

IcmpSocket::~IcmpSocket() { Reset(); }

void IcmpSocket::Reset() noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_kind = IcmpSocketKind::None;
}

IcmpSocket IcmpSocket::Open(IcmpFamily family, std::string& failure) {
    const int domain = family == IcmpFamily::V4 ? AF_INET : AF_INET6;
    const int protocol = family == IcmpFamily::V4 ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);

    int fd = ::socket(domain, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd >= 0) {
        IcmpSocket pingSocket(fd, IcmpSocketKind::Ping);
        if (AskForErrors(fd, family)) return pingSocket;
        failure = "ping socket: cannot ask for ICMP errors: " + ErrnoText(errno);
    } else {
        // Out of descriptors here means the raw socket will not do better, and
        // the check must wait rather than fail.
        net::NoteIfResourceShortage(errno);
        failure = "ping socket: " + ErrnoText(errno);
    }

    fd = ::socket(domain, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        net::NoteIfResourceShortage(errno);
        failure += "; raw socket: " + ErrnoText(errno);
        return {};
    }
    IcmpSocket rawSocket(fd, IcmpSocketKind::Raw);
    if (!FilterRawSocket(fd, family)) {
        failure += "; raw socket: cannot set its ICMP filter: " + ErrnoText(errno);
        return {};
    }
    failure.clear();
    return rawSocket;
}
