#pragma once
// Service manager on machines where systemd runs: a unit file per service, and
// systemctl for enabling, starting, stopping and querying it. A unit that a
// package installed is the service as it is; "-install" then only enables it.
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/ServiceManager.h"

namespace platform {

class SystemdServiceManager final : public ServiceManager {
public:
    explicit SystemdServiceManager(std::filesystem::path unitDir = "/etc/systemd/system",
                                   std::vector<std::filesystem::path> packageDirs = {"/lib/systemd/system",
                                                                                     "/usr/lib/systemd/system"});
    std::string Kind() const override { return "systemd"; }
    bool IsInstalled(const std::string& name) override;
    void Install(const ServiceConfig& config) override;
    void Uninstall(const std::string& name) override;
    ServiceStatus Query(const std::string& name) override;
    void Start(const std::string& name) override;
    void Stop(const std::string& name) override;

private:
    std::filesystem::path UnitFile(const std::string& name) const;
    std::optional<std::filesystem::path> PackagedUnitFile(const std::string& name) const;
    std::filesystem::path m_unitDir;
    std::vector<std::filesystem::path> m_packageDirs;
};

// The unit file text for a service.
std::string SystemdUnitText(const ServiceConfig& config);

}  // namespace platform
