#include "platform/BuiltinServiceManager.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/ServiceStateFile.h"

namespace platform {
namespace {

bool Pending(ServiceState s) {
    return s == ServiceState::StartPending || s == ServiceState::StopPending ||
           s == ServiceState::ContinuePending || s == ServiceState::PausePending;
}

// The command that runs the service. A registration with a user of its own, started
// by root, runs as that user through setpriv: its groups, no other capability
// than CAP_NET_RAW (raw ICMP where ping sockets are not allowed), kept across the
// change of user as an ambient capability. Started by anybody else it runs as the
// starter, who cannot change user.
std::vector<std::string> ServiceCommand(const ServiceConfig& config) {
    if (config.User.empty() || ::geteuid() != 0) return config.Command;
    passwd entry{};
    passwd* account = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(config.User.c_str(), &entry, buffer.data(), buffer.size(), &account) != 0 || account == nullptr)
        throw ServiceError("The service account " + config.User + " does not exist.");
    if (account->pw_uid == 0) return config.Command;
    std::vector<std::string> command{"setpriv",
                                     "--reuid=" + std::to_string(account->pw_uid),
                                     "--regid=" + std::to_string(account->pw_gid),
                                     "--init-groups",
                                     "--inh-caps=-all,+net_raw",
                                     "--ambient-caps=-all,+net_raw",
                                     "--bounding-set=-all,+net_raw",
                                     "--"};
    command.insert(command.end(), config.Command.begin(), config.Command.end());
    return command;
}

}  // namespace

BuiltinServiceManager::BuiltinServiceManager(std::filesystem::path dir) : m_dir(std::move(dir)) {}

bool BuiltinServiceManager::IsInstalled(const std::string& name) {
    return std::filesystem::exists(RegistrationFile(m_dir, name));
}

ServiceConfig BuiltinServiceManager::Registration(const std::string& name) {
    auto config = ReadRegistration(RegistrationFile(m_dir, name));
    if (!config) throw ServiceError("The specified service does not exist as an installed service: " + name);
    return *config;
}

void BuiltinServiceManager::Install(const ServiceConfig& config) {
    if (config.Name.empty() || config.Command.empty()) throw ServiceError("a service needs a name and a command");
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (ec) throw ServiceError("cannot create " + m_dir.string() + ": " + ec.message());
    WriteRegistration(RegistrationFile(m_dir, config.Name), config);
    UpdateState(StateFile(m_dir, config.Name), [](std::optional<ServiceStatus>& s) {
        if (!s) s = ServiceStatus{};
    });
}

void BuiltinServiceManager::Uninstall(const std::string& name) {
    Registration(name);
    const auto status = Query(name);
    if (status.State != ServiceState::Stopped)
        throw ServiceError("The service " + name + " is running; stop it before removing it.");
    std::filesystem::remove(RegistrationFile(m_dir, name));
    std::filesystem::remove(StateFile(m_dir, name));
    std::filesystem::remove(StateFile(m_dir, name).string() + ".lock");
}

ServiceStatus BuiltinServiceManager::Query(const std::string& name) {
    const auto config = Registration(name);
    const auto file = StateFile(m_dir, name);
    auto status = ReadState(file).value_or(ServiceStatus{});
    if (status.State != ServiceState::Stopped && !ProcessAlive(status.Pid)) {
        // A start whose process has not reported its pid yet is still pending;
        // anything else whose process is gone has stopped (it may have crashed).
        if (!(status.State == ServiceState::StartPending && status.Pid == 0)) return ServiceStatus{};
    }
    if (Pending(status.State)) {
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(file, ec);
        if (!ec) {
            const auto age = std::chrono::file_clock::now() - written;
            status.CheckPoint = 1 + static_cast<std::uint32_t>(
                                        std::chrono::duration_cast<std::chrono::milliseconds>(age).count() / 250);
        }
        if (status.WaitHint == 0) status.WaitHint = config.WaitHint;
    }
    return status;
}

void BuiltinServiceManager::Start(const std::string& name) {
    const auto config = Registration(name);
    const auto file = StateFile(m_dir, name);
    if (Query(name).State != ServiceState::Stopped)
        throw ServiceError("An instance of the service " + name + " is already running.");
    UpdateState(file, [&](std::optional<ServiceStatus>& s) {
        s = ServiceStatus{ServiceState::StartPending, 0, config.WaitHint, 0};
    });
    auto environment = config.Environment;
    environment.push_back(std::string(kStateFileVariable) + "=" + file.string());
    pid_t pid = 0;
    try {
        pid = SpawnDetached(ServiceCommand(config), environment, LogFile(m_dir, name).string());
    } catch (const std::exception& e) {
        UpdateState(file, [](std::optional<ServiceStatus>& s) { s = ServiceStatus{}; });
        throw ServiceError("The service " + name + " did not start: " + e.what());
    }
    UpdateState(file, [pid](std::optional<ServiceStatus>& s) {
        // The service may already have reported a newer state; only fill in the pid.
        if (s && s->State == ServiceState::StartPending && s->Pid == 0) s->Pid = pid;
    });
}

void BuiltinServiceManager::Stop(const std::string& name) {
    const auto config = Registration(name);
    const auto status = Query(name);
    if (status.State == ServiceState::Stopped) throw ServiceError("The service " + name + " has not been started.");
    UpdateState(StateFile(m_dir, name), [&](std::optional<ServiceStatus>& s) {
        if (s && s->State != ServiceState::Stopped) {
            s->State = ServiceState::StopPending;
            s->WaitHint = config.WaitHint;
        }
    });
    // A service running as another account (root started it as its own user)
    // refuses our signal; it sees the stop request in its state file instead.
    if (status.Pid > 0) ::kill(status.Pid, SIGTERM);
}

}  // namespace platform
