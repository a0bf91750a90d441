#pragma once
// The route to a host, hop by hop: ICMP echo requests with a rising
// time-to-live, one at a time, each answered by the router where it ran out
// (time exceeded) until the host itself answers. Bounded: at most maxHops
// requests, each waiting at most perHop, and none started once `whole` has
// passed. For the mail of a confirmed outage; never throws.
#include <chrono>
#include <string>
#include <vector>

struct TraceLimits {
    int maxHops = 30;
    std::chrono::milliseconds perHop{400};
    std::chrono::milliseconds whole{4000};
};

// "traceroute to HOST (ADDRESS), at most N hops" and then a line per hop:
// " 1  192.0.2.1  0.41 ms", " 2  *" (no answer within the wait),
// " 3  192.0.2.9  unreachable". Ends at the host's echo reply, an unreachable
// answer, the last hop, or the time limit (a line says so); a name that is not
// found, or no ICMP socket, gives one line that says so.
std::vector<std::string> TraceRoute(const std::string& host, const TraceLimits& limits = {});
