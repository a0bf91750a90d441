#pragma once
// Which probe each check type runs, which results are failures, and the
// message and target of a failure row.
#include <string>
#include <string_view>

#include "probes/ProbeMeasurement.h"

class TJobModuleThread;

struct CheckRow {
    const char* CheckType;
    // The result; `notMeasured` gets why the check gave no value (the agent
    // checks only), and stays empty when it was measured; `measured` gets the
    // probe's phase times and evidence.
    int (*Probe)(const TJobModuleThread& job, std::string& notMeasured, ProbeMeasurement* measured);
    // The failure message; for the web checks the name ("HTTP", "HTTPS") the
    // message of each failing status is made from.
    const char* Message;
    bool Web;                // failures are 1 and 500 to 505, not only 1
    bool TargetIsCheckSend;  // agent checks name their disk, folder or file
};

// The row whose check type equals `checkType` exactly, or nullptr.
const CheckRow* FindCheck(std::string_view checkType);

bool IsFailure(const CheckRow& row, int result);
std::string FailureMessage(const CheckRow& row, int result);
