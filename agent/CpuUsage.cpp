/*
 * Turns two readings of the first /proc/stat line into a busy percentage. SampleProcStat reads one
 * buffer, ParseCpuTimes sums up to eight counters into Total and all but idle and iowait into
 * Busy, and CpuPercent compares the differences. MeasureCpuUsage calls these in that order around
 * a sleep.
 */
#include "agent/CpuUsage.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <thread>

std::optional<CpuTimes> ParseCpuTimes(std::string_view procStat)
{
    if (!procStat.starts_with("cpu ")) {
        return std::nullopt;
    }
    // Only the first line is parsed: after the four characters "cpu ", up to the first token that
    // is not a number.
    const std::string_view line = procStat.substr(0, procStat.find('\n'));
    // user nice system idle iowait irq softirq steal guest guest_nice; the guest
    // times are already part of user and nice.
    std::uint64_t fields[8] = {};
    std::size_t count = 0;
    const char* p = line.data() + 4;
    const char* end = line.data() + line.size();
    while (count < 8 && p < end) {
        while (p < end && *p == ' ') {
            ++p;
        }
        const auto [next, ec] = std::from_chars(p, end, fields[count]);
        if (ec != std::errc()) {
            break;
        }
        ++count;
        p = next;
    }
    // Fewer than four numbers means there is no idle field.
    if (count < 4) {
        return std::nullopt;
    }
    CpuTimes times;
    for (std::size_t i = 0; i < count; ++i) {
        times.Total += fields[i];
    }
    // Example: fields 100 5 50 800 45 give Total 1000, idle 845 and Busy 155.
    const std::uint64_t idle = fields[3] + fields[4];
    times.Busy = times.Total - idle;
    return times;
}

double CpuPercent(const CpuTimes& before, const CpuTimes& after)
{
    // Counters that did not advance or went backwards give 0 instead of a negative or undefined
    // ratio.
    if (after.Total <= before.Total || after.Busy < before.Busy) {
        return 0.0;
    }
    const double total = static_cast<double>(after.Total - before.Total);
    const double busy = static_cast<double>(after.Busy - before.Busy);
    // A busy delta larger than the total delta, which happens when idle went down, is capped at
    // 100.
    return busy >= total ? 100.0 : 100.0 * busy / total;
}

namespace {

std::optional<CpuTimes> SampleProcStat()
{
    const UniqueFd fd(::open("/proc/stat", O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    // Only one read of up to 512 bytes is made, because the parser needs only the start of the
    // file.
    char buffer[512];
    ssize_t n = 0;
    do {
        n = ::read(fd.Get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return std::nullopt;
    }
    return ParseCpuTimes(std::string_view(buffer, static_cast<std::size_t>(n)));
}

} // namespace

std::optional<double> MeasureCpuUsage(std::chrono::milliseconds window)
{
    const auto before = SampleProcStat();
    std::this_thread::sleep_for(window);
    const auto after = SampleProcStat();
    if (!before || !after) {
        return std::nullopt;
    }
    return CpuPercent(*before, *after);
}

std::string FormatCpuPercent(double percent)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", percent);
    return text;
}
