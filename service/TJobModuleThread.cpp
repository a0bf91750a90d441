/*
 * Runs one job of a check cycle on its own worker thread. Execute looks up the check row for
 * CheckType and runs its probe through RunProbeWithRetries, which wraps RunProbe. RunProbe repeats
 * a probe that failed while the process itself was short of resources: it shrinks the shared
 * WorkerSlots and waits for other workers to end. What the probe found goes into the cycle's
 * CheckOutcome. Outside notify-on-change mode, RecordFailure queues the failure's INSERT before
 * any mail or alert program, and LeaveOnExit gives back the slot and decreases the WorkerCount on
 * every way out of Execute.
 */
#include "service/TJobModuleThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "alerting/AlertMail.h"
#include "alerting/AlertProgram.h"
#include "alerting/Notice.h"
#include "service/AlertClock.h"
#include "service/CheckOutcome.h"
#include "net/ResourceShortage.h"
#include "platform/SystemLog.h"
#include "service/CheckTable.h"
#include "store/ErrorDate.h"
#include "service/FailureQueue.h"
#include "service/WorkerCount.h"
#include "service/WorkerSlots.h"
#include "store/Database.h"
#include "store/HistoryStore.h"

namespace {

// How long a probe short of descriptors, ports or memory may wait for them to
// come back before its job is given up for this cycle, and how often it looks.
constexpr auto kShortageDeadline = std::chrono::seconds(30);
constexpr auto kShortageRetry = std::chrono::milliseconds(100);

// Built on the strerror_r that returns the text's pointer, which may point into buffer or
// elsewhere; the returned std::string copies the text before buffer goes out of scope.
std::string ErrnoText(int err) {
    char buffer[128];
    return strerror_r(err, buffer, sizeof buffer);
}

}  // namespace

TJobModuleThread::TJobModuleThread(FailureQueue& errorQueue, WorkerCount& runningWorkers)
    : m_errorQueue(errorQueue), m_runningWorkers(runningWorkers) {}

TJobModuleThread::TJobModuleThread(FailureQueue& errorQueue, WorkerCount& runningWorkers, WorkerSlots& slots,
                                   std::size_t slotId)
    : m_errorQueue(errorQueue), m_runningWorkers(runningWorkers), m_slots(&slots), m_slotId(slotId) {}

// Each pass measures one try. The 30-second deadline counts from the first try, so a job short all
// along makes about 300 passes of at most 100 ms waits each before it is given up.
bool TJobModuleThread::RunProbe(const CheckRow& row, int& result) {
    const auto start = WorkerSlots::Clock::now();
    bool shrunk = false;
    for (;;) {
        (void)net::TakeResourceShortage();
        const auto probeStart = WorkerSlots::Clock::now();
        m_notMeasured.clear();
        result = row.Probe(*this, m_notMeasured, &m_measured);
        if (m_slots != nullptr) m_slots->NoteProbeTime(WorkerSlots::Clock::now() - probeStart);
        const int shortage = net::TakeResourceShortage();
        // A healthy result stands whatever was short on the way.
        if (shortage == 0 || !IsFailure(row, result) || m_slots == nullptr) {
            if (shrunk) m_slots->NoteWait(WorkerSlots::Clock::now() - start);
            return true;
        }
        // The slots are shrunk once per job, not once per pass, so that one job's repeated
        // shortages do not keep cutting the pool.
        if (!shrunk) {
            // The slots promised more than the process holds: start fewer.
            m_slots->ShrinkToBelowInUse();
            shrunk = true;
        }
        (void)m_slots->WaitForAnyRelease(kShortageRetry);
        if (m_slots->Stopping()) {
            // What is short will not come back before the process ends.
            m_notMeasured.clear();
            m_slots->NoteNotRun();
            return false;
        }
        // On the deadline, m_notMeasured carries the reason, and Execute turns it into an Unknown
        // outcome instead of a failure.
        if (WorkerSlots::Clock::now() >= start + kShortageDeadline) {
            m_slots->NoteWait(WorkerSlots::Clock::now() - start);
            m_notMeasured = "not run, the monitor is short: " + ErrnoText(shortage);
            platform::LogError("check of " + Host + " (" + CheckType + ") " + m_notMeasured);
            m_slots->NoteNotRun();
            return false;
        }
    }
}

