/*
 * Installs, removes, starts, stops and queries systemd services by writing unit files into one
 * directory and running systemctl. Install has two paths. When a package directory holds the unit
 * and the unit directory holds no file of that name, it only reloads and enables. Otherwise it
 * writes a generated unit and then reloads. Systemctl throws ServiceError with the command and its
 * output on a non-zero exit, while Uninstall runs its disable step without that check.
 */
#include "platform/SystemdServiceManager.h"

#include <fstream>
#include <map>
#include <sstream>

#include "platform/Process.h"

namespace platform {
namespace {

// Quotes one word of ExecStart= or Environment= the way systemd unquotes it.
std::string Quote(const std::string& word) {
    // Example: a%b"c becomes "a%%b\"c": quotes and backslashes get a backslash before them, and %
    // is doubled.
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';  // systemd expands % specifiers
        out += c;
    }
    return out + "\"";
}

void Systemctl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"systemctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = RunCommand(argv);
    if (r.ExitCode != 0) {
        std::string command;
        // The command line is rebuilt with single spaces only for the error message.
        for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
        throw ServiceError(command + " failed: " + r.Output);
    }
}

}  // namespace

std::string SystemdUnitText(const ServiceConfig& c) {
    std::string exec;
    // Each word of Command is quoted on its own, so a word with blanks stays one argument.
    for (const auto& word : c.Command) exec += (exec.empty() ? "" : " ") + Quote(word);
    std::string text = "[Unit]\nDescription=" + c.DisplayName + "\nAfter=network-online.target\nWants=network-online.target\n\n";
    text += "[Service]\nType=simple\nExecStart=" + exec + "\n";
    for (const auto& env : c.Environment) text += "Environment=" + Quote(env) + "\n";
    if (!c.User.empty()) text += "User=" + c.User + "\n";
    // WaitHint is rounded up to whole seconds: 1500 gives 2, 1000 gives 1.
    text += "TimeoutStartSec=" + std::to_string((c.WaitHint + 999) / 1000) + "\n";
    // A stop ends the service's main process only: alert programs it started
    // (double-forked, in sessions of their own) run on to their end.
    text += "KillMode=process\nRestart=on-failure\nRestartSec=5s\n";
    // Sandboxing that fits wherever the installation lies: the system's own files
    // read-only, no kernel or device access, no new privileges.
    text += "NoNewPrivileges=yes\nProtectSystem=full\nPrivateTmp=yes\nPrivateDevices=yes\n"
            "ProtectKernelTunables=yes\nProtectKernelModules=yes\nProtectKernelLogs=yes\n"
            "ProtectControlGroups=yes\nProtectClock=yes\nProtectHostname=yes\nRestrictNamespaces=yes\n"
            "RestrictRealtime=yes\nRestrictSUIDSGID=yes\nLockPersonality=yes\n"
            "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK\nSystemCallArchitectures=native\n";
    text += "\n[Install]\nWantedBy=multi-user.target\n";
    return text;
}

SystemdServiceManager::SystemdServiceManager(std::filesystem::path unitDir, std::vector<std::filesystem::path> packageDirs)
    : m_unitDir(std::move(unitDir)), m_packageDirs(std::move(packageDirs)) {}

std::filesystem::path SystemdServiceManager::UnitFile(const std::string& name) const {
    return m_unitDir / (name + ".service");
}

std::optional<std::filesystem::path> SystemdServiceManager::PackagedUnitFile(const std::string& name) const {
    for (const auto& dir : m_packageDirs) {
        const auto file = dir / (name + ".service");
        if (std::filesystem::exists(file)) return file;
    }
    return std::nullopt;
}

bool SystemdServiceManager::IsInstalled(const std::string& name) {
    return std::filesystem::exists(UnitFile(name)) || PackagedUnitFile(name).has_value();
}

void SystemdServiceManager::Install(const ServiceConfig& config) {
    // A unit file already in the unit directory, for example one written by an earlier Install,
    // sends this call down the writing path again, so that file is overwritten.
    if (PackagedUnitFile(config.Name) && !std::filesystem::exists(UnitFile(config.Name))) {
        // The package's unit (its own user and sandbox) is the service: enable it.
        Systemctl({"daemon-reload"});
        if (config.AutoStart) Systemctl({"enable", config.Name + ".service"});
        return;
    }
    {
        // The stream closes at the end of this block, before daemon-reload reads the file; a file
        // that cannot be opened fails the flush and throws.
        std::ofstream out(UnitFile(config.Name), std::ios::trunc);
        out << SystemdUnitText(config);
        if (!out.flush()) throw ServiceError("cannot write " + UnitFile(config.Name).string());
    }
    Systemctl({"daemon-reload"});
    // Without AutoStart the unit is only loaded, and an earlier enable is left as it was.
    if (config.AutoStart) Systemctl({"enable", config.Name + ".service"});
}

void SystemdServiceManager::Uninstall(const std::string& name) {
    if (!IsInstalled(name)) throw ServiceError("The specified service does not exist as an installed service: " + name);
    // Run without the exit check, so a unit that is not enabled or not running does not stop the
    // removal.
    RunCommand({"systemctl", "disable", "--now", name + ".service"});
    std::filesystem::remove(UnitFile(name));  // a packaged unit stays until its package goes
    Systemctl({"daemon-reload"});
}

ServiceStatus SystemdServiceManager::Query(const std::string& name) {
    if (!IsInstalled(name)) throw ServiceError("The specified service does not exist as an installed service: " + name);
    const auto r = RunCommand({"systemctl", "show", "-p", "ActiveState", "-p", "MainPID", name + ".service"});
    std::map<std::string, std::string> values;
    std::istringstream in(r.Output);
    // systemctl show prints one Key=Value line per property; a missing key reads as an empty value
    // below, which maps to Stopped.
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    ServiceStatus s;
    const auto& active = values["ActiveState"];
    if (active == "active" || active == "reloading") s.State = ServiceState::Running;
    else if (active == "activating") s.State = ServiceState::StartPending;
    else if (active == "deactivating") s.State = ServiceState::StopPending;
    else s.State = ServiceState::Stopped;
    // An empty or unparsable MainPID gives 0.
    try { s.Pid = static_cast<pid_t>(std::stol(values["MainPID"])); } catch (...) { s.Pid = 0; }
    if (s.State == ServiceState::StartPending || s.State == ServiceState::StopPending) {
        // Pending states get a checkpoint of 1 and a wait hint of 5000; other states leave both as
        // ServiceStatus initialises them.
        s.CheckPoint = 1;
        s.WaitHint = 5000;
    }
    return s;
}

// --no-block returns once the job is queued, so a caller sees the progress through Query as
// StartPending or StopPending.
void SystemdServiceManager::Start(const std::string& name) { Systemctl({"start", "--no-block", name + ".service"}); }

void SystemdServiceManager::Stop(const std::string& name) { Systemctl({"stop", "--no-block", name + ".service"}); }

}  // namespace platform
