#include "service/TJobThread.h"

#include <cstdio>
#include <exception>

#include "platform/SystemLog.h"
#include "service/TJobModule.h"

TJobThread::TJobThread(bool once, std::ostream* progress) : m_once(once), m_progress(progress) {}

TJobThread::~TJobThread() {
    Terminate();
    WaitFor();
}

void TJobThread::Start() { m_thread = std::thread([this] { Execute(); }); }

void TJobThread::Terminate() {
    std::lock_guard lock(m_mutex);
    m_terminated = true;
    m_wake.notify_all();
}

void TJobThread::WaitFor() {
    if (m_thread.joinable()) m_thread.join();
}

std::chrono::milliseconds TJobThread::PauseFor(std::int32_t scanTimeOut) {
    const std::int64_t minutes = scanTimeOut < 0 ? 1 : scanTimeOut;
    return std::chrono::milliseconds(minutes * 60000);
}

bool TJobThread::SleepUnlessTerminated(std::chrono::milliseconds pause) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, pause, [this] { return m_terminated; });
}

void TJobThread::Execute() {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_terminated) return;
        }
        JobModule->DatabasePath = DatabasePath;
        JobModule->ODatabasePath = ODatabasePath;
        JobModule->UDatabasePath = UDatabasePath;
        JobModule->EDatabasePath = EDatabasePath;
        JobModule->JobList = JobList;
        JobModule->Options = Options;
        try {
            JobModule->MainCheck();
            if (m_progress != nullptr) {
                const auto& r = JobModule->LastCycle();
                char line[320];
                char notRun[48] = "";
                if (r.JobsNotRun > 0) std::snprintf(notRun, sizeof notRun, ", %zu not run", r.JobsNotRun);
                std::snprintf(line, sizeof line,
                              "cycle: %zu jobs run%s%s, %zu failures recorded%s, %zu waited for a slot (longest "
                              "%.3f s, %zu at once), %.3f s\n",
                              r.JobsRun, r.Reloaded ? " (jobs reloaded)" : "", notRun, r.FailuresRecorded,
                              r.FailuresPending > 0 ? " (more kept for the next cycle)" : "", r.JobsWaited,
                              r.LongestWait, r.Slots, r.Seconds);
                *m_progress << line << std::flush;
            }
        } catch (const std::exception& e) {
            // The cycle ends here; the scheduler goes on with its pause as usual.
            platform::LogError(std::string("check cycle failed: ") + e.what());
            if (m_progress != nullptr) *m_progress << "cycle failed: " << e.what() << std::endl;
        }
        if (m_once) return;
        if (!SleepUnlessTerminated(PauseFor(Options->ScanTimeOut))) return;
    }
}
