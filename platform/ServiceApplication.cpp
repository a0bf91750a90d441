#include "platform/ServiceApplication.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/ServiceManager.h"
#include "platform/ServiceStateFile.h"
#include "platform/SystemLog.h"

namespace platform {
namespace {

enum class Action { Run, Once, Install, Uninstall, Start, Stop, Status, Help, Version, Usage };

struct Switches {
    Action action = Action::Usage;
    bool silent = false;
    std::string user;  // -install: the account the built-in manager runs the service as
    std::string unknown;
};

// "-install", "/INSTALL", "--foreground"...: a leading '-' or '/' (or "--"), case ignored.
Switches ParseSwitches(int argc, char** argv) {
    Switches s;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.rfind("--", 0) == 0) word.erase(0, 2);
        else if (!word.empty() && (word[0] == '-' || word[0] == '/')) word.erase(0, 1);
        else { s.unknown = argv[i]; continue; }
        if (word.rfind("user=", 0) == 0 && word.size() > 5) {
            s.user = word.substr(5);
            continue;
        }
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
        if (word == "help" || word == "h" || word == "?") {
            s.action = Action::Help;
            return s;
        }
        if (word == "version") {
            s.action = Action::Version;
            return s;
        }
        if (word == "install") s.action = Action::Install;
        else if (word == "uninstall") s.action = Action::Uninstall;
        else if (word == "silent") s.silent = true;
        else if (word == "foreground") s.action = Action::Run;
        else if (word == "once") s.action = Action::Once;
        else if (word == "start") s.action = Action::Start;
        else if (word == "stop") s.action = Action::Stop;
        else if (word == "status") s.action = Action::Status;
        else s.unknown = argv[i];
    }
    return s;
}

// Reports the service's own state to the built-in manager, when it started us.
class StateReporter {
public:
    StateReporter() {
        if (const char* f = std::getenv(kStateFileVariable); f != nullptr && *f != '\0') m_file = f;
    }
    void Report(ServiceState state, std::uint32_t waitHint) {
        if (!m_file) return;
        try {
            UpdateState(*m_file, [&](std::optional<ServiceStatus>& s) {
                // A stop asked for while we were still starting (the manager only
                // writes its request to a process it may not signal) stays asked for.
                const bool stopAsked = s && s->State == ServiceState::StopPending && state != ServiceState::Stopped;
                s = ServiceStatus{stopAsked ? ServiceState::StopPending : state, 0, waitHint,
                                  state == ServiceState::Stopped ? 0 : ::getpid()};
            });
        } catch (const std::exception& e) {
            LogError(std::string("cannot report the service state: ") + e.what());
        }
    }

    // True when a manager asked for a stop through the state file: one that runs
    // as another account of the service's group may not signal the service.
    bool StopRequested() const {
        if (!m_file) return false;
        const auto state = ReadState(*m_file);
        return state && state->State == ServiceState::StopPending;
    }

private:
    std::optional<std::filesystem::path> m_file;
};

int Register(const Switches& s, const ServiceDescription& d) {
    auto manager = OpenServiceManager();
    try {
        if (s.action == Action::Install) {
            ServiceConfig config{d.Name, d.DisplayName, {SelfExecutable(), "--foreground"}, {}, d.AutoStart, d.WaitHint};
            config.User = s.user;
            // The service must find the same installation key as the one installing it.
            if (const char* registry = std::getenv("ORVANE_REGISTRY"); registry != nullptr && *registry != '\0')
                config.Environment.push_back(std::string("ORVANE_REGISTRY=") + registry);
            manager->Install(config);
            if (!s.silent) std::cout << "Service installed successfully (" << manager->Kind() << " manager)\n";
        } else {
            manager->Uninstall(d.Name);
            if (!s.silent) std::cout << "Service uninstalled successfully\n";
        }
    } catch (const std::exception& e) {
        std::cerr << d.Name << ": " << e.what() << '\n';
        LogError(e.what());
        return 1;
    }
    return 0;
}

