/*
 * Runs one jthread that sleeps until Request sets the flag, then queries the state and passes it
 * to the callback. The destructor stops and joins it, and a stop seen after a query drops that
 * answer.
 */
#include "console/tray/ServiceStateWatcher.h"

#include "console/tray/ServiceControl.h"

ServiceStateWatcher::ServiceStateWatcher(std::shared_ptr<const ServiceControl> control, std::string serviceName,
                                         std::function<void(std::uint32_t)> onState)
    : m_control(std::move(control)),
      m_serviceName(std::move(serviceName)),
      m_onState(std::move(onState)),
      m_thread([this](std::stop_token stop) { Run(stop); }) {}

ServiceStateWatcher::~ServiceStateWatcher() {
    m_thread.request_stop();
    m_thread.join();
}

void ServiceStateWatcher::Request() {
    {
        std::lock_guard lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_one();
}

void ServiceStateWatcher::Run(std::stop_token stop) {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [this] { return m_requested; })) return;  // stop requested
            // Cleared before the query, so a Request made during it sets the flag again and yields
            // exactly one further query.
            m_requested = false;
        }
        const std::uint32_t state = m_control->QueryServiceState(m_serviceName);
        if (stop.stop_requested()) return;
        if (m_onState) m_onState(state);
    }
}
