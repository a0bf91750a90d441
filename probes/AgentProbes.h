#pragma once
// The four checks that ask the monitoring agent on port 6282 of a host for a
// value and compare it with the job's limit (all comparisons strict):
//   CheckCpuUsage    1 when the load in percent is above `limit`
//   CheckDiskFree    1 when the free gigabytes of `disk` are below `limit`
//   CheckFolderSize  1 when the megabytes of `folder` are above `limit`, also
//                    when orvane-agent could not read all of the folder but
//                    counted more than `limit` megabytes in what it could read
//   CheckFileSize    1 when the size of `file` is above `limit` (orvane-agent
//                    answers kilobytes)
// The three size checks give -1 for a negative answer. Everything else gives 0:
// no agent, no greeting with "Kestrane RMA" within a second, no answer within
// a second of the request, or an answer that is not a number (every other
// error answer included).
// When `notMeasured` is given, each probe sets it to why no value was had (no
// agent, no answer, the answer itself when it is no number or is negative, the
// monitor short of memory) and clears it when the agent gave one; the result
// stays as above either way.
// When `measured` is given, it gets the conversation's phase times and its
// evidence (the agent's answer, or why there was none).
// `wait` is in tenths of a second and becomes the client's time-out; the two
// pauses of one second each are fixed. None throws; each runs on the caller's
// thread with its own connection.
#include <cstdint>
#include <string>

#include "probes/ProbeMeasurement.h"

inline constexpr int kAgentProbePort = 6282;

int CheckCpuUsage(const std::string& address, int limit, int wait, const std::string& unused,
                  std::string* notMeasured = nullptr, ProbeMeasurement* measured = nullptr);
int CheckDiskFree(const std::string& address, const std::string& disk, std::int64_t limit, std::int64_t wait,
                  std::string* notMeasured = nullptr, ProbeMeasurement* measured = nullptr);
int CheckFolderSize(const std::string& address, const std::string& folder, std::int64_t limit, std::int64_t wait,
                    std::string* notMeasured = nullptr, ProbeMeasurement* measured = nullptr);
int CheckFileSize(const std::string& address, const std::string& file, std::int64_t limit, std::int64_t wait,
                  std::string* notMeasured = nullptr, ProbeMeasurement* measured = nullptr);