int Run(RunMode mode, const ServiceDescription& d, const ServiceFactory& create) {
    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    StateReporter reporter;
    reporter.Report(ServiceState::StartPending, d.WaitHint);
    auto service = create(mode);
    bool started = false;
    try {
        service->ServiceStart(started);
    } catch (const std::exception& e) {
        const std::string message = "The " + d.Name + " service failed to start: " + e.what();
        // Once in the journal: under systemd stderr goes there too.
        LogError(message);
        if (!StderrIsJournal()) std::cerr << message << '\n';
        reporter.Report(ServiceState::Stopped, 0);
        return 1;
    }
    if (!started) {
        reporter.Report(ServiceState::Stopped, 0);
        return 1;
    }
    reporter.Report(ServiceState::Running, 0);

    if (mode == RunMode::Foreground) {
        // SIGTERM or SIGINT, or a stop request in the state file (looked at
        // every second while the built-in manager runs the service).
        const timespec poll{1, 0};
        while (::sigtimedwait(&stopSignals, nullptr, &poll) < 0 && !reporter.StopRequested()) {
        }
        reporter.Report(ServiceState::StopPending, d.WaitHint);
        bool stopped = false;
        service->ServiceStop(stopped);
    }
    service->WaitUntilFinished();
    service.reset();
    reporter.Report(ServiceState::Stopped, 0);
    return 0;
}

// -start, -stop, -status: what an administrator needs where no systemctl is at
// hand. Start and stop wait (bounded) for the state they asked for. Exit codes as
// an init script's: 0 running or done, 3 not running, 1 failure.
int Control(Action action, const ServiceDescription& d) {
    try {
        auto manager = OpenServiceManager();
        if (action == Action::Start || action == Action::Stop) {
            const bool start = action == Action::Start;
            const auto wanted = start ? ServiceState::Running : ServiceState::Stopped;
            if (manager->Query(d.Name).State != wanted) {
                if (start) manager->Start(d.Name);
                else manager->Stop(d.Name);
            }
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            auto state = manager->Query(d.Name).State;
            while (state != wanted && std::chrono::steady_clock::now() < limit) {
                if (start && state == ServiceState::Stopped) break;  // it started and ended again
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                state = manager->Query(d.Name).State;
            }
            std::cout << d.Name << ": " << ToString(state) << '\n';
            return state == wanted ? 0 : 1;
        }
        const auto status = manager->Query(d.Name);
        std::cout << d.Name << ": " << ToString(status.State);
        if (status.Pid > 0) std::cout << " (pid " << status.Pid << ")";
        std::cout << " (" << manager->Kind() << " manager)\n";
        return status.State == ServiceState::Running ? 0 : 3;
    } catch (const std::exception& e) {
        std::cerr << d.Name << ": " << e.what() << '\n';
        return action == Action::Status ? 4 : 1;
    }
}

std::string ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr || *argv[0] == '\0') return "orvanesvc";
    return std::filesystem::path(argv[0]).filename().string();
}

void Usage(const std::string& program, const ServiceDescription& d, std::ostream& out) {
    out << "usage: " << program << " --foreground | --once | -install [-silent] [--user=NAME] | -uninstall [-silent]\n"
        << "       " << program << " -start | -stop | -status | --help | --version\n"
        << "  --foreground run the service attached to the terminal until SIGTERM or SIGINT\n"
        << "  --once       start as the service would, run one check cycle and exit\n"
        << "  -install     register the service " << d.Name << " (\"" << d.DisplayName
        << "\") with the service manager\n"
        << "               (systemd where it runs, else the built-in manager); --user=NAME: the\n"
        << "               built-in manager, started by root, runs the service as NAME\n"
        << "  -uninstall   remove it again (-silent: no confirmation printed)\n"
        << "  -start, -stop, -status  start, stop or show the service through its manager\n"
        << "  --help       this text;  --version  the version of this build\n";
}

}  // namespace

int RunServiceApplication(int argc, char** argv, const ServiceDescription& d, const ServiceFactory& create) {
    const auto s = ParseSwitches(argc, argv);
    const auto program = ProgramName(argc, argv);
    if (s.action == Action::Help) {
        Usage(program, d, std::cout);
        return 0;
    }
    if (s.action == Action::Version) {
        std::cout << program << ' ' << d.Version << '\n';
        return 0;
    }
    if (!s.unknown.empty()) {
        std::cerr << program << ": unknown argument: " << s.unknown << '\n';
        Usage(program, d, std::cerr);
        return 2;
    }
    switch (s.action) {
        case Action::Install:
        case Action::Uninstall: return Register(s, d);
        case Action::Run: return Run(RunMode::Foreground, d, create);
        case Action::Once: return Run(RunMode::Once, d, create);
        case Action::Start:
        case Action::Stop:
        case Action::Status: return Control(s.action, d);
        case Action::Help:
        case Action::Version:
        case Action::Usage: break;
    }
    Usage(program, d, std::cerr);
    return 2;
}

}  // namespace platform
