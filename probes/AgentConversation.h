#pragma once
// One conversation with the monitoring agent on port 6282 of `address`:
// connect, wait one second, read the greeting; if it contains "Kestrane RMA",
// send `requestLine` (CR LF is added), wait one second and read the answer.
// Returns the answer as read (empty when there was none). When it is empty
// and `notMeasured` is given, that says why: no agent, no greeting, no answer.
// When `measured` is given, it gets the times of the conversation (resolve,
// connect, first byte of the answer after the request, total) and its
// evidence: the answer's first line, or why there was none.
#include <cstdint>
#include <string>

#include "probes/ProbeMeasurement.h"

inline constexpr const char* kAgentGreetingMark = "Kestrane RMA";

std::string AskAgent(const std::string& address, const std::string& requestLine, std::int64_t wait,
                     std::string* notMeasured = nullptr, ProbeMeasurement* measured = nullptr);
