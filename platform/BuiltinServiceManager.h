#pragma once
// Service manager for machines without systemd: a registration is a file in a
// folder only root writes, the state of a service a file in a folder its group
// shares, and a started service runs as a detached process that reports its own
// state there.
#include <filesystem>

#include "platform/ServiceManager.h"

namespace platform {

class BuiltinServiceManager final : public ServiceManager {
public:
    BuiltinServiceManager(std::filesystem::path registrationDir, std::filesystem::path stateDir);
    std::string Kind() const override { return "built-in"; }
    bool IsInstalled(const std::string& name) override;
    void Install(const ServiceConfig& config) override;
    void Uninstall(const std::string& name) override;
    ServiceStatus Query(const std::string& name) override;
    void Start(const std::string& name) override;
    void Stop(const std::string& name) override;

private:
    ServiceConfig Registration(const std::string& name);
    std::filesystem::path m_registrationDir;
    std::filesystem::path m_dir;  // states, their lock and the log
};

}  // namespace platform
