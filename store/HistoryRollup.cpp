/*
 * Computes one period's rollup: each sample is counted by its result, then minimum, maximum,
 * rounded mean and nearest-rank percentiles are taken over the healthy samples' total times alone.
 */
#include "store/HistoryRollup.h"

#include <algorithm>

std::int64_t NearestRankPercentile(std::span<const std::int64_t> sorted, int percent) {
    const auto n = static_cast<std::int64_t>(sorted.size());
    // ceil(percent * n / 100) in integers; rank 1 at least.
    const std::int64_t rank = std::max<std::int64_t>(1, (percent * n + 99) / 100);
    return sorted[static_cast<std::size_t>(std::min(rank, n) - 1)];
}

HistoryRollup RollUp(std::int64_t start, std::span<const HistoryPoint> points) {
    HistoryRollup r;
    r.Start = start;
    std::vector<std::int64_t> times;
    times.reserve(points.size());
    for (const auto& p : points) {
        ++r.Count;
        if (p.Result == 1) ++r.Failures;
        if (p.Result == 2) ++r.Unknown;
        // Failed, unknown and untimed samples are counted but add no time; a result outside 0 to 2
        // adds only to Count.
        if (p.Result == 0 && p.TotalMs) times.push_back(*p.TotalMs);
    }
    if (times.empty()) return r;
    std::sort(times.begin(), times.end());
    std::int64_t sum = 0;
    for (const auto t : times) sum += t;
    const auto n = static_cast<std::int64_t>(times.size());
    r.MinMs = times.front();
    r.MaxMs = times.back();
    // For times 2 and 3, sum 5 and n 2 give (10+2)/4 = 3, that is 2.5 rounded up.
    r.AvgMs = (2 * sum + n) / (2 * n);  // rounded half up (times are never negative)
    r.P50Ms = NearestRankPercentile(times, 50);
    r.P95Ms = NearestRankPercentile(times, 95);
    return r;
}
