#pragma once
// One ICMP echo request to a host and the kind of answer it got. This is the
// work behind the "Ping" and "Tracert" checks; it never throws.
#include <chrono>
#include <cstdint>
#include <string>

#include "probes/IcmpSocket.h"

enum class IcmpOutcome {
    EchoReply,
    TimeExceeded,      // a router on the way answered: the network works
    OtherAnswer,       // another ICMP answer about our request (parameter problem)
    Unreachable,       // destination unreachable, from a router, the host or the local routing
    NoAnswer,          // nothing of ours came back within the time-out
    UnresolvedName,
    NoSocket,          // neither a ping nor a raw ICMP socket could be opened
    SendFailed,
};

const char* IcmpOutcomeName(IcmpOutcome outcome);

// Whether the outcome means the host or the way to it answered.
bool IsHealthy(IcmpOutcome outcome);

struct IcmpEchoResult {
    IcmpOutcome outcome = IcmpOutcome::NoAnswer;
    IcmpSocketKind socketKind = IcmpSocketKind::None;  // the socket used, if one was opened
    std::int64_t resolveUs = -1;    // the name lookup; -1 for an address given as such
    std::int64_t roundTripUs = -1;  // from the request sent to its answer, or to giving up
    std::string from{};             // the address that answered (empty: none did)
    std::string failure{};          // for NoSocket and SendFailed: the system's reason
};

// Resolves the host (a name, an IPv4 or an IPv6 address), sends one echo
// request and waits up to timeOut for the answer. The resolution is not counted
// in the time-out. A failure to open any ICMP socket is written to the system log.
// ttl: the request's time-to-live (hop limit for IPv6); 0 leaves the system's.
IcmpEchoResult SendIcmpEcho(const std::string& host, std::chrono::milliseconds timeOut, int ttl = 0);
