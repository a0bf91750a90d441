#include "probes/IcmpSocket.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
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

}  // namespace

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
        failure = "ping socket: " + ErrnoText(errno);
    }

    fd = ::socket(domain, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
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
