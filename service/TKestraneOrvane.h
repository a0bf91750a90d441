#pragma once
// The monitoring service: loads the installation key and the options at start,
// resets the change flag and starts the scheduler.
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ServiceApplication.h"
#include "store/TOptionInfo.h"
#include "store/TScannerInfo.h"

class TJobModule;
class TJobThread;

class TKestraneOrvane final : public platform::ServiceObject {
public:
    // once: the scheduler runs a single cycle. progress: one line per cycle (may be null).
    TKestraneOrvane(bool once, std::ostream* progress);
    ~TKestraneOrvane() override;

    void ServiceStart(bool& started) override;
    void ServiceStop(bool& stopped) override;
    void WaitUntilFinished() override;

    void LoadOptions();
    void ResetUpdateFlag();
    // How long the start waits for an update database another program holds.
    static constexpr std::chrono::seconds kStartFlagBusyWait{60};

    bool SettingsLoaded = false;
    std::unique_ptr<TJobModule> JobModule;
    std::vector<std::string> JobList;
    TScannerInfo InstallInfo;
    TOptionInfo Options;

private:
    bool m_once;
    std::ostream* m_progress;
    std::unique_ptr<TJobThread> m_jobThread;
};

// Raises the open-file limit to the hard limit: a cycle opens a socket per job.
void RaiseOpenFileLimit();
