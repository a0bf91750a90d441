#pragma once
// The history database's housekeeping: each check's samples of the closed
// hours moved from RecentSamples into Samples, the hourly and daily rollups
// of every closed hour and day computed from them, then the samples, the
// hourly rollups and the cycles beyond their retention removed. Done check by
// check in steps of bounded time, so that a caller can spread it over cycles
// and pauses; one round per hour brings every check up to date.
#include <chrono>
#include <cstddef>
#include <cstdint>

class Database;

struct HistoryRetention {
    std::int64_t RawDays = 7;       // raw samples and their evidence; 0 or less: no history at all
    std::int64_t HourlyDays = 400;  // hourly rollups and the cycles' rows, at least RawDays; 0 or less: for good
};

struct HousekeepingStep {
    std::size_t Checks = 0;  // checks brought up to date in this step
    std::size_t SamplesMoved = 0;   // from RecentSamples into Samples
    std::size_t RecentDeleted = 0;  // rows of RecentSamples all checks had moved
    std::size_t HourlyWritten = 0;
    std::size_t DailyWritten = 0;
    std::size_t SamplesDeleted = 0;
    std::size_t HourlyDeleted = 0;
    std::size_t CyclesDeleted = 0;
    bool Done = false;  // every check is up to date for the current hour, RecentSamples drained
};

class HistoryHousekeeper {
public:
    // Brings checks up to date, one after the other from where the last step
    // left off, until `budget` has passed (at least one check per step), in
    // one transaction. A new hour starts a new round. Throws StoreError; the
    // step's work is then rolled back and done again by a later one.
    HousekeepingStep Step(Database& history, std::int64_t now, const HistoryRetention& retention,
                          std::chrono::steady_clock::duration budget);

    static constexpr auto kNoLimit = std::chrono::steady_clock::duration::max();

private:
    std::int64_t m_roundHour = -1;  // the hour whose round is under way
    std::int64_t m_lastCheck = 0;   // the last check done in this round
    bool m_cyclesPruned = false;
    bool m_roundDone = false;  // every check done for this hour
    bool m_drained = false;    // and RecentSamples holds none of the closed hours
};
