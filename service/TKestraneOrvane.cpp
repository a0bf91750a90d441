#include "service/TKestraneOrvane.h"

#include <sys/resource.h>

#include "service/TJobModule.h"
#include "service/TJobThread.h"
#include "store/Database.h"

TKestraneOrvane::TKestraneOrvane(bool once, std::ostream* progress) : m_once(once), m_progress(progress) {}

TKestraneOrvane::~TKestraneOrvane() {
    // The scheduler and its workers end before what they use is released.
    m_jobThread.reset();
}

void TKestraneOrvane::ServiceStart(bool& started) {
    InstallInfo = TScannerInfo{};
    Options = TOptionInfo{};
    LoadOptions();
    SettingsLoaded = true;
    ResetUpdateFlag();
    JobList.clear();
    JobModule = std::make_unique<TJobModule>();
    m_jobThread = std::make_unique<TJobThread>(m_once, m_progress);
    m_jobThread->DatabasePath = InstallInfo.DatabasePath;
    m_jobThread->ODatabasePath = InstallInfo.ODatabasePath;
    m_jobThread->UDatabasePath = InstallInfo.UDatabasePath;
    m_jobThread->EDatabasePath = InstallInfo.EDatabasePath;
    m_jobThread->HDatabasePath = InstallInfo.HDatabasePath;
    m_jobThread->JobList = &JobList;
    m_jobThread->JobModule = JobModule.get();
    m_jobThread->Options = &Options;
    m_jobThread->Start();
    started = true;
}

void TKestraneOrvane::ServiceStop(bool& stopped) {
    // Wake the scheduler from its pause; a running cycle finishes first.
    if (m_jobThread) m_jobThread->Terminate();
    stopped = true;
}

void TKestraneOrvane::WaitUntilFinished() {
    if (m_jobThread) m_jobThread->WaitFor();
}

void TKestraneOrvane::LoadOptions() {
    Options = TOptionInfo{};  // the defaults
    TScannerInfo fresh;
    if (ReadInstallInfo(fresh)) InstallInfo = fresh;
    if (InstallInfo.ODatabasePath.empty())
        throw StoreError("unable to open the options database: the installation key " + DescribeInstallKey() +
                         " is missing");
    ReadOptions(InstallInfo.ODatabasePath, Options);
}

void TKestraneOrvane::ResetUpdateFlag() {
    // Another program writing the update database (the console, a backup) holds
    // it for a moment: the start waits that out rather than failing.
    auto db = Database::Open(InstallInfo.UDatabasePath, kStartFlagBusyWait);
    db.Execute("UPDATE  'Update' SET UpdateKey =0");
}

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
