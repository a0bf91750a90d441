/*
 * Wraps a ServiceManager factory: each call opens a fresh manager through OpenManager, which turns
 * a null manager into a ServiceError. Queries fold every exception into state 0, and start and
 * stop requests fold them into false, so callers never see a throw. After a start or stop, Wait
 * polls the status, pausing between queries by the service's wait hint.
 */
#include "console/tray/ServiceControl.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

ServiceControl::ServiceControl(ManagerFactory factory) : m_factory(std::move(factory)) {
    if (!m_factory) m_factory = [] { return platform::OpenServiceManager(); };
}

std::unique_ptr<platform::ServiceManager> ServiceControl::OpenManager() const {
    auto manager = m_factory();
    if (!manager) throw platform::ServiceError("no service manager");
    return manager;
}

std::uint32_t ServiceControl::QueryServiceState(const std::string& name) const {
    try {
        return static_cast<std::uint32_t>(OpenManager()->Query(name).State);
    } catch (const std::exception&) {
        return 0;
    }
}

bool ServiceControl::IsServiceRunning(const std::string& name) const {
    return QueryServiceState(name) == static_cast<std::uint32_t>(platform::ServiceState::Running);
}

bool ServiceControl::StartServiceAndWait(const std::string& name, std::stop_token stop) const {
    try {
        auto manager = OpenManager();
        manager->Start(name);
        return Wait(*manager, name, platform::ServiceState::Running, stop);
    } catch (const std::exception&) {
        return false;
    }
}

bool ServiceControl::StopServiceAndWait(const std::string& name, std::stop_token stop) const {
    try {
        auto manager = OpenManager();
        manager->Stop(name);
        return Wait(*manager, name, platform::ServiceState::Stopped, stop);
    } catch (const std::exception&) {
        return false;
    }
}

bool ServiceControl::Wait(platform::ServiceManager& manager, const std::string& name,
                          platform::ServiceState wanted, std::stop_token stop) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kMaxWait;
    platform::ServiceStatus status = manager.Query(name);
    std::mutex mutex;
    std::condition_variable_any wake;
    while (status.State != wanted) {
        const std::uint32_t checkPoint = status.CheckPoint;
        // The clamp bounds the hint: a hint of 2000 ms gives a 250 ms pause, and a hint of 5 ms
        // gives 20 ms.
        const auto pause = std::clamp<std::chrono::milliseconds>(std::chrono::milliseconds(status.WaitHint),
                                                                 kMinPause, kMaxPause);
        {
            // The predicate never holds, so the wait lasts the whole pause unless a stop is
            // requested; stop_requested tells the two cases apart.
            std::unique_lock lock(mutex);
            // Returns early only when a stop is requested.
            if (wake.wait_for(lock, stop, pause, [] { return false; }) || stop.stop_requested()) return false;
        }
        if (Clock::now() >= deadline) return false;
        try {
            status = manager.Query(name);
        } catch (const std::exception&) {
            return false;
        }
        // A check point lower than before the pause ends the wait, and the result is then whatever
        // state that query reported.
        if (status.CheckPoint < checkPoint) break;
    }
    return status.State == wanted;
}
