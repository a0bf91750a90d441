#pragma once
// The scheduler: runs one check cycle after another with a pause of ScanTimeOut
// minutes between them, until it is asked to terminate. A terminate request
// wakes it from its pause; a running cycle is always finished first.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/RateLimit.h"
#include "store/TOptionInfo.h"

class TJobModule;

class TJobThread {
public:
    // once: run exactly one cycle. progress: where one line per cycle goes (may be null).
    TJobThread(bool once, std::ostream* progress);
    ~TJobThread();  // terminates and joins

    std::vector<std::string>* JobList = nullptr;
    TJobModule* JobModule = nullptr;
    std::string DatabasePath;
    std::string ODatabasePath;
    std::string UDatabasePath;
    std::string EDatabasePath;
    std::string HDatabasePath;
    const TOptionInfo* Options = nullptr;

    void Start();
    void Terminate();
    void WaitFor();  // joins the thread

    // The pause after a cycle. A negative ScanTimeOut (nonsense the settings
    // dialog does not prevent) is taken as the default of one minute; a value
    // beyond a year is taken as a year.
    static std::chrono::milliseconds PauseFor(std::int32_t scanTimeOut);
    static constexpr std::int64_t kMaxPauseMinutes = 366LL * 24 * 60;
    // Progress lines and cycle failures in the system log: at most one per this.
    static constexpr std::chrono::seconds kReportInterval{10};

    // The history's housekeeping in the pause goes in steps of this much, so
    // that a console reading the history waits no longer than one step.
    static constexpr std::chrono::milliseconds kHousekeepingStep{50};

    // Cycles ended so far (for tests and the progress lines).
    std::uint64_t CyclesRun() const;

private:
    // What the cycles since the last progress line did.
    struct Totals {
        std::uint64_t First = 0;
        std::size_t Cycles = 0;
        std::size_t Failed = 0;
        std::size_t JobsRun = 0;
        std::size_t Recorded = 0;
        std::size_t Dropped = 0;
        std::size_t Pending = 0;
        bool Reloaded = false;
        bool ReloadFailed = false;
        bool FlagReadFailed = false;
        std::size_t NotRun = 0;
        std::size_t Waited = 0;
        double LongestWait = 0;
        std::size_t Slots = 0;
        std::size_t ClearedByRetry = 0;
        double Seconds = 0;
        std::string LastFailure;
    };

    void Execute();
    bool SleepUnlessTerminated(std::chrono::milliseconds pause);
    bool Terminated();
    // The history's rollups and pruning left over by the cycle, in steps,
    // within the pause and until a terminate request.
    void HousekeepDuring(std::chrono::milliseconds pause);
    void Report(const std::string& failure);
    void WriteHeldBack();
    void WriteKeptRows();
    void Write(Totals& totals);  // one line (or a summary), then empties `totals`
    static void Add(Totals& into, const Totals& cycle);

    bool m_once;
    std::ostream* m_progress;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_terminated = false;
    std::atomic<std::uint64_t> m_cyclesRun{0};
    Totals m_held;
    std::string m_lastFailure;  // of the last cycle; empty when it ran
    platform::RateLimit m_progressLines{kReportInterval};
    platform::RateLimit m_failureLog{kReportInterval};
    std::thread m_thread;
};
