#pragma once
// The figures of one hour or one day of a check's samples, as the Hourly and
// Daily tables keep them. A plain computation over the samples given.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What a rollup needs of one sample.
struct HistoryPoint {
    std::int64_t Time = 0;
    int Result = 0;                      // 0 healthy, 1 failed, 2 unknown
    std::optional<std::int64_t> TotalMs;  // NULL: no total measured
};

struct HistoryRollup {
    std::int64_t Start = 0;  // first second of the hour or day (UTC)
    std::int64_t Count = 0;
    std::int64_t Failures = 0;
    std::int64_t Unknown = 0;
    // Over the healthy samples that have a total time; empty when there are none.
    std::optional<std::int64_t> MinMs;
    std::optional<std::int64_t> AvgMs;  // the mean, rounded to the nearest millisecond
    std::optional<std::int64_t> MaxMs;
    std::optional<std::int64_t> P50Ms;
    std::optional<std::int64_t> P95Ms;
    bool operator==(const HistoryRollup&) const = default;
};

// The nearest-rank percentile of ascending values: the value at rank
// ceil(percent / 100 * n), counted from 1 (for an even count the median is the
// lower of the middle two). Every figure is a measured time, never an
// interpolation. `sorted` must not be empty; percent in 1..100.
std::int64_t NearestRankPercentile(std::span<const std::int64_t> sorted, int percent);

// The rollup of `points` (any order) for the period starting at `start`.
HistoryRollup RollUp(std::int64_t start, std::span<const HistoryPoint> points);

// Seconds in the rollup periods; both start at a multiple of their length
// since 1970 (UTC).
inline constexpr std::int64_t kRollupHourSeconds = 3600;
inline constexpr std::int64_t kRollupDaySeconds = 86400;
// The start of the period of `length` seconds that holds `time`.
inline constexpr std::int64_t PeriodStart(std::int64_t time, std::int64_t length) {
    const std::int64_t r = time % length;
    return r < 0 ? time - r - length : time - r;
}
