#include "service/CheckTable.h"

#include "service/TJobModuleThread.h"

namespace {

// Filled as the probes arrive; a check type without a row runs nothing.
constexpr CheckRow kRows[] = {
    {"", nullptr, nullptr, nullptr, false},
};

}  // namespace

const CheckRow* FindCheck(std::string_view checkType) {
    for (const auto& row : kRows) {
        if (row.Probe != nullptr && checkType == row.CheckType) return &row;
    }
    return nullptr;
}
