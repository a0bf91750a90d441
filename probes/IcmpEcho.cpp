/*
 * Sends one ICMP or ICMPv6 echo request to a host and waits for its answer until a deadline.
 * SendIcmpEcho resolves the name to its first IPv4 or IPv6 address and opens a ping or raw socket
 * for that family. It tags the request with an identifier, sequence and random cookie from
 * NextTag, sets the hop limit when asked, and sends. AwaitAnswer then polls the error queue and
 * the ordinary queue, dropping whatever the classifiers do not match to our tag, until an answer
 * or the deadline. Outcome, sender, failure text and timings go into one IcmpEchoResult.
 */
#include "probes/IcmpEcho.h"

#include "net/ResourceShortage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>

#include <linux/errqueue.h>
#include <netdb.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <syslog.h>

namespace {

using Clock = std::chrono::steady_clock;

// The chosen address in the form sendto takes, with its length, plus the family and binary address
// that answers are compared with.
struct ResolvedTarget {
    sockaddr_storage address{};
    socklen_t length = 0;
    IcmpTarget target;
};

bool Resolve(const std::string& host, ResolvedTarget& resolved) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    // errno is cleared before the call and read at once after it, so the shortage check sees only
    // what getaddrinfo left.
    errno = 0;
    const int r = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    const int err = errno;
    if (r != 0 || list == nullptr) {
        // A lookup that failed for want of this process's descriptors or
        // memory says nothing about the host: the worker runs it again.
        net::NoteIfLookupShortage(r, err);
        return false;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, &::freeaddrinfo);
    // The first IPv4 or IPv6 entry in the resolver's order wins; a list with neither gives false
    // without a shortage note, and owner frees the list on each return.
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        // The length check keeps the copy within what the entry holds.
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(&resolved.address, entry->ai_addr, sizeof(sockaddr_in));
            resolved.length = sizeof(sockaddr_in);
            resolved.target.family = IcmpFamily::V4;
            resolved.target.v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            return true;
        }
        if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            std::memcpy(&resolved.address, entry->ai_addr, sizeof(sockaddr_in6));
            resolved.length = sizeof(sockaddr_in6);
            resolved.target.family = IcmpFamily::V6;
            resolved.target.v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
            return true;
        }
    }
    return false;
}

std::string AddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    }
    // An unknown family leaves the zeroed buffer, so the text is empty.
    return text;
}

