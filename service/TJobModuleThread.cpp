#include "service/TJobModuleThread.h"

#include <exception>

#include "alerting/AlertMail.h"
#include "alerting/AlertProgram.h"
#include "platform/SystemLog.h"
#include "service/CheckTable.h"
#include "store/ErrorDate.h"
#include "service/FailureQueue.h"
#include "service/WorkerCount.h"
#include "store/Database.h"

TJobModuleThread::TJobModuleThread(FailureQueue& errorQueue, WorkerCount& runningWorkers)
    : m_errorQueue(errorQueue), m_runningWorkers(runningWorkers) {}

void TJobModuleThread::Execute() {
    struct DecreaseOnExit {
        WorkerCount& count;
        ~DecreaseOnExit() { count.Decrease(); }
    } decrease{m_runningWorkers};
    try {
        const CheckRow* row = FindCheck(CheckType);
        if (row == nullptr) return;
        const int result = row->Probe(*this);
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
