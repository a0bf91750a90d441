/*
 * Builds a bounded traceroute as text lines. The host is resolved once to numeric text, then one
 * ICMP echo per hop is sent with the hop number rising by one. Each answer becomes a hop line,
 * until the host replies, a hop is unreachable, the socket or send fails, or the time budget runs
 * out. Any exception ends the trace with the lines gathered so far.
 */
#include "probes/Traceroute.h"

#include "probes/IcmpEcho.h"
#include "probes/ProbeEvidence.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <netdb.h>
#include <sys/socket.h>

namespace {

// The first address of host as text, or empty when it is not found.
std::string NumericAddress(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // No port is looked up; SOCK_DGRAM only keeps the list from repeating each address once per
    // socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return {};
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, &::freeaddrinfo);
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        // The first IPv4 or IPv6 entry, in getaddrinfo's order, that converts to numeric text is
        // the result.
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            return text;
    }
    return {};
}

std::string HopLine(int hop, const std::string& rest) {
    char number[16];
    // The hop number is right-aligned in two columns and followed by two spaces: hop 3 gives " 3
    // ".
    std::snprintf(number, sizeof number, "%2d  ", hop);
    return number + rest;
}

std::string Milliseconds(std::int64_t us) {
    char text[32];
    // Microseconds become milliseconds with two decimals: 412 us gives "0.41 ms".
    std::snprintf(text, sizeof text, "%.2f ms", static_cast<double>(us) / 1000.0);
    return text;
}

}  // namespace

std::vector<std::string> TraceRoute(const std::string& host, const TraceLimits& limits) {
    std::vector<std::string> lines;
    try {
        const std::string address = NumericAddress(host);
        if (address.empty()) {
            lines.push_back("traceroute: name not resolved: " + EscapedEvidence(host));
            return lines;
        }
        lines.push_back("traceroute to " + EscapedEvidence(host) + " (" + address + "), at most " +
                        std::to_string(limits.maxHops) + " hops");
        const auto end = ProbeClock::now() + limits.whole;
        for (int hop = 1; hop <= limits.maxHops; ++hop) {
            // The budget is checked before each hop, so no request starts once whole has passed.
            // Each request waits the smaller of perHop and what is left: with whole 4000 ms, a hop
            // started at 3900 ms waits only 100 ms.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - ProbeClock::now());
            if (left.count() <= 0) {
                lines.push_back("(stopped: " + std::to_string(limits.whole.count()) + " ms spent)");
                break;
            }
            const IcmpEchoResult echo = SendIcmpEcho(address, std::min(limits.perHop, left), hop);
            switch (echo.outcome) {
                case IcmpOutcome::EchoReply:
                    lines.push_back(HopLine(hop, echo.from + "  " + Milliseconds(echo.roundTripUs)));
                    return lines;
                case IcmpOutcome::TimeExceeded:
                // A router's time-exceeded and any other answer are printed alike, with the
                // answering address and round trip, and the trace goes on.
                case IcmpOutcome::OtherAnswer:
                    lines.push_back(HopLine(hop, echo.from + "  " + Milliseconds(echo.roundTripUs)));
                    break;
                case IcmpOutcome::Unreachable:
                    lines.push_back(HopLine(hop, (echo.from.empty() ? std::string("*") : echo.from) + "  unreachable"));
                    return lines;
                case IcmpOutcome::NoAnswer:
                    lines.push_back(HopLine(hop, "*"));
                    break;
                // These outcomes end the trace with one line carrying the outcome's name and, when
                // given, its failure text.
                case IcmpOutcome::UnresolvedName:
                case IcmpOutcome::NoSocket:
                case IcmpOutcome::SendFailed:
                    lines.push_back(HopLine(hop, std::string(IcmpOutcomeName(echo.outcome)) +
                                                     (echo.failure.empty() ? "" : ": " + echo.failure)));
                    return lines;
            }
        }
    } catch (...) {
        // Out of memory: what was traced so far.
    }
    return lines;
}
