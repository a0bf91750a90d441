#pragma once
// One start or stop request of the monitoring service, run in a thread of its
// own so that the tray stays responsive while the service changes state. The
// owner joins it (Join), which also cuts a pending wait short.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class ServiceControl;

class TServiceThread {
public:
    // `control` must outlive the thread.
    TServiceThread(std::shared_ptr<const ServiceControl> control, std::string serviceName);
    TServiceThread(const TServiceThread&) = delete;
    TServiceThread& operator=(const TServiceThread&) = delete;
    ~TServiceThread();

    std::string Action;  // "Start" or "Stop"
    // Called on the request's own thread once the request has ended.
    std::function<void()> OnFinished;

    void Start();            // runs Execute in the thread
    bool Finished() const { return m_finished.load(); }
    bool Result() const { return m_result.load(); }  // whether the wanted state was reached
    void Join(bool cancelWait);

private:
    void Execute(std::stop_token stop);
    std::shared_ptr<const ServiceControl> m_control;
    std::string m_serviceName;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_result{false};
    std::jthread m_thread;
};
