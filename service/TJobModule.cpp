#include "service/TJobModule.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include "platform/ProcessLimits.h"
#include "platform/StackPool.h"
#include "platform/SystemLog.h"
#include "platform/WorkerThread.h"
#include "alerting/AlertMail.h"
#include "alerting/NoticeDelivery.h"
#include "probes/IcmpProbes.h"
#include "store/ErrorDate.h"
#include "service/OutageRoutes.h"
#include "service/TJobModuleThread.h"
#include "store/Database.h"
#include "store/JobLine.h"
#include "service/TJobThread.h"

#include <sqlite3.h>

namespace {

// The monitor's own row when it cannot reach ConnectivityHost.
constexpr const char* kMonitorHost = "Orvane monitor";
constexpr const char* kConnectivityCheck = "Connectivity";
constexpr const char* kIsolatedSubject = "Orvane: monitor isolated";
constexpr int kConnectivityTimeOutSeconds = 2;

// How often a job whose thread the system refuses is tried again.
constexpr auto kThreadRetry = std::chrono::milliseconds(100);

}  // namespace

void TJobModule::MainCheck() {
    const auto start = std::chrono::steady_clock::now();
    m_cycleStart = start;
    m_cycleStartSeconds = CurrentClock().NowSeconds();
    m_lastCycle = CycleReport{};
    // Statements refused in an earlier cycle are still queued, ahead of this one's.
    // The flag is taken before the jobs are read, so that a change made while
    // they are read is seen next cycle; a read that fails keeps the current list
    // and is tried again next cycle, whatever the flag says by then.
    // A flag that cannot be read (update database busy or failing) is read
    // again next cycle; this one checks the current list all the same.
    if (ReadChangeFlag() == 0) m_reloadPending = true;
    if (m_reloadPending) ReloadJobs();
    LoadAlertState();
    m_isolated = m_stateKept && !MonitorReachesConnectivityHost();
    m_lastCycle.Isolated = m_isolated;
    RunCheck();
    if (m_stateKept) {
        PlanAlerting();
        if (m_isolated) RecordIsolation();
        WriteCycle([this](Database& db) {
            const auto writeStart = std::chrono::steady_clock::now();
            CycleHeartbeat beat;
            beat.End = CurrentClock().NowSeconds();
            beat.Jobs = static_cast<std::int64_t>(m_lastCycle.JobsRun);
            beat.Failed = static_cast<std::int64_t>(m_plan.Failed);
            beat.Isolated = m_isolated;
            beat.Milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - m_cycleStart)
                                    .count();
            WriteAlertPlan(db, m_plan, beat);
            m_lastCycle.StateWriteSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - writeStart).count();
        });
        WriteHistory();
        // Sent also when the database refused the cycle's writes: a notice
        // told twice is better than an outage never told.
        if (m_isolationMail) {
            const auto& o = *Options;
            (void)SendNoticeMail(m_isolationMail->Subject, m_isolationMail->Body, o.SMTPServer, o.SMTPUser,
                                 o.SMTPPasswd, o.SMTPAuth, o.SMTPFrom, o.SMTPTo, o.SMTPTimeOut);
            m_isolationMail.reset();
        }
        if (!m_plan.Notices.empty()) {
            if (m_notifyOnChange) AddOutageRoutes(m_plan.Notices);
            AddLastResults(m_plan.Notices);
            const auto delivered = DeliverNotices(m_plan.Notices, *Options);
            m_lastCycle.Notices = m_plan.Notices.size();
            m_lastCycle.NoticeMails = delivered.Mails;
        }
        m_plan = AlertPlan{};
    } else {
        CheckErrors();
        WriteHistory();
    }
    KeepAtMostMaxKept();
    if (HistoryKept()) {
        const auto housekeeping = std::chrono::steady_clock::now();
        const auto shares = 1 + JobList->size() / 1000;
        HousekeepHistory(kHousekeepingPerThousandJobs * static_cast<std::int64_t>(shares));
        m_lastCycle.HousekeepingSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - housekeeping).count();
    }
    m_lastCycle.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void TJobModule::LoadAlertState() {
    m_stateKept = false;
    m_notifyOnChange = false;
    m_states.clear();
    m_monitor = MonitorStateRow{};
    try {
        auto db = Database::Open(EDatabasePath);
        if (!HasAlertTables(db)) return;  // a store not upgraded: alert as before
        m_states = LoadCheckStates(db);
        m_monitor = LoadMonitorState(db);
    } catch (const StoreError& e) {
        // The cycle runs all the same; its rows are written or kept as before.
        platform::LogError(std::string("the checks' states could not be read, this cycle alerts on every failure: ") +
                           e.what());
        m_states.clear();
        return;
    }
    m_stateKept = true;
    m_notifyOnChange = Options->AlertMode == 1;
    m_lastCycle.StateKept = true;
}

