#include "service/TJobThread.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "alerting/AlertMail.h"
#include "platform/SystemLog.h"
#include "service/TJobModule.h"

TJobThread::TJobThread(bool once, std::ostream* progress) : m_once(once), m_progress(progress) {}

TJobThread::~TJobThread() {
    Terminate();
    WaitFor();
}

void TJobThread::Start() {
    SetAlertMailsStopping(false);
    m_thread = std::thread([this] { Execute(); });
}

void TJobThread::Terminate() {
    {
        std::lock_guard lock(m_mutex);
        m_terminated = true;
        m_wake.notify_all();
    }
    // A running cycle starts no further job and ends with the probes it runs.
    if (JobModule != nullptr) JobModule->Stop();
    // A cycle still mailing must end within the service manager's stop
    // time-out: the mails end at once (their rows are queued already), the
    // probes within their own limits, then the rows are written.
    SetAlertMailsStopping(true);
}

void TJobThread::WaitFor() {
    if (m_thread.joinable()) m_thread.join();
}

std::chrono::milliseconds TJobThread::PauseFor(std::int32_t scanTimeOut) {
    const std::int64_t minutes = scanTimeOut < 0 ? 1 : std::min<std::int64_t>(scanTimeOut, kMaxPauseMinutes);
    return std::chrono::milliseconds(minutes * 60000);
}

bool TJobThread::SleepUnlessTerminated(std::chrono::milliseconds pause) {
    std::unique_lock lock(m_mutex);
    // A deadline on the steady clock: wait_for would add the pause to the
    // clock's nanosecond count, where a huge pause overflows into the past.
    const auto deadline = std::chrono::steady_clock::now() + pause;
    return !m_wake.wait_until(lock, deadline, [this] { return m_terminated; });
}

bool TJobThread::Terminated() {
    std::lock_guard lock(m_mutex);
    return m_terminated;
}

void TJobThread::HousekeepDuring(std::chrono::milliseconds pause) {
    const auto deadline = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() + kHousekeepingStep <= deadline && !Terminated()) {
        try {
            if (!JobModule->HousekeepHistory(kHousekeepingStep)) return;
        } catch (const std::exception& e) {
            platform::LogError(std::string("the history's housekeeping failed: ") + e.what());
            return;
        }
    }
}

std::uint64_t TJobThread::CyclesRun() const { return m_cyclesRun.load(); }

void TJobThread::Execute() {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_terminated) break;
        }
        JobModule->DatabasePath = DatabasePath;
        JobModule->ODatabasePath = ODatabasePath;
        JobModule->UDatabasePath = UDatabasePath;
        JobModule->EDatabasePath = EDatabasePath;
        JobModule->HDatabasePath = HDatabasePath;
        JobModule->JobList = JobList;
        JobModule->Options = Options;
        std::string failure;
        try {
            JobModule->MainCheck();
        } catch (const std::exception& e) {
            // The cycle ends here; the scheduler goes on with its pause as usual.
            failure = e.what();
        }
        m_cyclesRun.fetch_add(1);
        Report(failure);
        if (m_once) break;
        const auto pause = PauseFor(Options->ScanTimeOut);
        const auto pauseStart = std::chrono::steady_clock::now();
        HousekeepDuring(pause);
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 pauseStart);
        if (!SleepUnlessTerminated(std::max(pause - spent, std::chrono::milliseconds(0)))) break;
    }
    WriteKeptRows();
    WriteHeldBack();
}

void TJobThread::WriteKeptRows() {
    // Rows an earlier attempt could not write (database busy, full or missing)
    // would end with the process: one more try before it goes.
    if (JobModule->ErrorQueue.Empty()) return;
    const std::size_t kept = JobModule->ErrorQueue.Size();
    try {
        JobModule->CheckErrors();
    } catch (const std::exception& e) {
        platform::LogError(std::string("writing the kept failure rows at the stop failed: ") + e.what());
    }
    const std::size_t left = JobModule->ErrorQueue.Size();
    if (left > 0) platform::LogError(std::to_string(left) + " failure rows lost at the stop: the errors database took none");
    if (m_progress != nullptr) {
        *m_progress << "at the stop: " << (kept - left) << " kept failure rows written";
        if (left > 0) *m_progress << ", " << left << " lost";
        *m_progress << std::endl;
    }
}

