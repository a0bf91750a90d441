#pragma once
// One job of one check cycle: runs the probe of the job's check type on its own
// thread and records a failure (queued row, alert mail, alert program).
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <string>

#include "probes/ProbeMeasurement.h"
#include "store/TOptionInfo.h"

class AlertClock;
class FailureQueue;
struct CheckOutcome;
class WorkerCount;
class WorkerSlots;
struct CheckRow;

class TJobModuleThread {
public:
    TJobModuleThread(FailureQueue& errorQueue, WorkerCount& runningWorkers);
    // The worker holds slot `slotId` of `slots` and gives it back as it ends;
    // a probe that fails for want of the process's own resources waits for
    // another worker to end and runs again instead of recording a failure.
    TJobModuleThread(FailureQueue& errorQueue, WorkerCount& runningWorkers, WorkerSlots& slots, std::size_t slotId);

    std::string Host;
    std::string IP;
    std::int32_t TimeOut = 0;
    std::int32_t SendEmail = 0;
    std::string SendEmailTo;
    std::int32_t RunExternal = 0;
    std::string RunPath;
    std::int32_t UserPlugin = 0;
    std::string PluginName;
    std::string CheckType;
    std::int32_t CheckPort = 0;
    std::string CheckSend;
    std::string CheckReceived;
    const TOptionInfo* Options = nullptr;

    // Alerting of the cycle. Outcome: where the worker notes what it found
    // (may be null). OutcomeOrder: the cycle's count of failures found.
    // NotifyOnChange: the worker queues no row and sends nothing; the cycle
    // decides after all workers have ended. AlertsHeld: muted, rows only.
    // DownSince: when the check went down, 0 when it was not down before.
    AlertClock* Clock = nullptr;
    CheckOutcome* Outcome = nullptr;
    std::atomic<std::uint64_t>* OutcomeOrder = nullptr;
    bool NotifyOnChange = false;
    bool AlertsHeld = false;
    std::int64_t DownSince = 0;
    // The history database, when history is kept: the failure mail carries
    // the check's last results from it. Empty: no such line.
    std::string HistoryFile;

    // Runs the job; gives back its slot and decreases the running-worker count
    // on every way out.
    void Execute();
    // measured: what the failing try saw, for the mail (may be null).
    // Seconds since 1970 by the cycle's clock.
    std::int64_t NowSeconds() const;
    // The mail's line of the check's last results: this try, then the history's.
    std::string LastResultsWithThisTry(const std::string& checkType, const std::string& portText,
                                       const ProbeMeasurement* measured) const;
    void RecordFailure(const std::string& host, const std::string& ip, const std::string& checkType,
                       std::int32_t port, const std::string& message, const std::string& target,
                       const ProbeMeasurement* measured = nullptr);

private:
    // The probe's result, run again while it fails for want of resources;
    // false when they did not come back in time (the job is then not run).
    bool RunProbe(const CheckRow& row, int& result);
    // The probe, tried again AlertRetries times, AlertRetryDelay seconds
    // apart, while it fails; false when the job could not be run.
    bool RunProbeWithRetries(const CheckRow& row, int& result, bool& clearedByRetry);
    void PauseBeforeRetry();

    // Why the last probe gave no value, or why the job was given up; empty
    // when it was measured (or stopped by the service's stop).
    std::string m_notMeasured;
    // What the last try of the probe saw.
    ProbeMeasurement m_measured;
    FailureQueue& m_errorQueue;
    WorkerCount& m_runningWorkers;
    WorkerSlots* m_slots = nullptr;
    std::size_t m_slotId = 0;
};

// The INSERT statement of one failure row, values made safe for SQL text.
std::string BuildFailureInsert(const std::string& host, const std::string& ip, const std::string& checkType,
                               const std::string& portText, const std::string& errorDate, const std::string& message);

// The same row already marked as shown (Checked '1'): a failure that carries
// no notice, which the console's poll must not pop up.
std::string BuildSeenFailureInsert(const std::string& host, const std::string& ip, const std::string& checkType,
                                   const std::string& portText, const std::string& errorDate,
                                   const std::string& message);
