#include "service/TJobModule.h"

#include <chrono>
#include <new>
#include <system_error>

#include "platform/ProcessLimits.h"
#include "platform/SystemLog.h"
#include "platform/WorkerThread.h"
#include "service/TJobModuleThread.h"
#include "store/Database.h"
#include "store/JobLine.h"

namespace {

// How long a job whose thread the system refuses may wait for one, and how
// often it is tried again meanwhile.
constexpr auto kThreadDeadline = std::chrono::seconds(30);
constexpr auto kThreadRetry = std::chrono::milliseconds(100);

}  // namespace

void TJobModule::MainCheck() {
    const auto start = std::chrono::steady_clock::now();
    m_lastCycle = CycleReport{};
    // Statements refused in an earlier cycle are still queued, ahead of this one's.
    if (CheckScanUpdate() == 0) {
        JobList->clear();
        ScanUpdate();
        m_lastCycle.Reloaded = true;
    }
    RunCheck();
    CheckErrors();
    m_lastCycle.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int TJobModule::CheckScanUpdate() {
    int result = 1;
    auto db = Database::Open(UDatabasePath);
    auto query = db.Prepare("SELECT UpdateKey FROM 'Update';");
    while (query.Step()) {
        if (query.ColumnInt(0) == 0) {
            db.Execute("UPDATE  'Update' SET UpdateKey =1");
            result = 0;
        }
    }
    return result;
}

void TJobModule::ScanUpdate() {
    auto db = Database::Open(DatabasePath);
    auto query = db.Prepare("SELECT * FROM 'Jobs' WHERE ActiveCheck=1;");
    while (query.Step()) JobList->push_back(BuildJobLine(query));
}

void TJobModule::RunCheck() {
    RunningWorkers.Reset();
    JobsInfo = std::make_unique<TJobsInfo>();
    const auto stackSize = platform::WorkerThread::DefaultStackSize();
    // As many workers at once as the process can hold; the other jobs wait for
    // a slot and run later in this cycle.
    const platform::WorkerCapacity capacity = platform::MeasureWorkerCapacity(stackSize);
    Slots.Reset(capacity.Workers);
    m_lastCycle.JobsRun = 0;
    m_lastCycle.Slots = capacity.Workers;
    if (capacity.Workers < JobList->size())
        platform::LogError("check cycle: " + std::to_string(JobList->size()) + " jobs, at most " +
                           capacity.Describe() + " at once; the others wait for a free slot");
    std::vector<std::unique_ptr<platform::WorkerThread>> threads(JobList->size());
    std::vector<std::size_t> finished;
    std::size_t threadsRefused = 0;
    bool delayed = false;
    const auto runStart = WorkerSlots::Clock::now();
    const auto joinFinished = [&] {
        for (const std::size_t id : finished) threads[id].reset();  // joins a worker that has ended
        finished.clear();
    };
    for (std::size_t id = 0; id < JobList->size(); ++id) {
        RunningWorkers.Increase();
        ParseJobLine((*JobList)[id], *JobsInfo);
        auto worker = std::make_shared<TJobModuleThread>(ErrorQueue, RunningWorkers, Slots, id);
        worker->Host = JobsInfo->Host;
        worker->IP = JobsInfo->IP;
        worker->TimeOut = JobsInfo->TimeOut;
        worker->SendEmail = JobsInfo->SendEmail;
        worker->SendEmailTo = JobsInfo->SendEmailTo;
        worker->RunExternal = JobsInfo->RunExternal;
        worker->RunPath = JobsInfo->RunPath;
        worker->UserPlugin = JobsInfo->UserPlugin;
        worker->PluginName = JobsInfo->PluginName;
        worker->CheckType = JobsInfo->CheckType;
        worker->CheckPort = JobsInfo->CheckPort;
        worker->CheckSend = JobsInfo->CheckSend;
        worker->CheckReceived = JobsInfo->CheckReceived;
        worker->Options = Options;
        const auto waited = Slots.Acquire(finished);
        joinFinished();
        // A thread the system refuses (threads, process ids or memory short)
        // waits for another worker to end and is tried again.
        const auto start = WorkerSlots::Clock::now();
        std::string refused;
        bool shrunk = false;
        for (;;) {
            try {
                threads[id] = std::make_unique<platform::WorkerThread>([worker] { worker->Execute(); }, stackSize);
                break;
            } catch (const std::system_error& e) {
                refused = e.what();
            } catch (const std::bad_alloc& e) {
                refused = e.what();
            }
            if (!shrunk) Slots.ShrinkToBelowInUse();
            shrunk = true;
            const bool inTime = Slots.WaitForRelease(kThreadRetry, start + kThreadDeadline);
            Slots.TakeFinished(finished);
            joinFinished();
            if (!inTime) break;
        }
        // Once one job has had to wait, every later one starts late too: each
        // counts with the time from the start of the run to its own start.
        if (shrunk || waited > WorkerSlots::Clock::duration::zero()) delayed = true;
        if (delayed) Slots.NoteWait(WorkerSlots::Clock::now() - runStart);
        if (!threads[id]) {
            // No thread, so no worker to give back the slot and decrease the count.
            Slots.ReleaseUnstarted();
            RunningWorkers.Decrease();
            Slots.NoteNotRun();
            ++threadsRefused;
            platform::LogError("check of " + JobsInfo->Host + " (" + JobsInfo->CheckType + ") not run: " + refused);
            continue;
        }
        ++m_lastCycle.JobsRun;
    }
    m_lastCycle.StartSeconds = std::chrono::duration<double>(WorkerSlots::Clock::now() - runStart).count();
    RunningWorkers.WaitForZero();
    threads.clear();  // joins; every worker has finished its work already
    JobsInfo.reset();
    m_lastCycle.JobsWaited = Slots.JobsWaited();
    m_lastCycle.LongestWait = Slots.LongestWaitSeconds();
    m_lastCycle.JobsNotRun = Slots.JobsNotRun();
    // Workers that gave up for want of a socket started but did not run their job.
    m_lastCycle.JobsRun -= m_lastCycle.JobsNotRun - threadsRefused;
}

void TJobModule::CheckErrors() {
    if (ErrorQueue.Empty()) return;
    auto db = Database::Open(EDatabasePath);
    // One transaction for the whole cycle: thousands of rows would otherwise each
    // wait for their own sync to disk. When the database stays busy, every row
    // stays queued, in order, for the next cycle.
    const auto keepForNextCycle = [this](const StoreError& e) {
        m_lastCycle.FailuresPending = ErrorQueue.Size();
        platform::LogError(std::string("failures kept for the next cycle: ") + e.what());
    };
    try {
        db.Execute("BEGIN IMMEDIATE;");
    } catch (const StoreError& e) {
        if (!e.Busy()) throw;
        keepForNextCycle(e);
        return;
    }
    const std::size_t queued = ErrorQueue.Size();
    std::size_t written = 0;
    try {
        for (std::size_t i = 0; i < queued; ++i) {
            try {
                db.Execute(ErrorQueue.At(i));
                ++written;
            } catch (const StoreError& e) {
                if (e.Busy()) throw;
                platform::LogError(std::string("failure row dropped: ") + e.what());
            }
        }
        db.Execute("COMMIT;");
    } catch (const StoreError& e) {
        try {
            db.Execute("ROLLBACK;");
        } catch (const StoreError&) {
            // The transaction is gone already when the commit itself failed.
        }
        if (!e.Busy()) throw;
        keepForNextCycle(e);
        return;
    }
    ErrorQueue.PopFront(queued);
    m_lastCycle.FailuresRecorded = written;
}
