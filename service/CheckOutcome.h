#pragma once
// What one job's worker found in a cycle, kept for the alerting that follows
// the cycle. Each worker fills only its own record; the scheduler reads them
// once every worker has ended.
#include <cstdint>
#include <string>

enum class CheckResultKind { NotRun, Healthy, Failed };

struct CheckOutcome {
    CheckResultKind Kind = CheckResultKind::NotRun;
    int Result = 0;
    std::string Message;    // the failure message
    std::string ErrorDate;  // when the failure was found, as Errors.ErrorDate
    std::uint64_t Order = 0;  // failures are written in the order their probes ended
    bool ClearedByRetry = false;  // a try failed, a later one answered
};
