#include "probes/AgentProbes.h"

#include "probes/AgentAnswer.h"
#include "probes/AgentConversation.h"

namespace {

enum class Limit { Above, Below };

// The longest piece of an agent's answer that a "not measured" reason quotes.
constexpr std::size_t kQuotedAnswer = 200;

bool Beyond(std::int64_t size, std::int64_t limit, Limit failWhen)
{
    return failWhen == Limit::Above ? size > limit : size < limit;
}

// Why an answer gave no value: the answer itself, on one line.
void NoteUnusable(const std::string& answer, std::string* notMeasured)
{
    if (notMeasured == nullptr || answer.empty()) {
        return;  // an empty answer has its reason from the conversation
    }
    std::string quoted = answer.substr(0, kQuotedAnswer);
    for (char& c : quoted) {
        if (c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    while (!quoted.empty() && quoted.back() == ' ') {
        quoted.pop_back();
    }
    *notMeasured = "the agent answered: " + quoted;
}

int CompareSize(const std::string& answer, std::int64_t limit, Limit failWhen, std::string* notMeasured)
{
    const auto size = AgentWholeNumber(answer);
    if (!size) {
        NoteUnusable(answer, notMeasured);
        return 0;
    }
    if (*size < 0) {
        NoteUnusable(answer, notMeasured);
        return -1;
    }
    return Beyond(*size, limit, failWhen) ? 1 : 0;
}

// A folder the agent could not read all of holds at least what it counted:
// above the limit that is a failure like a size above it. A bound at or below
// the limit says nothing, and the answer stays no value.
int CompareFolderSize(const std::string& answer, std::int64_t limit, std::string* notMeasured)
{
    if (const auto atLeast = AgentFolderLowerBound(answer); atLeast && Beyond(*atLeast, limit, Limit::Above)) {
        return 1;
    }
    return CompareSize(answer, limit, Limit::Above, notMeasured);
}

// Probes never throw: running out of memory counts as no answer.
template <typename Probe>
int Guarded(Probe probe, std::string* notMeasured, ProbeMeasurement* measured) noexcept
{
    if (notMeasured != nullptr) {
        notMeasured->clear();
    }
    try {
        return probe();
    } catch (...) {
        if (notMeasured != nullptr) {
            try {
                *notMeasured = "the monitor ran short of memory";
            } catch (...) {
                notMeasured->clear();
            }
        }
        if (measured != nullptr) {
            try {
                measured->Evidence = "the monitor ran short of memory";
            } catch (...) {
                measured->Evidence.clear();
            }
        }
        return 0;
    }
}

} // namespace

int CheckCpuUsage(const std::string& address, int limit, int wait, const std::string& /*unused*/,
                  std::string* notMeasured, ProbeMeasurement* measured)
{
    return Guarded(
        [&] {
            const std::string answer = AskAgent(address, "GetCPUUsage", wait, notMeasured, measured);
            const auto load = AgentDecimalNumber(answer);
            if (!load) {
                NoteUnusable(answer, notMeasured);
            }
            return load && *load > limit ? 1 : 0;
        },
        notMeasured, measured);
}

int CheckDiskFree(const std::string& address, const std::string& disk, std::int64_t limit, std::int64_t wait,
                  std::string* notMeasured, ProbeMeasurement* measured)
{
    return Guarded(
        [&] {
            return CompareSize(AskAgent(address, "GetDiskFreeSize(" + disk + ")", wait, notMeasured, measured), limit,
                               Limit::Below, notMeasured);
        },
        notMeasured, measured);
}

int CheckFolderSize(const std::string& address, const std::string& folder, std::int64_t limit, std::int64_t wait,
                    std::string* notMeasured, ProbeMeasurement* measured)
{
    return Guarded(
        [&] {
            return CompareFolderSize(AskAgent(address, "GetFolderSize(" + folder + ")", wait, notMeasured, measured), limit,
                                     notMeasured);
        },
        notMeasured, measured);
}

int CheckFileSize(const std::string& address, const std::string& file, std::int64_t limit, std::int64_t wait,
                  std::string* notMeasured, ProbeMeasurement* measured)
{
    return Guarded(
        [&] {
            return CompareSize(AskAgent(address, "GetFileSize(" + file + ")", wait, notMeasured, measured), limit,
                               Limit::Above, notMeasured);
        },
        notMeasured, measured);
}