void TJobThread::Report(const std::string& failure) {
    const auto now = std::chrono::steady_clock::now();
    if (!failure.empty()) {
        // Into the system log at most once per interval, with the count of the
        // failures held back since the last entry.
        if (m_failureLog.Allow(now)) {
            const std::size_t more = m_failureLog.TakeHeldBack();
            platform::LogError("check cycle failed: " + failure +
                               (more > 0 ? " (" + std::to_string(more) + " more failed cycles before it)" : ""));
        }
    }
    if (m_progress == nullptr) return;
    const auto& r = JobModule->LastCycle();
    Totals cycle;
    cycle.First = m_cyclesRun.load();
    cycle.Cycles = 1;
    cycle.JobsRun = r.JobsRun;
    cycle.Recorded = r.FailuresRecorded;
    cycle.Dropped = r.FailuresDropped;
    cycle.Pending = r.FailuresPending;
    cycle.Reloaded = r.Reloaded;
    cycle.ReloadFailed = r.ReloadFailed;
    cycle.FlagReadFailed = r.FlagReadFailed;
    cycle.Failed = failure.empty() ? 0 : 1;
    cycle.LastFailure = failure;
    cycle.Seconds = r.Seconds;
    cycle.NotRun = r.JobsNotRun;
    cycle.Waited = r.JobsWaited;
    cycle.LongestWait = r.LongestWait;
    cycle.Slots = r.Slots;
    cycle.ClearedByRetry = r.ClearedByRetry;
    // One line per cycle, but when cycles follow each other without a pause
    // (ScanTimeOut 0) at most one line per interval, summing up the cycles
    // since. A cycle that changed something (jobs reloaded or not, rows
    // dropped) gets its own line at once.
    // So does a cycle that fails where the last one did not (or fails in
    // another way), and the first one that runs again after failures.
    const bool changed = failure != m_lastFailure;
    m_lastFailure = failure;
    if (r.Reloaded || r.ReloadFailed || r.FailuresDropped > 0 || changed) {
        Write(m_held);
        Write(cycle);
        m_progressLines.Allow(now);
        m_progressLines.TakeHeldBack();
        return;
    }
    Add(m_held, cycle);
    if (!m_progressLines.Allow(now)) return;
    m_progressLines.TakeHeldBack();
    Write(m_held);
}

void TJobThread::Add(Totals& into, const Totals& cycle) {
    if (into.Cycles == 0) into.First = cycle.First;
    into.Cycles += cycle.Cycles;
    into.Failed += cycle.Failed;
    into.JobsRun += cycle.JobsRun;
    into.Recorded += cycle.Recorded;
    into.Dropped += cycle.Dropped;
    into.Pending = cycle.Pending;
    into.Reloaded = into.Reloaded || cycle.Reloaded;
    into.ReloadFailed = into.ReloadFailed || cycle.ReloadFailed;
    into.FlagReadFailed = into.FlagReadFailed || cycle.FlagReadFailed;
    into.Seconds += cycle.Seconds;
    into.NotRun += cycle.NotRun;
    into.Waited += cycle.Waited;
    into.LongestWait = std::max(into.LongestWait, cycle.LongestWait);
    into.Slots = cycle.Slots;
    into.ClearedByRetry += cycle.ClearedByRetry;
    if (!cycle.LastFailure.empty()) into.LastFailure = cycle.LastFailure;
}

void TJobThread::WriteHeldBack() { Write(m_held); }

void TJobThread::Write(Totals& t) {
    if (m_progress == nullptr || t.Cycles == 0) return;
    char line[320];
    const char* reloaded = t.Reloaded          ? " (jobs reloaded)"
                           : t.ReloadFailed ? " (jobs not reloaded: the previous list, see the system log)"
                           : t.FlagReadFailed ? " (change flag not read: the current list, see the system log)"
                                              : "";
    std::string extra;
    if (t.Pending > 0) extra += ", " + std::to_string(t.Pending) + " kept for the next cycle";
    if (t.Dropped > 0) extra += ", " + std::to_string(t.Dropped) + " dropped";
    if (t.ClearedByRetry > 0) extra += ", " + std::to_string(t.ClearedByRetry) + " cleared by retry";
    if (t.Cycles == 1 && t.Failed == 0) {
        char notRun[48] = "";
        if (t.NotRun > 0) std::snprintf(notRun, sizeof notRun, ", %zu not run", t.NotRun);
        std::snprintf(line, sizeof line,
                      "cycle: %zu jobs run%s%s, %zu failures recorded%s, %zu waited for a slot (longest %.3f s, "
                      "%zu slots), %.3f s\n",
                      t.JobsRun, reloaded, notRun, t.Recorded, extra.c_str(), t.Waited, t.LongestWait, t.Slots,
                      t.Seconds);
        *m_progress << line;
    } else if (t.Cycles == 1) {
        *m_progress << "cycle failed: " << t.LastFailure << "\n";
    } else {
        std::snprintf(line, sizeof line, "cycles %llu to %llu (%zu cycles, %zu failed): %zu jobs run%s, %zu failures "
                      "recorded%s, %.3f s in cycles\n",
                      static_cast<unsigned long long>(t.First), static_cast<unsigned long long>(t.First + t.Cycles - 1),
                      t.Cycles, t.Failed, t.JobsRun, reloaded, t.Recorded, extra.c_str(), t.Seconds);
        *m_progress << line;
        if (t.Failed > 0) *m_progress << "last failure: " << t.LastFailure << "\n";
    }
    *m_progress << std::flush;
    t = Totals{};
}