bool TJobModule::MonitorReachesConnectivityHost() {
    if (Options->ConnectivityHost.empty()) return true;
    return CheckPing(Options->ConnectivityHost, kConnectivityTimeOutSeconds) != 1;
}

void TJobModule::RecordIsolation() {
    const std::string message = "Monitor isolated: " + Options->ConnectivityHost + " does not answer; " +
                                std::to_string(m_plan.Failed) + " failed checks not notified.";
    // A row at every such cycle; the notice only when the isolation begins.
    const bool begins = !m_monitor.Isolated;
    const std::string date = ErrorDateNow();
    ErrorQueue.Append(begins ? BuildFailureInsert(kMonitorHost, Options->ConnectivityHost, kConnectivityCheck, "",
                                                  date, message)
                             : BuildSeenFailureInsert(kMonitorHost, Options->ConnectivityHost, kConnectivityCheck, "",
                                                      date, message));
    if (!begins || m_monitor.Muted(CurrentClock().NowSeconds()) || Options->SMTPTo.empty()) return;
    m_isolationMail = {kIsolatedSubject, "Hello, \r\n\r\n" + message + "\r\nErrorDate :" + date +
                                             "\r\n\r\n\r\nBest regards.\r\n"};
}

void TJobModule::PlanAlerting() {
    // Cut off, the monitor holds every check's notice as a mute would.
    MonitorStateRow monitor = m_monitor;
    if (m_isolated) monitor.MuteUntil = std::max<std::int64_t>(monitor.MuteUntil, CurrentClock().NowSeconds() + 1);
    m_plan = PlanAlerts(m_alertJobs, m_outcomes, m_states, monitor, *Options, m_notifyOnChange,
                        CurrentClock().NowSeconds());
    m_lastCycle.ClearedByRetry = m_plan.ClearedByRetry;
    for (auto& row : m_plan.ErrorRows) ErrorQueue.Append(std::move(row));
    m_plan.ErrorRows.clear();
}

int TJobModule::ReadChangeFlag() {
    int flag = 1;
    try {
        flag = CheckScanUpdate();
    } catch (const StoreError& e) {
        m_lastCycle.FlagReadFailed = true;
        // Once per run of failed reads: with cycles back to back it would
        // otherwise fill the log while another program holds the database.
        if (m_flagReadsFailed++ == 0)
            platform::LogError(std::string("change flag not read, the current job list is checked and the flag read "
                                           "again next cycle: ") +
                               e.what());
        return flag;
    }
    if (m_flagReadsFailed > 0)
        platform::LogInfo("change flag read again after " + std::to_string(m_flagReadsFailed) + " failed cycles");
    m_flagReadsFailed = 0;
    return flag;
}

void TJobModule::ReloadJobs() {
    std::vector<std::string> fresh;
    try {
        ScanUpdate(fresh);
    } catch (const StoreError& e) {
        m_lastCycle.ReloadFailed = true;
        platform::LogError(std::string("jobs not reloaded, the current list is checked and the reload tried again "
                                       "next cycle: ") +
                           e.what());
        return;
    }
    JobList->swap(fresh);
    m_reloadPending = false;
    m_lastCycle.Reloaded = true;
}

void TJobModule::KeepAtMostMaxKept() {
    const std::size_t kept = ErrorQueue.Size();
    if (kept <= MaxKeptFailures) return;
    const std::size_t drop = kept - MaxKeptFailures;
    ErrorQueue.PopFront(drop);
    m_lastCycle.FailuresDropped = drop;
    m_lastCycle.FailuresPending = ErrorQueue.Size();
    platform::LogError(std::to_string(drop) + " failure rows dropped, the oldest: the errors database has taken no rows "
                                              "for too long and at most " +
                       std::to_string(MaxKeptFailures) + " are kept");
}

void TJobModule::Stop() { Slots.Stop(); }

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

void TJobModule::ScanUpdate(std::vector<std::string>& jobs) {
    auto db = Database::Open(DatabasePath);
    auto query = db.Prepare("SELECT * FROM 'Jobs' WHERE ActiveCheck=1;");
    while (query.Step()) jobs.push_back(BuildJobLine(query));
}

