#include "platform/ServiceApplication.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <vector>

#include "platform/Process.h"
#include "platform/ServiceManager.h"
#include "platform/ServiceStateFile.h"
#include "platform/SystemLog.h"

namespace platform {
namespace {

enum class Action { Run, Once, Install, Uninstall, Usage };

struct Switches {
    Action action = Action::Usage;
    bool silent = false;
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
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
        if (word == "install") s.action = Action::Install;
        else if (word == "uninstall") s.action = Action::Uninstall;
        else if (word == "silent") s.silent = true;
        else if (word == "foreground") s.action = Action::Run;
        else if (word == "once") s.action = Action::Once;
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
                s = ServiceStatus{state, 0, waitHint, state == ServiceState::Stopped ? 0 : ::getpid()};
            });
        } catch (const std::exception& e) {
            LogError(std::string("cannot report the service state: ") + e.what());
        }
    }

private:
    std::optional<std::filesystem::path> m_file;
};

int Register(const Switches& s, const ServiceDescription& d) {
    auto manager = OpenServiceManager();
    try {
        if (s.action == Action::Install) {
            ServiceConfig config{d.Name, d.DisplayName, {SelfExecutable(), "--foreground"}, {}, d.AutoStart, d.WaitHint};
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
        LogError(message);
        std::cerr << message << '\n';
        reporter.Report(ServiceState::Stopped, 0);
        return 1;
    }
    if (!started) {
        reporter.Report(ServiceState::Stopped, 0);
        return 1;
    }
    reporter.Report(ServiceState::Running, 0);

    if (mode == RunMode::Foreground) {
        int signal = 0;
        while (sigwait(&stopSignals, &signal) != 0) {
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

void Usage(const ServiceDescription& d, std::ostream& out) {
    out << "usage: " << d.Name << " [-install | -uninstall] [-silent] | --foreground | --once\n"
        << "  -install     register the service \"" << d.DisplayName << "\" with the service manager\n"
        << "  -uninstall   remove it again (-silent: no confirmation printed)\n"
        << "  --foreground run the service attached to the terminal until SIGTERM or SIGINT\n"
        << "  --once       start as the service would, run one check cycle and exit\n";
}

}  // namespace

int RunServiceApplication(int argc, char** argv, const ServiceDescription& d, const ServiceFactory& create) {
    const auto s = ParseSwitches(argc, argv);
    if (!s.unknown.empty()) {
        std::cerr << "unknown argument: " << s.unknown << '\n';
        Usage(d, std::cerr);
        return 2;
    }
    switch (s.action) {
        case Action::Install:
        case Action::Uninstall: return Register(s, d);
        case Action::Run: return Run(RunMode::Foreground, d, create);
        case Action::Once: return Run(RunMode::Once, d, create);
        case Action::Usage: break;
    }
    Usage(d, std::cout);
    return 2;
}

}  // namespace platform
