#pragma once
// The "Ping" and "Tracert" checks: one ICMP echo request each (the trace check
// neither lists the route nor changes the time-to-live).
// Result 0: the host, or a router on the way, answered. Result 1: no answer
// within the time-out, destination unreachable, a name that cannot be resolved
// or no ICMP socket. timeOut is in seconds; 0 or less means 1 second, and
// more than kMaxIcmpWaitSeconds means that many (IcmpWait gives the wait).
// Neither throws; both run on the caller's thread and may run concurrently.
// When `measured` is given, it gets the lookup time, the round trip (as its
// total) and the evidence: who answered and how, or why nothing did.
#include <chrono>
#include <string>

#include "probes/ProbeMeasurement.h"

// A silent host must not hold its cycle (and a stop of the service) for long.
inline constexpr int kMaxIcmpWaitSeconds = 30;
std::chrono::seconds IcmpWait(int timeOut);

int CheckPing(const std::string& address, int timeOut, ProbeMeasurement* measured = nullptr);
int CheckTracert(const std::string& address, int timeOut, ProbeMeasurement* measured = nullptr);
