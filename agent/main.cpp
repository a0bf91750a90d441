// orvane-agent: answers the monitoring service's questions about this host.
#include "agent/AgentOptions.h"
#include "agent/AgentServer.h"
#include "platform/UniqueFd.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::string program = argc > 0 && argv[0] != nullptr && *argv[0] != '\0'
                                    ? std::filesystem::path(argv[0]).filename().string()
                                    : "orvane-agent";
    try {
        const AgentOptions options = ParseAgentOptions(std::vector<std::string>(argv, argv + argc));
        if (options.ShowHelp) {
            std::fputs(AgentUsage(program).c_str(), stdout);
            return 0;
        }
        if (options.ShowVersion) {
            std::printf("%s %s\n", program.c_str(), ORVANE_VERSION);
            return 0;
        }
        // One descriptor per connection, all jobs of the service at once.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        // Block the stop signals before any thread starts, so that only the
        // signalfd sees them and the server can end in an orderly way.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGTERM);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        ::signal(SIGPIPE, SIG_IGN);
        const UniqueFd stopFd(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
        if (!stopFd) {
            std::perror("orvane-agent: signalfd");
            return 1;
        }

        AgentServer server(options);
        std::fprintf(stderr, "orvane-agent: listening on %s port %u\n", options.ListenAddress.c_str(),
                     static_cast<unsigned>(server.Port()));
        server.Run(stopFd.Get());
        std::fprintf(stderr, "orvane-agent: stopping\n");
        return 0;
    } catch (const OptionsError& error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        std::fputs(AgentUsage(program).c_str(), stderr);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvane-agent: %s\n", error.what());
        return 1;
    }
}
