#include "probes/AgentProbes.h"

#include "probes/AgentAnswer.h"
#include "probes/AgentConversation.h"

namespace {

enum class Limit { Above, Below };

bool Beyond(std::int64_t size, std::int64_t limit, Limit failWhen)
{
    return failWhen == Limit::Above ? size > limit : size < limit;
}

int CompareSize(const std::string& answer, std::int64_t limit, Limit failWhen)
{
    const auto size = AgentWholeNumber(answer);
    if (!size) {
        return 0;
    }
    if (*size < 0) {
        return -1;
    }
    return Beyond(*size, limit, failWhen) ? 1 : 0;
}

// A folder the agent could not read all of holds at least what it counted:
// above the limit that is a failure like a size above it. A bound at or below
// the limit says nothing, and the answer stays no value.
int CompareFolderSize(const std::string& answer, std::int64_t limit)
{
    if (const auto atLeast = AgentFolderLowerBound(answer); atLeast && Beyond(*atLeast, limit, Limit::Above)) {
        return 1;
    }
    return CompareSize(answer, limit, Limit::Above);
}

// Probes never throw: running out of memory counts as no answer.
template <typename Probe>
int Guarded(Probe probe) noexcept
{
    try {
        return probe();
    } catch (...) {
        return 0;
    }
}

} // namespace

int CheckCpuUsage(const std::string& address, int limit, int wait, const std::string& /*unused*/)
{
    return Guarded([&] {
        const auto load = AgentDecimalNumber(AskAgent(address, "GetCPUUsage", wait));
        return load && *load > limit ? 1 : 0;
    });
}

int CheckDiskFree(const std::string& address, const std::string& disk, std::int64_t limit, std::int64_t wait)
{
    return Guarded(
        [&] { return CompareSize(AskAgent(address, "GetDiskFreeSize(" + disk + ")", wait), limit, Limit::Below); });
}

int CheckFolderSize(const std::string& address, const std::string& folder, std::int64_t limit, std::int64_t wait)
{
    return Guarded(
        [&] { return CompareFolderSize(AskAgent(address, "GetFolderSize(" + folder + ")", wait), limit); });
}

int CheckFileSize(const std::string& address, const std::string& file, std::int64_t limit, std::int64_t wait)
{
    return Guarded(
        [&] { return CompareSize(AskAgent(address, "GetFileSize(" + file + ")", wait), limit, Limit::Above); });
}