void TJobModuleThread::PauseBeforeRetry() {
    const int seconds = Options != nullptr ? Options->AlertRetryDelay : 0;
    // Negative delays count as no pause; for example, AlertRetryDelay 5 gives 5000 ms.
    const auto pause = std::chrono::milliseconds(std::max(seconds, 0) * 1000LL);
    if (Clock != nullptr)
        Clock->Sleep(pause);
    else
        std::this_thread::sleep_for(pause);
}

bool TJobModuleThread::RunProbeWithRetries(const CheckRow& row, int& result, bool& clearedByRetry) {
    clearedByRetry = false;
    if (!RunProbe(row, result)) return false;
    const int retries = Options != nullptr ? Options->AlertRetries : 0;
    // With AlertRetries 2, a failing check is probed at most three times; the loop ends at the
    // first healthy try, which sets clearedByRetry.
    for (int i = 0; i < retries && IsFailure(row, result); ++i) {
        // A stopping service confirms nothing more: the job counts as not run.
        m_notMeasured.clear();
        if (AlertMailsStopping()) return false;
        PauseBeforeRetry();
        if (AlertMailsStopping()) return false;
        if (!RunProbe(row, result)) return false;
        if (!IsFailure(row, result)) clearedByRetry = true;
    }
    return true;
}

void TJobModuleThread::Execute() {
    // Its destructor also runs after the catch blocks, so the slot and the running count are given
    // back even when the probe throws.
    struct LeaveOnExit {
        TJobModuleThread& worker;
        ~LeaveOnExit() {
            if (worker.m_slots != nullptr) worker.m_slots->Release(worker.m_slotId);
            worker.m_runningWorkers.Decrease();
        }
    } leave{*this};
    try {
        const CheckRow* row = FindCheck(CheckType);
        // An unknown check type records nothing and leaves the outcome as it was.
        if (row == nullptr) return;
        int result = 0;
        bool cleared = false;
        if (!RunProbeWithRetries(*row, result, cleared)) {
            // Given up for the monitor's own shortage: not measured. A job cut
            // by a stop has no reason and stays not run.
            if (Outcome != nullptr && !m_notMeasured.empty()) {
                Outcome->Kind = CheckResultKind::Unknown;
                Outcome->Message = m_notMeasured;
            }
            return;
        }
        const bool failed = IsFailure(*row, result);
        // It points at m_measured until that is moved into Outcome, so RecordFailure always
        // receives the data of the last try.
        const ProbeMeasurement* measured = &m_measured;
        if (Outcome != nullptr) {
            Outcome->Measured = std::move(m_measured);
            measured = &Outcome->Measured;
            Outcome->Result = result;
            Outcome->ClearedByRetry = cleared;
            if (failed) {
                Outcome->Message = FailureMessage(*row, result);
                Outcome->ErrorDate = ErrorDateNow();
                // The shared counter numbers the failures in the order the workers found them
                // across the whole cycle.
                if (OutcomeOrder != nullptr) Outcome->Order = OutcomeOrder->fetch_add(1);
                Outcome->Kind = CheckResultKind::Failed;
            } else if (!m_notMeasured.empty()) {
                Outcome->Message = m_notMeasured;
                Outcome->Kind = CheckResultKind::Unknown;
            } else {
                Outcome->Kind = CheckResultKind::Healthy;
            }
        }
        // In notify-on-change mode no row is queued here; the cycle decides after all workers have
        // ended.
        if (failed && !NotifyOnChange)
            RecordFailure(Host, IP, CheckType, CheckPort, FailureMessage(*row, result),
                          row->TargetIsCheckSend ? CheckSend : "", measured);
    } catch (const std::exception& e) {
        platform::LogError("check of " + Host + " (" + CheckType + ") failed: " + e.what());
    } catch (...) {
        platform::LogError("check of " + Host + " (" + CheckType + ") failed");
    }
}