void TJobModule::RunCheck() {
    RunningWorkers.Reset();
    m_outcomes.assign(JobList->size(), CheckOutcome{});
    m_outcomeOrder.store(0);
    m_alertJobs.clear();
    if (m_stateKept) m_alertJobs.reserve(JobList->size());
    m_historyKeys.clear();
    const bool historyKept = HistoryKept();
    if (historyKept) m_historyKeys.reserve(JobList->size());
    const bool muted = m_stateKept && (m_isolated || m_monitor.Muted(CurrentClock().NowSeconds()));
    // Nothing to start: skip measuring the process's limits, which reads a
    // dozen files and would otherwise run with every back-to-back empty cycle.
    if (JobList->empty()) return;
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
    // The stacks: one mapping for the cycle (the threads get theirs from the C
    // library only when it is refused). Declared before the threads, so that
    // it goes after every thread has been joined.
    platform::StackPool stacks(std::min(JobList->size(), capacity.Workers), stackSize);
    constexpr std::size_t kOwnStack = static_cast<std::size_t>(-1);
    std::vector<std::size_t> stackOf(JobList->size(), kOwnStack);
    std::vector<std::unique_ptr<platform::WorkerThread>> threads(JobList->size());
    std::vector<std::size_t> finished;
    std::size_t notStarted = 0;  // refused threads, and jobs left at a stop
    bool delayed = false;
    const auto runStart = WorkerSlots::Clock::now();
    // When a thread last started or a worker last ended: a job whose thread is
    // refused waits for that to happen again, up to ThreadWaitLimit.
    auto lastProgress = runStart;
    const auto joinFinished = [&] {
        for (const std::size_t id : finished) {
            threads[id].reset();  // joins a worker that has ended
            if (stackOf[id] != kOwnStack) stacks.Give(stackOf[id]);
        }
        finished.clear();
    };
    const auto startWorker = [&](std::size_t id, const std::shared_ptr<TJobModuleThread>& worker) {
        auto body = [worker] { worker->Execute(); };
        const auto stack = stacks.Take();
        if (!stack) {
            threads[id] = std::make_unique<platform::WorkerThread>(body, stackSize);
            return;
        }
        try {
            threads[id] = std::make_unique<platform::WorkerThread>(body, stack->Base, stack->Size);
        } catch (...) {
            stacks.Give(stack->Index);
            throw;
        }
        stackOf[id] = stack->Index;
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
        if (historyKept) worker->HistoryFile = HDatabasePath;
        worker->UserPlugin = JobsInfo->UserPlugin;
        worker->PluginName = JobsInfo->PluginName;
        worker->CheckType = JobsInfo->CheckType;
        worker->CheckPort = JobsInfo->CheckPort;
        worker->CheckSend = JobsInfo->CheckSend;
        worker->CheckReceived = JobsInfo->CheckReceived;
        worker->Options = Options;
        worker->Clock = &CurrentClock();
        worker->Outcome = &m_outcomes[id];
        worker->OutcomeOrder = &m_outcomeOrder;
        if (historyKept || m_stateKept) {
            AlertJob job = AlertJobOf(*JobsInfo);
            if (historyKept) m_historyKeys.push_back(job.Key);
            if (m_stateKept) m_alertJobs.push_back(std::move(job));
        }
        if (m_stateKept) {
            worker->NotifyOnChange = m_notifyOnChange;
            worker->AlertsHeld = muted;
            const auto state = m_states.find(m_alertJobs.back().Key);
            // Unknown while down, a check's outage is still open.
            if (state != m_states.end() &&
                (state->second.State == kStateDown ||
                 (state->second.State == kStateUnknown && state->second.OutageId.has_value())))
                worker->DownSince = state->second.Since;
        }
        const auto acquired = Slots.Acquire(finished);
        if (!finished.empty()) lastProgress = WorkerSlots::Clock::now();
        joinFinished();
        if (!acquired) {
            // The service is stopping: this job and the ones after it are not
            // started, so that the cycle ends with the probes already running.
            RunningWorkers.Decrease();  // counted for this job only
            const std::size_t left = JobList->size() - id;
            for (std::size_t i = 0; i < left; ++i) Slots.NoteNotRun();
            notStarted += left;
            platform::LogInfo("check cycle stopped: " + std::to_string(left) + " of " +
                              std::to_string(JobList->size()) + " jobs not started");
            break;
        }
        const auto waited = *acquired;
        // A thread the system refuses (threads, process ids or memory short)
        // waits for another worker to end and is tried again. When none has
        // ended and none could start for ThreadWaitLimit, the job is given up;
        // so are the later ones that are refused at their first try, rather
        // than each waiting the limit again for what does not come.
        std::string refused;
        bool shrunk = false;
        for (;;) {
            try {
                startWorker(id, worker);
                lastProgress = WorkerSlots::Clock::now();
                break;
            } catch (const std::system_error& e) {
                refused = e.what();
            } catch (const std::bad_alloc& e) {
                refused = e.what();
            }
            if (!shrunk) Slots.ShrinkToBelowInUse();
            shrunk = true;
            if (WorkerSlots::Clock::now() - lastProgress >= ThreadWaitLimit || Slots.Stopping()) break;
            if (Slots.WaitForAnyRelease(kThreadRetry)) lastProgress = WorkerSlots::Clock::now();
            Slots.TakeFinished(finished);
            joinFinished();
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
            ++notStarted;
            platform::LogError("check of " + JobsInfo->Host + " (" + JobsInfo->CheckType + ") not run: " + refused);
            // The monitor could not run it: not measured, unless it is stopping.
            if (!Slots.Stopping()) {
                m_outcomes[id].Kind = CheckResultKind::Unknown;
                m_outcomes[id].Message = "not run, the monitor is short of threads: " + refused;
            }
            continue;
        }
        ++m_lastCycle.JobsRun;
    }
    m_lastCycle.StartSeconds = std::chrono::duration<double>(WorkerSlots::Clock::now() - runStart).count();
    // What the process really held: fewer than measured when a thread or a socket was refused.
    m_lastCycle.Slots = Slots.Capacity();
    RunningWorkers.WaitForZero();
    threads.clear();  // joins; every worker has finished its work already
    JobsInfo.reset();
    m_lastCycle.JobsWaited = Slots.JobsWaited();
    m_lastCycle.LongestWait = Slots.LongestWaitSeconds();
    m_lastCycle.LongestProbe = Slots.LongestProbeSeconds();
    m_lastCycle.JobsNotRun = Slots.JobsNotRun();
    // Workers that gave up for want of a socket started but did not run their job.
    m_lastCycle.JobsRun -= m_lastCycle.JobsNotRun - notStarted;
}

