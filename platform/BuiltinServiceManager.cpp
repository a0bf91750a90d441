#include "platform/BuiltinServiceManager.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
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

// The account a registration names, nullopt when it names none.
std::optional<passwd> Account(const ServiceConfig& config, std::vector<char>& buffer) {
    if (config.User.empty()) return std::nullopt;
    passwd entry{};
    passwd* account = nullptr;
    buffer.assign(16384, '\0');
    if (::getpwnam_r(config.User.c_str(), &entry, buffer.data(), buffer.size(), &account) != 0 || account == nullptr)
        throw ServiceError("The service account " + config.User + " does not exist.");
    return *account;
}

// The command that runs the service. A registration with a user of its own, started
// by root, runs as that user through setpriv: its groups, no other capability
// than CAP_NET_RAW (raw ICMP where ping sockets are not allowed), kept across the
// change of user as an ambient capability. Started by anybody else it runs as the
// starter, who cannot change user.
std::vector<std::string> ServiceCommand(const ServiceConfig& config) {
    if (config.User.empty() || ::geteuid() != 0) return config.Command;
    std::vector<char> buffer;
    const auto account = Account(config, buffer);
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

// The user a service we start runs as: the registration's when root starts it,
// else the starter.
uid_t ServiceUser(const ServiceConfig& config) {
    if (::geteuid() != 0) return ::geteuid();
    std::vector<char> buffer;
    const auto account = Account(config, buffer);
    return account ? account->pw_uid : 0;
}

// Registrations used to sit beside the states, in the folder the group writes.
ServiceError Unregistered(const std::filesystem::path& registrationDir, const std::filesystem::path& stateDir,
                          const std::string& name) {
    std::error_code ec;
    if (!std::filesystem::equivalent(registrationDir, stateDir, ec) &&
        std::filesystem::exists(RegistrationFile(stateDir, name), ec))
        return ServiceError("The service " + name + " is registered in " + stateDir.string() +
                            ", a folder its group may write, and that registration is no longer used. Register it "
                            "again as root: orvanesvc -install (with --user=NAME if it ran as NAME); the "
                            "registration then goes to " + registrationDir.string() + ".");
    return ServiceError("The specified service does not exist as an installed service: " + name);
}

}  // namespace

BuiltinServiceManager::BuiltinServiceManager(std::filesystem::path registrationDir, std::filesystem::path stateDir)
    : m_registrationDir(std::move(registrationDir)), m_dir(std::move(stateDir)) {}

bool BuiltinServiceManager::IsInstalled(const std::string& name) {
    return std::filesystem::exists(RegistrationFile(m_registrationDir, name));
}

ServiceConfig BuiltinServiceManager::Registration(const std::string& name) {
    auto config = ReadRegistration(RegistrationFile(m_registrationDir, name));
    if (!config) throw Unregistered(m_registrationDir, m_dir, name);
    if (config->Command.empty()) throw ServiceError("The registration of " + name + " names no program.");
    return *config;
}

void BuiltinServiceManager::Install(const ServiceConfig& config) {
    if (config.Name.empty() || config.Command.empty()) throw ServiceError("a service needs a name and a command");
    std::error_code ec;
    // Everybody reads the registrations (a console user starts the service), only
    // their owner writes them, whatever the installer's umask.
    if (std::filesystem::create_directories(m_registrationDir, ec) && !ec)
        ::chmod(m_registrationDir.c_str(), 0755);
    if (ec) throw ServiceError("cannot create " + m_registrationDir.string() + ": " + ec.message());
    std::filesystem::create_directories(m_dir, ec);
    if (ec) throw ServiceError("cannot create " + m_dir.string() + ": " + ec.message());
    WriteRegistration(RegistrationFile(m_registrationDir, config.Name), config);
    // Read back as a start will read it: a folder that others may write is
    // refused now, while the administrator is at hand.
    Registration(config.Name);
    if (!std::filesystem::equivalent(m_registrationDir, m_dir, ec))
        std::filesystem::remove(RegistrationFile(m_dir, config.Name), ec);
    UpdateState(StateFile(m_dir, config.Name), [](std::optional<ServiceStatus>& s) {
        if (!s) s = ServiceStatus{};
    });
}

void BuiltinServiceManager::Uninstall(const std::string& name) {
    Registration(name);
    const auto status = Query(name);
    if (status.State != ServiceState::Stopped)
        throw ServiceError("The service " + name + " is running; stop it before removing it.");
    std::filesystem::remove(RegistrationFile(m_registrationDir, name));
    std::error_code ec;
    // The registrations' own folder goes with its last registration.
    if (!std::filesystem::equivalent(m_registrationDir, m_dir, ec) && !ec &&
        std::filesystem::is_empty(m_registrationDir, ec))
        std::filesystem::remove(m_registrationDir, ec);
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
    // A pid that the group wrote into the state may be anybody's: one that runs
    // another program is not a running service. (While a start or stop is
    // pending it may still be setpriv; a pid we may not look at is taken as it is.)
    if (status.State != ServiceState::Stopped && !Pending(status.State) &&
        ProcessRunsProgram(status.Pid, config.Command.front()) == false)
        return ServiceStatus{};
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
    // The pid comes from a file the group writes: it is signalled only when it is
    // the registered program run by the account we would have started it as.
    // Otherwise (a service that a console user started, one not yet past
    // setpriv, or a planted pid) the stop request in the state file is all: the
    // service looks at it every second.
    TerminateIfRunsProgramAs(status.Pid, config.Command.front(), ServiceUser(config));
}

}  // namespace platform
