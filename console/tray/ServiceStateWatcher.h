#pragma once
// Asks the service manager for the service's state off the GUI thread: a query
// may wait on systemctl. One worker thread; Request() wakes it, and each answer
// goes to OnState on that worker thread. Requests made while a query runs are
// folded into one more query. The destructor joins the worker.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ServiceControl;

class ServiceStateWatcher {
public:
    // `control` outlives nothing here: the watcher shares it.
    ServiceStateWatcher(std::shared_ptr<const ServiceControl> control, std::string serviceName,
                        std::function<void(std::uint32_t)> onState);
    ServiceStateWatcher(const ServiceStateWatcher&) = delete;
    ServiceStateWatcher& operator=(const ServiceStateWatcher&) = delete;
    ~ServiceStateWatcher();

    void Request();

private:
    void Run(std::stop_token stop);

    std::shared_ptr<const ServiceControl> m_control;
    std::string m_serviceName;
    std::function<void(std::uint32_t)> m_onState;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_requested = false;
    std::jthread m_thread;  // last: it starts after everything it uses
};
