#pragma once
// What one job's worker found in a cycle, kept for the alerting that follows
// the cycle. Each worker fills only its own record; the scheduler reads them
// once every worker has ended.
#include <cstdint>
#include <string>

#include "probes/ProbeMeasurement.h"

// Unknown: the check could not be measured (no agent, an agent's error, or the
// service itself short of what a probe needs); its result counts as healthy
// for the rows, and Message says why.
enum class CheckResultKind { NotRun, Healthy, Failed, Unknown };

struct CheckOutcome {
    CheckResultKind Kind = CheckResultKind::NotRun;
    int Result = 0;
    std::string Message;    // the failure message, or why the check could not be measured
    std::string ErrorDate;  // when the failure was found, as Errors.ErrorDate
    std::uint64_t Order = 0;  // failures are written in the order their probes ended
    bool ClearedByRetry = false;  // a try failed, a later one answered
    ProbeMeasurement Measured;    // what the last try of the probe saw
};