std::string BuildFailureInsert(const std::string& host, const std::string& ip, const std::string& checkType,
                               const std::string& portText, const std::string& errorDate, const std::string& message) {
    // Every value passes through SqlText before it is placed between quotes.
    return "INSERT INTO 'Errors' ( Host, IPAddress,ScanType,Port,ErrorDate,ErrorText) VALUES ('" + SqlText(host) +
           "','" + SqlText(ip) + "','" + SqlText(checkType) + "','" + SqlText(portText) + "','" + SqlText(errorDate) +
           "','" + SqlText(message) + "');";
}

std::string BuildSeenFailureInsert(const std::string& host, const std::string& ip, const std::string& checkType,
                                   const std::string& portText, const std::string& errorDate,
                                   const std::string& message) {
    // Identical to BuildFailureInsert apart from the extra Checked column, which is set to '1'.
    return "INSERT INTO 'Errors' ( Host, IPAddress,ScanType,Port,ErrorDate,ErrorText,Checked) VALUES ('" +
           SqlText(host) + "','" + SqlText(ip) + "','" + SqlText(checkType) + "','" + SqlText(portText) + "','" +
           SqlText(errorDate) + "','" + SqlText(message) + "','1');";
}

std::int64_t TJobModuleThread::NowSeconds() const {
    if (Clock != nullptr) return Clock->NowSeconds();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string TJobModuleThread::LastResultsWithThisTry(const std::string& checkType, const std::string& portText,
                                                     const ProbeMeasurement* measured) const {
    // With no history file, the mail has no line of last results.
    if (HistoryFile.empty()) return {};
    // This cycle's samples are written after its workers end: the failing try
    // leads, then what the history holds from the cycles before.
    HistoryResult now;
    now.Time = NowSeconds();
    now.Result = kHistoryFailed;
    if (measured != nullptr) {
        now.TotalMs = RoundedMilliseconds(measured->TotalUs);
        now.Evidence = measured->Evidence;
    }
    std::vector<HistoryResult> results{now};
    try {
        auto db = Database::Open(HistoryFile);
        // Nine earlier results plus this try make at most ten.
        auto before = LastResults(db, {Host, checkType, portText}, 9);
        results.insert(results.end(), before.begin(), before.end());
    } catch (const StoreError&) {
        // The mail goes with this try alone: the line is a help, never a reason to hold a mail.
    }
    return FormatLastResults(results);
}

void TJobModuleThread::RecordFailure(const std::string& host, const std::string& ip, const std::string& checkType,
                                     std::int32_t port, const std::string& message, const std::string& target,
                                     const ProbeMeasurement* measured) {
    // Checks whose target is CheckSend show that text as the port; others show the number, for
    // example 8080 becomes "8080".
    const std::string portText = target.empty() ? std::to_string(port) : target;
    // The row is queued first, so a mail or program that fails leaves it in place.
    m_errorQueue.Append(BuildFailureInsert(host, ip, checkType, portText, ErrorDateNow(), message));
    // The row is queued even while alerts are held, so muting loses no record.
    if (AlertsHeld) return;  // muted: the row only
    if (SendEmail == 1) {
        // The mail carries the number CheckPort, also for the agent checks.
        SendAlertMail(host, ip, checkType, port, message, Options->SMTPServer, Options->SMTPUser, Options->SMTPPasswd,
                      Options->SMTPAuth, Options->SMTPFrom, Options->SMTPTo, Options->SMTPTimeOut,
                      AlertEvidence{measured != nullptr ? *measured : ProbeMeasurement{}, measured != nullptr,
                                    LastResultsWithThisTry(checkType, portText, measured), {}});
    }
    if (RunExternal == 1) {
        // The program learns what happened from its environment.
        Notice notice;
        notice.Kind = NoticeKind::Down;
        notice.Host = host;
        notice.IP = ip;
        notice.CheckType = checkType;
        notice.PortText = portText;
        notice.Port = port;
        notice.Message = message;
        notice.At = NowSeconds();
        // A check that was not down before is down since this notice's own time.
        notice.Since = DownSince != 0 ? DownSince : notice.At;
        RunAlertProgram(RunPath, AlertProgramEnvironment(notice));
    }
}
