#pragma once
// One check cycle: take the console's job changes, run every job on its own
// worker thread at once, wait for all of them, write the failures they queued.
// Run by the scheduler thread only.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "service/FailureQueue.h"
#include "service/WorkerCount.h"
#include "service/WorkerSlots.h"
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
};

class TJobModule {
public:
    std::unique_ptr<TJobsInfo> JobsInfo;  // parse record, alive during RunCheck
    std::vector<std::string>* JobList = nullptr;
    std::string DatabasePath;
    std::string ODatabasePath;
    std::string UDatabasePath;
    std::string EDatabasePath;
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

private:
    // CheckScanUpdate, or 1 (unchanged) when the flag cannot be read.
    int ReadChangeFlag();
    // Reload the jobs, taken from the flag or left over from a failed reload.
    void ReloadJobs();
    void KeepAtMostMaxKept();

    CycleReport m_lastCycle;
    // The flag was taken but the jobs could not be read: reload next cycle.
    bool m_reloadPending = false;
    std::size_t m_flagReadsFailed = 0;  // cycles in a row whose flag read failed
};
