/*
 * Names service states for output and picks the service manager for this machine: systemd when its
 * runtime folder exists, else the built-in manager over its two folders.
 */
#include "platform/ServiceManager.h"

#include <cstdlib>
#include <filesystem>

#include "platform/BuiltinServiceManager.h"
#include "platform/ServiceStateFile.h"
#include "platform/SystemdServiceManager.h"

namespace platform {

const char* ToString(ServiceState state) {
    switch (state) {
        case ServiceState::Stopped: return "stopped";
        case ServiceState::StartPending: return "start pending";
        case ServiceState::StopPending: return "stop pending";
        case ServiceState::Running: return "running";
        case ServiceState::ContinuePending: return "continue pending";
        case ServiceState::PausePending: return "pause pending";
        case ServiceState::Paused: return "paused";
    }
    // Reached only for a value outside the seven enumerators.
    return "unknown";
}

std::unique_ptr<ServiceManager> OpenServiceManager() {
    // An explicit folder always selects the built-in manager, so tests and demos
    // never touch the machine's systemd.
    const char* dir = std::getenv("ORVANE_SERVICE_DIR");
    const bool explicitDir = dir != nullptr && *dir != '\0';
    // Only ORVANE_SERVICE_DIR forces the built-in manager. Setting ORVANE_SERVICE_REGISTRATIONS
    // alone still lets systemd be chosen.
    if (!explicitDir && std::filesystem::exists("/run/systemd/system"))
        return std::make_unique<SystemdServiceManager>();
    return std::make_unique<BuiltinServiceManager>(BuiltinRegistrationDir(), BuiltinServiceDir());
}

}  // namespace platform