bool IsNumericAddress(const std::string& host) {
    // in6_addr is large enough for the binary form of either family.
    unsigned char buffer[sizeof(in6_addr)];
    // In SendIcmpEcho this decides only whether a resolve time is reported.
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

template <typename T>
T RandomValue() {
    T value{};
    // A failed or short read falls back to the steady clock's tick count.
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
        value = static_cast<T>(Clock::now().time_since_epoch().count());
    return value;
}

// Every request of this process gets its own identifier and sequence pair from
// one counter (identifier the low, sequence the high 16 bits), starting at a
// random point so that other programs on the host are unlikely to share it.
// A raw socket sees the answers of every probe; the pair and the cookie tell ours.
IcmpEchoTag NextTag() {
    static std::atomic<std::uint32_t> counter{RandomValue<std::uint32_t>()};
    // Relaxed order is enough for distinct values. Example: n = 0x0001FFFF gives identifier 0xFFFF
    // and sequence 1; the next, 0x00020000, gives identifier 0 and sequence 2.
    const std::uint32_t n = counter.fetch_add(1, std::memory_order_relaxed);
    return {static_cast<std::uint16_t>(n & 0xffff), static_cast<std::uint16_t>(n >> 16),
            RandomValue<std::uint64_t>()};
}

IcmpOutcome OutcomeOf(IcmpAnswer answer) {
    switch (answer) {
        // NotOurs, which both callers filter out beforehand, maps to NoAnswer.
        case IcmpAnswer::EchoReply: return IcmpOutcome::EchoReply;
        case IcmpAnswer::TimeExceeded: return IcmpOutcome::TimeExceeded;
        case IcmpAnswer::OtherAnswer: return IcmpOutcome::OtherAnswer;
        case IcmpAnswer::Unreachable: return IcmpOutcome::Unreachable;
        case IcmpAnswer::NotOurs: break;
    }
    return IcmpOutcome::NoAnswer;
}

IcmpOutcome OutcomeOfSendError(int error) {
    switch (error) {
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EACCES:   // a "prohibit" route
        case EPERM:    // dropped by the local firewall
        case EINVAL:   // a "blackhole" route, or an address that cannot be sent to
            // Routing and firewall refusals count as the destination being unreachable; any other
            // error means the send itself failed.
            return IcmpOutcome::Unreachable;
        default:
            return IcmpOutcome::SendFailed;
    }
}

// Reads the ping socket's error queue; returns the answer for our request, or
// NotOurs once the queue is empty.
IcmpAnswer ReadErrorQueue(int fd, const IcmpEchoTag& tag, IcmpFamily family, std::string& from) {
    for (;;) {
        // Fresh buffers each pass: the data buffer takes the packet quoted with the error, and the
        // control buffer the extended error with its offender address.
        std::array<std::uint8_t, 576> data{};
        std::array<char, 512> control{};
        iovec io{data.data(), data.size()};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        const ssize_t size = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EINTR) continue;
            // EAGAIN on an empty queue, like any error but EINTR, ends the search.
            return IcmpAnswer::NotOurs;
        }
        std::uint16_t sequence = 0;
        // An entry that quotes no echo request or another sequence is consumed and skipped; only
        // the sequence is compared here.
        if (!QuotedEchoSequence(family, std::span(data.data(), static_cast<std::size_t>(size)), sequence) ||
            sequence != tag.sequence)
            continue;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            const bool isError = (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
                                 (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR);
            // The length check keeps the copy of sock_extended_err inside the control message.
            if (!isError || c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err))) continue;
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            if (error.ee_origin != SO_EE_ORIGIN_ICMP && error.ee_origin != SO_EE_ORIGIN_ICMP6) continue;
            // An error type the mapping does not know moves on to further control messages, then
            // to further queued entries.
            const IcmpAnswer answer = AnswerForErrorType(family, error.ee_type);
            if (answer != IcmpAnswer::NotOurs) {
                // The sender of the ICMP error follows the error in the message.
                const std::size_t offenderAt = CMSG_LEN(sizeof(sock_extended_err));
                if (c->cmsg_len >= offenderAt + sizeof(sa_family_t)) {
                    sockaddr_storage offender{};
                    std::memcpy(&offender, CMSG_DATA(c) + sizeof error,
                                std::min<std::size_t>(c->cmsg_len - offenderAt, sizeof offender));
                    from = AddressText(offender);
                }
                return answer;
            }
        }
    }
}

// Reads what is queued on the socket; returns the answer for our request, or
// NotOurs once nothing more is queued.
IcmpAnswer ReadMessages(const IcmpSocket& socket, const IcmpEchoTag& tag, const IcmpTarget& target,
                        std::string& from) {
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
        sockaddr_storage sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t size = ::recvfrom(socket.Fd(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (size < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return IcmpAnswer::NotOurs;
            // A raw socket reports the error of some ICMP packet of the host
            // here once; the ICMP message itself follows in the queue.
            continue;
        }
        std::span<const std::uint8_t> message(buffer.data(), static_cast<std::size_t>(size));
        const bool raw = socket.Kind() == IcmpSocketKind::Raw;
        // A raw IPv4 socket delivers the IP header as well, which is stripped here; raw ICMPv6
        // sockets hand over the message alone.
        if (raw && target.family == IcmpFamily::V4) message = IcmpOfIpv4Packet(message);
        // Messages the classifier does not match to the tag and target are dropped, and the next
        // queued one is read.
        const IcmpAnswer answer = ClassifyIcmpMessage(message, tag, target, raw);
        if (answer != IcmpAnswer::NotOurs) {
            from = AddressText(sender);
            return answer;
        }
    }
}

IcmpOutcome AwaitAnswer(const IcmpSocket& socket, const IcmpEchoTag& tag, const IcmpTarget& target,
                        Clock::time_point deadline, std::string& from) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return IcmpOutcome::NoAnswer;
        // Rounding up keeps a remainder under a millisecond from becoming a zero time-out that
        // would spin: 0.4 ms left polls for 1 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd entry{socket.Fd(), POLLIN, 0};
        // The 60-second cap keeps the count within int; a longer wait simply polls again.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return IcmpOutcome::NoAnswer;
        }
        // A poll that timed out goes round to the deadline check.
        if (ready == 0) continue;
        // On a ping socket an ICMP error arrives on the error queue and raises POLLERR, so that
        // queue is read first.
        if ((entry.revents & POLLERR) && socket.Kind() == IcmpSocketKind::Ping) {
            const IcmpAnswer answer = ReadErrorQueue(socket.Fd(), tag, target.family, from);
            if (answer != IcmpAnswer::NotOurs) return OutcomeOf(answer);
        }
        // POLLERR also leads to the ordinary read, where a raw socket's pending error is taken and
        // the reading goes on.
        if (entry.revents & (POLLIN | POLLERR)) {
            const IcmpAnswer answer = ReadMessages(socket, tag, target, from);
            if (answer != IcmpAnswer::NotOurs) return OutcomeOf(answer);
        }
    }
}

}  // namespace

