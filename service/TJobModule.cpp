#include "service/TJobModule.h"

#include <chrono>
#include <system_error>

#include "platform/SystemLog.h"
#include "platform/WorkerThread.h"
#include "service/TJobModuleThread.h"
#include "store/Database.h"
#include "store/JobLine.h"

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
    std::vector<platform::WorkerThread> threads;
    threads.reserve(JobList->size());
    const auto stackSize = platform::WorkerThread::DefaultStackSize();
    for (const auto& line : *JobList) {
        RunningWorkers.Increase();
        ParseJobLine(line, *JobsInfo);
        auto worker = std::make_unique<TJobModuleThread>(ErrorQueue, RunningWorkers);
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
        try {
            threads.emplace_back([w = std::shared_ptr<TJobModuleThread>(std::move(worker))] { w->Execute(); },
                                 stackSize);
        } catch (const std::system_error& e) {
            // No thread, so no worker to decrease the count for this job.
            RunningWorkers.Decrease();
            platform::LogError("check of " + JobsInfo->Host + " (" + JobsInfo->CheckType + ") not run: " + e.what());
            continue;
        }
        ++m_lastCycle.JobsRun;
    }
    RunningWorkers.WaitForZero();
    threads.clear();  // joins; every worker has finished its work already
    JobsInfo.reset();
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
