#pragma once
// One check cycle: take the console's job changes, run every job on its own
// worker thread at once, wait for all of them, write the failures they queued.
// Run by the scheduler thread only.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alerting/NoticeDelivery.h"
#include "service/AlertClock.h"
#include "service/AlertCycle.h"
#include "service/CheckOutcome.h"
#include "service/FailureQueue.h"
#include "service/WorkerCount.h"
#include "service/WorkerSlots.h"
#include "store/HistoryHousekeeping.h"
#include "store/HistoryWriter.h"
#include "store/TJobsInfo.h"
#include "store/TOptionInfo.h"

struct CycleReport {
    std::size_t JobsRun = 0;
    std::size_t FailuresRecorded = 0;  // rows written by this cycle's CheckErrors
    std::size_t FailuresPending = 0;   // rows kept for the next cycle (database busy, full or missing)
    std::size_t FailuresDropped = 0;   // oldest kept rows given up because the queue was full
    double Seconds = 0;
    bool Reloaded = false;
    bool ReloadFailed = false;  // the jobs could not be read; the previous list was checked
    bool FlagReadFailed = false;  // the change flag could not be read; the current list was checked
    std::size_t Slots = 0;          // workers the process could hold at once (fewer after a refusal)
    std::size_t JobsWaited = 0;     // jobs that waited for a slot, a thread or a socket
    double LongestWait = 0;         // seconds, the longest of those waits
    std::size_t JobsNotRun = 0;     // jobs whose thread or socket never came (logged)
    double StartSeconds = 0;        // from the start of the run until the last worker was started
    double LongestProbe = 0;        // seconds, the slowest probe of the cycle
    std::size_t ClearedByRetry = 0;  // failed tries that a retry of the same cycle cleared
    bool StateKept = false;          // the errors database keeps the checks' states
    std::size_t Notices = 0;         // notices of changes of state (notify-on-change mode)
    std::size_t NoticeMails = 0;     // mails those notices took
    double StateWriteSeconds = 0;    // the states' part of the cycle's transaction
    bool Isolated = false;           // ConnectivityHost did not answer: no check was notified
    std::size_t HistorySamples = 0;  // samples written to the history database
    bool HistoryFailed = false;      // the history database took none of this cycle's (logged)
    double HistoryWriteSeconds = 0;  // writing them
    double HousekeepingSeconds = 0;  // the history's rollups and pruning within the cycle
};

class Database;
class StoreError;

class TJobModule {
public:
    std::unique_ptr<TJobsInfo> JobsInfo;  // parse record, alive during RunCheck
    std::vector<std::string>* JobList = nullptr;
    std::string DatabasePath;
    std::string ODatabasePath;
    std::string UDatabasePath;
    std::string EDatabasePath;
    std::string HDatabasePath;  // empty: no history is kept
    const TOptionInfo* Options = nullptr;

    // Failure inserts queued by the workers; the ones the database refused while
    // busy stay here, in order, for the next cycle.
    FailureQueue ErrorQueue;
    WorkerCount RunningWorkers;
    // Rows kept for later cycles at most; beyond it the oldest are dropped (and logged).
    std::size_t MaxKeptFailures = kDefaultMaxKeptFailures;
    static constexpr std::size_t kDefaultMaxKeptFailures = 100000;
    WorkerSlots Slots;  // free places for workers during RunCheck
    // How long a job whose thread the system refuses waits for a thread to
    // start or a worker to end before it is given up for this cycle.
    std::chrono::milliseconds ThreadWaitLimit{std::chrono::seconds(30)};
    // The alerting's time and the pause between retries; null: the system's.
    AlertClock* Clock = nullptr;

    void MainCheck();
    // The service is stopping: a running cycle starts no further job, and its
    // workers stop waiting for resources; the rows of the probes that ran are
    // still written. Any thread may call it.
    void Stop();
    int CheckScanUpdate();  // 0: jobs changed and the change is taken now; 1: unchanged
    // Reads the enabled jobs into `jobs` (not into JobList, so that a failed
    // read leaves the current list in place).
    void ScanUpdate(std::vector<std::string>& jobs);
    void ScanUpdate() { ScanUpdate(*JobList); }
    void RunCheck();
    void CheckErrors();

    const CycleReport& LastCycle() const { return m_lastCycle; }

    // One step of the history's rollups and pruning, of about `budget`: true
    // when work is left for a later step (the scheduler goes on in its pause).
    bool HousekeepHistory(std::chrono::steady_clock::duration budget);
    // The step a cycle takes itself: this much per thousand jobs, at least one share.
    static constexpr std::chrono::milliseconds kHousekeepingPerThousandJobs{2};

private:
    // CheckScanUpdate, or 1 (unchanged) when the flag cannot be read.
    int ReadChangeFlag();
    // Reload the jobs, taken from the flag or left over from a failed reload.
    void ReloadJobs();
    void KeepAtMostMaxKept();
    AlertClock& CurrentClock() { return Clock != nullptr ? *Clock : m_systemClock; }
    // Reads the checks' states and the monitor's row, when the store has them.
    void LoadAlertState();
    // After the workers: the states, the rows of notify-on-change and the notices.
    void PlanAlerting();
    // Writes the queued rows and then `alsoInTransaction` in one transaction.
    void WriteCycle(const std::function<void(Database&)>& alsoInTransaction);
    // Pings ConnectivityHost (when set, with the states kept): false when it
    // does not answer, and the monitor itself is cut off.
    bool MonitorReachesConnectivityHost();
    // The monitor's own row and notice for a cycle in which it was cut off.
    void RecordIsolation();

    bool HistoryKept() const;
    // The cycle's samples and its row of the heartbeat history.
    void WriteHistory();
    void NoteHistoryFailure(const std::string& what, const StoreError& e);
    // Each notice's "last 10 results" line, from the history (this cycle's included).
    void AddLastResults(std::vector<Notice>& notices);

    CycleReport m_lastCycle;
    // The flag was taken but the jobs could not be read: reload next cycle.
    bool m_reloadPending = false;
    std::size_t m_flagReadsFailed = 0;  // cycles in a row whose flag read failed

    SystemAlertClock m_systemClock;
    bool m_stateKept = false;       // this cycle reads and writes the checks' states
    bool m_notifyOnChange = false;  // AlertMode 1 with the states kept
    bool m_isolated = false;        // this cycle could not reach ConnectivityHost
    CheckStates m_states;
    MonitorStateRow m_monitor;
    std::vector<AlertJob> m_alertJobs;      // by job, while the states are kept
    std::vector<CheckOutcome> m_outcomes;   // by job
    std::atomic<std::uint64_t> m_outcomeOrder{0};
    AlertPlan m_plan;
    std::optional<NoticeMailText> m_isolationMail;
    std::chrono::steady_clock::time_point m_cycleStart;
    std::int64_t m_cycleStartSeconds = 0;
    std::vector<CheckKey> m_historyKeys;  // by job, while the history is kept
    HistoryWriter m_historyWriter;
    HistoryHousekeeper m_housekeeper;
    std::size_t m_historyFailures = 0;  // history writes or steps failed in a row
};
