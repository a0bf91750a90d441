#pragma once
// The route to a host whose outage was just confirmed, for its mail: one
// traceroute per host address, taken when the cycle's notices are about to
// go out. The routes of several hosts are taken at once, so a cycle waits
// at most one traceroute's time limit; beyond kMaxOutageRoutes hosts in one
// cycle the rest get a line saying so instead.
#include <cstddef>
#include <vector>

#include "alerting/Notice.h"
#include "probes/Traceroute.h"

inline constexpr std::size_t kMaxOutageRoutes = 16;

// Fills Evidence.Traceroute of every Down notice that is to be mailed.
void AddOutageRoutes(std::vector<Notice>& notices, const TraceLimits& limits = {});
