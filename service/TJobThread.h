#pragma once
// The scheduler: runs one check cycle after another with a pause of ScanTimeOut
// minutes between them, until it is asked to terminate. A terminate request
// wakes it from its pause; a running cycle is always finished first.
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "store/TOptionInfo.h"

class TJobModule;

class TJobThread {
public:
    // once: run exactly one cycle. progress: where one line per cycle goes (may be null).
    TJobThread(bool once, std::ostream* progress);
    ~TJobThread();  // terminates and joins

    std::vector<std::string>* JobList = nullptr;
    TJobModule* JobModule = nullptr;
    std::string DatabasePath;
    std::string ODatabasePath;
    std::string UDatabasePath;
    std::string EDatabasePath;
    const TOptionInfo* Options = nullptr;

    void Start();
    void Terminate();
    void WaitFor();  // joins the thread

    // The pause after a cycle. A negative ScanTimeOut (nonsense the settings
    // dialog does not prevent) is taken as the default of one minute.
    static std::chrono::milliseconds PauseFor(std::int32_t scanTimeOut);

private:
    void Execute();
    bool SleepUnlessTerminated(std::chrono::milliseconds pause);

    bool m_once;
    std::ostream* m_progress;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_terminated = false;
    std::thread m_thread;
};
