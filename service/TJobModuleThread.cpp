#include "service/TJobModuleThread.h"

#include <chrono>
#include <cstring>
#include <exception>

#include "alerting/AlertMail.h"
#include "alerting/AlertProgram.h"
#include "net/ResourceShortage.h"
#include "platform/SystemLog.h"
#include "service/CheckTable.h"
#include "store/ErrorDate.h"
#include "service/FailureQueue.h"
#include "service/WorkerCount.h"
#include "service/WorkerSlots.h"
#include "store/Database.h"

namespace {

// How long a probe short of descriptors, ports or memory may wait for them to
// come back before its job is given up for this cycle, and how often it looks.
constexpr auto kShortageDeadline = std::chrono::seconds(30);
constexpr auto kShortageRetry = std::chrono::milliseconds(100);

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

bool TJobModuleThread::RunProbe(const CheckRow& row, int& result) {
    const auto start = WorkerSlots::Clock::now();
    bool shrunk = false;
    for (;;) {
        (void)net::TakeResourceShortage();
        const auto probeStart = WorkerSlots::Clock::now();
        result = row.Probe(*this);
        if (m_slots != nullptr) m_slots->NoteProbeTime(WorkerSlots::Clock::now() - probeStart);
        const int shortage = net::TakeResourceShortage();
        // A healthy result stands whatever was short on the way.
        if (shortage == 0 || !IsFailure(row, result) || m_slots == nullptr) {
            if (shrunk) m_slots->NoteWait(WorkerSlots::Clock::now() - start);
            return true;
        }
        if (!shrunk) {
            // The slots promised more than the process holds: start fewer.
            m_slots->ShrinkToBelowInUse();
            shrunk = true;
        }
        (void)m_slots->WaitForAnyRelease(kShortageRetry);
        if (m_slots->Stopping()) {
            // What is short will not come back before the process ends.
            m_slots->NoteNotRun();
            return false;
        }
        if (WorkerSlots::Clock::now() >= start + kShortageDeadline) {
            m_slots->NoteWait(WorkerSlots::Clock::now() - start);
            platform::LogError("check of " + Host + " (" + CheckType + ") not run: " + ErrnoText(shortage));
            m_slots->NoteNotRun();
            return false;
        }
    }
}

void TJobModuleThread::Execute() {
    struct LeaveOnExit {
        TJobModuleThread& worker;
        ~LeaveOnExit() {
            if (worker.m_slots != nullptr) worker.m_slots->Release(worker.m_slotId);
            worker.m_runningWorkers.Decrease();
        }
    } leave{*this};
    try {
        const CheckRow* row = FindCheck(CheckType);
        if (row == nullptr) return;
        int result = 0;
        if (!RunProbe(*row, result)) return;
        if (IsFailure(*row, result))
            RecordFailure(Host, IP, CheckType, CheckPort, FailureMessage(*row, result),
                          row->TargetIsCheckSend ? CheckSend : "");
    } catch (const std::exception& e) {
        platform::LogError("check of " + Host + " (" + CheckType + ") failed: " + e.what());
    } catch (...) {
        platform::LogError("check of " + Host + " (" + CheckType + ") failed");
    }
}

std::string BuildFailureInsert(const std::string& host, const std::string& ip, const std::string& checkType,
                               const std::string& portText, const std::string& errorDate, const std::string& message) {
    return "INSERT INTO 'Errors' ( Host, IPAddress,ScanType,Port,ErrorDate,ErrorText) VALUES ('" + SqlText(host) +
           "','" + SqlText(ip) + "','" + SqlText(checkType) + "','" + SqlText(portText) + "','" + SqlText(errorDate) +
           "','" + SqlText(message) + "');";
}

void TJobModuleThread::RecordFailure(const std::string& host, const std::string& ip, const std::string& checkType,
                                     std::int32_t port, const std::string& message, const std::string& target) {
    const std::string portText = target.empty() ? std::to_string(port) : target;
    // The row is queued first, so a mail or program that fails leaves it in place.
    m_errorQueue.Append(BuildFailureInsert(host, ip, checkType, portText, ErrorDateNow(), message));
    if (SendEmail == 1) {
        // The mail carries the number CheckPort, also for the agent checks.
        SendAlertMail(host, ip, checkType, port, message, Options->SMTPServer, Options->SMTPUser, Options->SMTPPasswd,
                      Options->SMTPAuth, Options->SMTPFrom, Options->SMTPTo, Options->SMTPTimeOut);
    }
    if (RunExternal == 1) RunAlertProgram(RunPath);
}
