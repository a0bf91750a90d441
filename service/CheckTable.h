#pragma once
// Which probe each check type runs, which results are failures, and the
// message and target of a failure row.
#include <string>
#include <string_view>

class TJobModuleThread;

struct CheckRow {
    const char* CheckType;
    int (*Probe)(const TJobModuleThread& job);
    bool (*IsFailure)(int result);
    std::string (*Message)(int result);
    bool TargetIsCheckSend;  // agent checks name their disk, folder or file
};

// The row whose check type equals `checkType` exactly, or nullptr.
const CheckRow* FindCheck(std::string_view checkType);
