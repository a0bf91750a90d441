#pragma once
// Querying, starting and stopping the monitoring service by name through the
// platform's service manager. Every operation opens its own manager, so the
// object may be used from several request threads at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "platform/ServiceManager.h"

inline constexpr const char* kServiceName = "KestraneOrvane";

class ServiceControl {
public:
    using ManagerFactory = std::function<std::unique_ptr<platform::ServiceManager>()>;

    // The factory is platform::OpenServiceManager unless a test gives another.
    explicit ServiceControl(ManagerFactory factory = {});

    // Opens the manager; throws what the platform throws when it cannot be opened.
    std::unique_ptr<platform::ServiceManager> OpenManager() const;

    // The state as numbered by ServiceState, 0 when the manager, the service or
    // the query fails.
    std::uint32_t QueryServiceState(const std::string& name) const;
    bool IsServiceRunning(const std::string& name) const;
    // Request a start (stop) and wait until the service is running (stopped), the
    // progress goes backwards, a query fails, `stop` is requested or kMaxWait has
    // passed. True when the last known state is the wanted one.
    bool StartServiceAndWait(const std::string& name, std::stop_token stop = {}) const;
    bool StopServiceAndWait(const std::string& name, std::stop_token stop = {}) const;

    // The pause between two queries while a change is pending: the wait hint the
    // service gives, but at least kMinPause and at most kMaxPause.
    static constexpr std::chrono::milliseconds kMinPause{20};
    static constexpr std::chrono::milliseconds kMaxPause{250};
    static constexpr std::chrono::seconds kMaxWait{60};

private:
    bool Wait(platform::ServiceManager& manager, const std::string& name, platform::ServiceState wanted,
              std::stop_token stop) const;
    ManagerFactory m_factory;
};