const char* IcmpOutcomeName(IcmpOutcome outcome) {
    switch (outcome) {
        case IcmpOutcome::EchoReply: return "echo reply";
        case IcmpOutcome::TimeExceeded: return "time exceeded";
        case IcmpOutcome::OtherAnswer: return "other answer";
        case IcmpOutcome::Unreachable: return "destination unreachable";
        case IcmpOutcome::NoAnswer: return "no answer";
        case IcmpOutcome::UnresolvedName: return "unresolved name";
        case IcmpOutcome::NoSocket: return "no ICMP socket";
        case IcmpOutcome::SendFailed: return "send failed";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

bool IsHealthy(IcmpOutcome outcome) {
    // Any answer from the network except destination unreachable counts as healthy; no answer and
    // the local failures do not.
    return outcome == IcmpOutcome::EchoReply || outcome == IcmpOutcome::TimeExceeded ||
           outcome == IcmpOutcome::OtherAnswer;
}

IcmpEchoResult SendIcmpEcho(const std::string& host, std::chrono::milliseconds timeOut, int ttl) {
    IcmpEchoResult result;
    ResolvedTarget resolved;
    const bool lookup = !IsNumericAddress(host);
    const auto resolveStart = Clock::now();
    const bool found = Resolve(host, resolved);
    // resolveUs is set only when a lookup was needed, and otherwise keeps its default.
    if (lookup)
        result.resolveUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - resolveStart).count();
    if (!found) {
        result.outcome = IcmpOutcome::UnresolvedName;
        return result;
    }

    std::string failure;
    IcmpSocket socket = IcmpSocket::Open(resolved.target.family, failure);
    if (!socket.Valid()) {
        ::syslog(LOG_DAEMON | LOG_ERR, "ICMP check of %s: no ICMP socket: %s", host.c_str(),
                 failure.c_str());
        result.outcome = IcmpOutcome::NoSocket;
        result.failure = failure;
        return result;
    }
    result.socketKind = socket.Kind();

    const IcmpEchoTag tag = NextTag();
    if (!socket.AcceptOnly(resolved.target.family, tag)) {
        // Still correct, only more exposed to a busy host's ICMP traffic.
        ::syslog(LOG_DAEMON | LOG_WARNING, "ICMP check of %s: no packet filter on the raw socket", host.c_str());
    }
    // A ttl of zero or less keeps the system's default hop limit.
    if (ttl > 0) {
        const bool v4 = resolved.target.family == IcmpFamily::V4;
        if (::setsockopt(socket.Fd(), v4 ? IPPROTO_IP : IPPROTO_IPV6, v4 ? IP_TTL : IPV6_UNICAST_HOPS, &ttl,
                         sizeof ttl) != 0) {
            result.outcome = IcmpOutcome::SendFailed;
            char buffer[128];
            result.failure = strerror_r(errno, buffer, sizeof buffer);
            return result;
        }
    }
    const std::vector<std::uint8_t> request = BuildEchoRequest(resolved.target.family, tag);
    const auto sentAt = Clock::now();
    // The deadline counts from just before the send, so the time-out covers sending and waiting.
    const auto deadline = sentAt + timeOut;
    ssize_t sent;
    // A send cut short by a signal is retried.
    do {
        sent = ::sendto(socket.Fd(), request.data(), request.size(), 0,
                        reinterpret_cast<const sockaddr*>(&resolved.address), resolved.length);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        // errno is saved once so that the shortage note, the outcome and the message all see the
        // same error.
        const int err = errno;
        net::NoteIfResourceShortage(err);
        result.outcome = OutcomeOfSendError(err);
        char buffer[128];
        result.failure = strerror_r(err, buffer, sizeof buffer);
        return result;
    }
    result.outcome = AwaitAnswer(socket, tag, resolved.target, deadline, result.from);
    // Measured for every awaited outcome; with no answer it comes out near the time-out.
    result.roundTripUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sentAt).count();
    return result;
}
