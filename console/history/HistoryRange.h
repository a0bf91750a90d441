#pragma once
// The spans the history window offers, and where each one's points come from.
#include <cstdint>

enum class HistoryRange { Day, Week, Month, Year };

// Where a range's response-time points are read: raw samples while they are
// kept (24 hours, 7 days), hourly rollups for 30 days, and for a year the
// hourly rollups where they reach back, the daily ones before them.
enum class HistorySource { Samples, Hourly, HourlyAndDaily };

inline constexpr std::int64_t kHourSeconds = 3600;
inline constexpr std::int64_t kDaySeconds = 24 * kHourSeconds;

constexpr std::int64_t RangeSeconds(HistoryRange range) {
    switch (range) {
        case HistoryRange::Day: return kDaySeconds;
        case HistoryRange::Week: return 7 * kDaySeconds;
        case HistoryRange::Month: return 30 * kDaySeconds;
        case HistoryRange::Year: return 365 * kDaySeconds;
    }
    return kDaySeconds;
}

constexpr HistorySource SourceOf(HistoryRange range) {
    switch (range) {
        case HistoryRange::Day:
        case HistoryRange::Week: return HistorySource::Samples;
        case HistoryRange::Month: return HistorySource::Hourly;
        case HistoryRange::Year: return HistorySource::HourlyAndDaily;
    }
    return HistorySource::Samples;
}
