#pragma once
// The program body of a service: registers or removes it with the service
// manager ("-install", "-uninstall", "-silent"), or runs it attached to the
// terminal ("--foreground", what the service manager starts) until SIGTERM or
// SIGINT, or for exactly one round of work ("--once"); starts, stops and shows it
// through its manager ("-start", "-stop", "-status").
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class RunMode { Foreground, Once };

// What the service framework drives. ServiceStart may throw: the start then
// fails, the message goes to the system log and the process exits non-zero.
class ServiceObject {
public:
    virtual ~ServiceObject() = default;
    virtual void ServiceStart(bool& started) = 0;
    virtual void ServiceStop(bool& stopped) = 0;
    // Returns once the service's work has ended: after a stop request, or in
    // RunMode::Once after its single round.
    virtual void WaitUntilFinished() = 0;
};

struct ServiceDescription {
    std::string Name;
    std::string DisplayName;
    std::uint32_t WaitHint = 5000;
    bool AutoStart = true;
    std::string Version{};  // printed by --version
};

using ServiceFactory = std::function<std::unique_ptr<ServiceObject>(RunMode)>;

// Returns the process's exit status.
int RunServiceApplication(int argc, char** argv, const ServiceDescription& description, const ServiceFactory& create);

}  // namespace platform
