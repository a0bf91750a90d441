#pragma once
// Registering, starting, stopping and querying a background service by name.
// Abstract because two managers exist: systemd where it runs, and a small
// built-in manager (state kept in a folder) everywhere else.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The states a service passes through, numbered as the service-control world
// numbers them.
enum class ServiceState : std::uint32_t {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

const char* ToString(ServiceState state);

struct ServiceStatus {
    ServiceState State = ServiceState::Stopped;
    std::uint32_t CheckPoint = 0;   // grows while a pending state makes progress
    std::uint32_t WaitHint = 0;     // milliseconds the pending state is expected to last
    pid_t Pid = 0;                  // 0 when no process runs
};

struct ServiceConfig {
    std::string Name;                      // e.g. KestraneOrvane
    std::string DisplayName;               // e.g. Orvane
    std::vector<std::string> Command;      // program and arguments run in the foreground
    std::vector<std::string> Environment;  // NAME=VALUE entries the service runs with
    bool AutoStart = true;
    std::uint32_t WaitHint = 5000;         // ms, reported while start or stop is pending
    std::string User{};                    // account to run as; empty: the installer's own
};

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    virtual std::string Kind() const = 0;  // "systemd" or "built-in"
    virtual bool IsInstalled(const std::string& name) = 0;
    // Registers (or re-registers) the service; with AutoStart it starts at boot.
    virtual void Install(const ServiceConfig& config) = 0;
    virtual void Uninstall(const std::string& name) = 0;
    // Throws ServiceError when the service is not installed.
    virtual ServiceStatus Query(const std::string& name) = 0;
    // Requests a start or a stop and returns at once; Query follows the progress.
    virtual void Start(const std::string& name) = 0;
    virtual void Stop(const std::string& name) = 0;
};

// systemd when /run/systemd/system exists, else the built-in manager (its
// folders: BuiltinRegistrationDir and BuiltinServiceDir).
std::unique_ptr<ServiceManager> OpenServiceManager();

}  // namespace platform
