#pragma once
// Pieces of the alerting tests: a clock the test advances, a TCP port that is
// closed or open at the test's word, the alert program's markers, and the
// subjects of the mails a real SMTP server received.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "service/AlertClock.h"
#include "store/TOptionInfo.h"
#include "tests/alerting/SmtpTestServer.h"

class FakeAlertClock final : public AlertClock {
public:
    explicit FakeAlertClock(std::chrono::system_clock::time_point start) : m_now(start.time_since_epoch().count()) {}
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(m_now.load()));
    }
    // Returns at once; the hook (if any) runs instead of the pause.
    void Sleep(std::chrono::milliseconds pause) override;
    void Advance(std::chrono::seconds by) { m_now += std::chrono::system_clock::duration(by).count(); }
    void OnSleep(std::function<void()> hook);
    int Sleeps() const { return m_sleeps.load(); }

private:
    std::atomic<std::chrono::system_clock::rep> m_now;
    std::mutex m_mutex;
    std::function<void()> m_hook;
    std::atomic<int> m_sleeps{0};
};

// A port on 127.0.0.1 held by this object: bound but not listening it refuses
// connections (the TCP check fails); after Open() it accepts them.
class TogglePort {
public:
    TogglePort();
    ~TogglePort();
    TogglePort(const TogglePort&) = delete;
    TogglePort& operator=(const TogglePort&) = delete;
    int Port() const { return m_port; }
    void Open();

private:
    int m_fd = -1;
    int m_port = 0;
};

// A shell script as the alert program: every run leaves one file in the
// folder with its environment's ORVANE_ variables, one per line.
class ProgramMarkers {
public:
    explicit ProgramMarkers(const std::filesystem::path& folder);
    std::string CommandLine() const;
    // The runs so far, each as NAME=VALUE lines, once `count` have come (or
    // 10 s have passed), and after a short look for any more.
    std::vector<std::map<std::string, std::string>> WaitFor(std::size_t count) const;

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_script;
};

// The Subject header of each received mail, in the order received.
std::vector<std::string> Subjects(const SmtpTestServer& server);

// Points the options' alert mail at `server`: the sender and the one recipient
// every alerting test uses.
void MailTo(TOptionInfo& options, const SmtpTestServer& server);