namespace {

// Errors that say the database cannot take rows just now (busy, full, failing
// or missing), as opposed to one statement that it refuses for itself.
bool DatabaseUnavailable(const StoreError& e) {
    switch (e.Code()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return true;
    default:
        return false;
    }
}

}  // namespace

void TJobModule::CheckErrors() { WriteCycle({}); }

namespace {

int HistoryResultOf(CheckResultKind kind) {
    switch (kind) {
    case CheckResultKind::Failed:
        return kHistoryFailed;
    case CheckResultKind::Unknown:
        return kHistoryUnknown;
    default:
        return kHistoryHealthy;
    }
}

}  // namespace

bool TJobModule::HistoryKept() const {
    return !HDatabasePath.empty() && Options != nullptr && Options->HistoryRawDays > 0;
}

void TJobModule::NoteHistoryFailure(const std::string& what, const StoreError& e) {
    // Once per run of failures: a history database held or broken for hours
    // would otherwise put a line in the log at every cycle.
    if (m_historyFailures++ == 0)
        platform::LogError(what + " (the checks and their alerts go on; logged once until it works again): " +
                           e.what());
}

void TJobModule::WriteHistory() {
    if (!HistoryKept()) return;
    const auto started = std::chrono::steady_clock::now();
    std::vector<HistoryEntry> entries;
    entries.reserve(m_historyKeys.size());
    for (std::size_t id = 0; id < m_historyKeys.size() && id < m_outcomes.size(); ++id) {
        const auto& o = m_outcomes[id];
        if (o.Kind == CheckResultKind::NotRun) continue;
        HistoryEntry e;
        e.Key = m_historyKeys[id];
        e.Sample.Result = HistoryResultOf(o.Kind);
        e.Sample.TotalMs = RoundedMilliseconds(o.Measured.TotalUs);
        e.Sample.ResolveMs = RoundedMilliseconds(o.Measured.ResolveUs);
        e.Sample.ConnectMs = RoundedMilliseconds(o.Measured.ConnectUs);
        e.Sample.TlsMs = RoundedMilliseconds(o.Measured.TlsUs);
        e.Sample.FirstByteMs = RoundedMilliseconds(o.Measured.FirstByteUs);
        // What the try saw, or else why it failed or could not be measured.
        if (e.Sample.Result != kHistoryHealthy) e.Evidence = o.Measured.Evidence.empty() ? o.Message : o.Measured.Evidence;
        entries.push_back(std::move(e));
    }
    HistoryCycle cycle;
    cycle.Start = m_cycleStartSeconds;
    cycle.End = CurrentClock().NowSeconds();
    cycle.Jobs = static_cast<std::int64_t>(m_lastCycle.JobsRun);
    cycle.PauseSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(TJobThread::PauseFor(Options->ScanTimeOut)).count();
    try {
        auto db = Database::Open(HDatabasePath);
        m_historyWriter.WriteCycle(db, entries, cycle);
    } catch (const StoreError& e) {
        m_lastCycle.HistoryFailed = true;
        NoteHistoryFailure("the history database did not take this cycle's " + std::to_string(entries.size()) +
                               " samples",
                           e);
        return;
    }
    if (m_historyFailures > 0)
        platform::LogInfo("the history database takes samples again after " + std::to_string(m_historyFailures) +
                          " failed writes");
    m_historyFailures = 0;
    m_lastCycle.HistorySamples = entries.size();
    m_lastCycle.HistoryWriteSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void TJobModule::AddLastResults(std::vector<Notice>& notices) {
    if (!HistoryKept()) return;
    try {
        auto db = Database::Open(HDatabasePath);
        for (auto& n : notices) {
            if (!n.Mail) continue;  // only the mail carries the line
            n.Evidence.LastResults = FormatLastResults(LastResults(db, {n.Host, n.CheckType, n.PortText}, 10));
        }
    } catch (const StoreError& e) {
        // The notices go without the line.
        NoteHistoryFailure("the checks' last results were not read for the notices", e);
    }
}

bool TJobModule::HousekeepHistory(std::chrono::steady_clock::duration budget) {
    if (!HistoryKept()) return false;
    HistoryRetention retention;
    retention.RawDays = Options->HistoryRawDays;
    retention.HourlyDays = Options->HistoryHourlyDays;
    try {
        auto db = Database::Open(HDatabasePath);
        return !m_housekeeper.Step(db, CurrentClock().NowSeconds(), retention, budget).Done;
    } catch (const StoreError& e) {
        // Tried again at the next step; what was not rolled up is not pruned either.
        NoteHistoryFailure("the history's rollups and pruning did not run", e);
        return false;
    }
}

void TJobModule::WriteCycle(const std::function<void(Database&)>& alsoInTransaction) {
    if (ErrorQueue.Empty() && !alsoInTransaction) return;
    const std::size_t queued = ErrorQueue.Size();
    // Nothing of this cycle's transaction is written then: every row stays
    // queued, in order, for the next cycle.
    const auto keepForNextCycle = [this, queued](const StoreError& e) {
        m_lastCycle.FailuresPending = queued;
        platform::LogError(std::to_string(queued) + " failure rows kept for the next cycle: " + e.what());
    };
    try {
        auto db = Database::Open(EDatabasePath);
        const auto rollBack = [&db] {
            if (!db.InTransaction()) return;  // SQLite has rolled it back itself
            try {
                db.Execute("ROLLBACK;");
            } catch (const StoreError&) {
                // The connection closes below, which rolls back all the same.
            }
        };
        // One transaction for the whole cycle: thousands of rows would otherwise
        // each wait for their own sync to disk.
        db.Execute("BEGIN IMMEDIATE;");
        std::size_t written = 0;
        for (std::size_t i = 0; i < queued; ++i) {
            try {
                db.Execute(ErrorQueue.At(i));
                ++written;
            } catch (const StoreError& e) {
                // After a full disk, an I/O error or a lack of memory SQLite may
                // have rolled back the whole transaction: going on would commit
                // the later rows one by one and write them again next cycle.
                if (!db.InTransaction() || DatabaseUnavailable(e)) {
                    rollBack();
                    keepForNextCycle(e);
                    return;
                }
                platform::LogError(std::string("failure row dropped: ") + e.what());
            }
        }
        if (alsoInTransaction) {
            // The states go with the rows, or, should they fail by themselves,
            // the rows go without them.
            db.Execute("SAVEPOINT states;");
            try {
                alsoInTransaction(db);
                db.Execute("RELEASE states;");
            } catch (const StoreError& e) {
                if (!db.InTransaction() || DatabaseUnavailable(e)) {
                    rollBack();
                    keepForNextCycle(e);
                    return;
                }
                platform::LogError(std::string("the checks' states were not written: ") + e.what());
                db.Execute("ROLLBACK TO states;");
                db.Execute("RELEASE states;");
            }
        }
        try {
            db.Execute("COMMIT;");
        } catch (const StoreError& e) {
            rollBack();
            keepForNextCycle(e);
            return;
        }
        ErrorQueue.PopFront(queued);
        m_lastCycle.FailuresRecorded = written;
    } catch (const StoreError& e) {
        keepForNextCycle(e);
    }
}
