#pragma once
// Reading the history database (HistoryTables.h): a check's last results,
// its samples and rollups in a range of time, the service's cycles and the
// spans in which it was not checking. For the console's charts and the
// alert's "last results" line. Every function takes an open connection and
// throws StoreError; ranges are [from, to) in seconds since 1970 (UTC).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/CheckState.h"
#include "store/HistoryRollup.h"

class Database;

inline constexpr int kHistoryHealthy = 0;
inline constexpr int kHistoryFailed = 1;
inline constexpr int kHistoryUnknown = 2;

struct HistorySample {
    std::int64_t Time = 0;
    int Result = kHistoryHealthy;
    std::optional<std::int64_t> TotalMs;
    std::optional<std::int64_t> ResolveMs;
    std::optional<std::int64_t> ConnectMs;
    std::optional<std::int64_t> TlsMs;
    std::optional<std::int64_t> FirstByteMs;
    bool operator==(const HistorySample&) const = default;
};

// One of a check's recent results, with what a failing or unmeasurable try saw.
struct HistoryResult {
    std::int64_t Time = 0;
    int Result = kHistoryHealthy;
    std::optional<std::int64_t> TotalMs;
    std::string Evidence;  // empty for a healthy try
};

struct HistoryCycle {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    std::int64_t Jobs = 0;
    std::int64_t PauseSeconds = 0;
    bool operator==(const HistoryCycle&) const = default;
};

struct UncheckedSpan {
    std::int64_t From = 0;
    std::int64_t To = 0;
    bool operator==(const UncheckedSpan&) const = default;
};

// The Checks row's Id of a check; empty when it was never sampled.
std::optional<std::int64_t> FindHistoryCheck(Database& history, const CheckKey& key);

// The check's last `count` results, the newest first.
std::vector<HistoryResult> LastResults(Database& history, const CheckKey& key, std::size_t count);

// In time order.
std::vector<HistorySample> SamplesIn(Database& history, const CheckKey& key, std::int64_t from, std::int64_t to);
// The rollups whose Start lies in [from, to), in time order.
std::vector<HistoryRollup> HourlyIn(Database& history, const CheckKey& key, std::int64_t from, std::int64_t to);
std::vector<HistoryRollup> DailyIn(Database& history, const CheckKey& key, std::int64_t from, std::int64_t to);

// The cycles that started in [from, to), in time order, preceded by the last
// one that started before `from` (it tells whether the range opens in a gap)
// and followed by the first one that started at `to` or after (whether it
// closes in one).
std::vector<HistoryCycle> CyclesIn(Database& history, std::int64_t from, std::int64_t to);

// The spans of [from, min(to, now)) in which the service was not checking,
// from `cycles` as CyclesIn returns them: between one cycle's End and the
// next one's Start (the latest End so far, should a clock have been set
// back), or from the last End to `now`, when that gap is longer
// than NotCheckingAfterSeconds of the earlier cycle's pause; before the first
// cycle when none came before `from`. Clipped to the range, in time order.
std::vector<UncheckedSpan> NotMonitoredSpans(const std::vector<HistoryCycle>& cycles, std::int64_t from, std::int64_t to,
                                        std::int64_t now);

// The last results (as LastResults gives them, the newest first) as one line
// for a mail or a pop-up, the oldest first: "12-13 09:20 up 12 ms, ...,
// 12-13 10:00 DOWN, 12-13 10:05 unknown" (local times, as the mail's ErrorDate). Empty when there are none.
std::string FormatLastResults(const std::vector<HistoryResult>& results);

// Opens the history database `file`, reads the check's last `count` results
// and formats them as above. Empty when the file is not given or cannot be
// read: the line is a help, never a reason for a mail not to go.
std::string LastResultsLine(const std::string& file, const CheckKey& key, std::size_t count = 10);
