#pragma once
// The agent's command line: where it listens, whom it answers, which paths it
// may measure, and its limits. Parsing never exits the program: it throws.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

inline constexpr std::uint16_t kAgentPort = 6282;

struct AgentOptions {
    std::string ListenAddress = "127.0.0.1";
    std::uint16_t Port = kAgentPort;
    std::vector<std::string> AllowedClients;   // empty: loopback only
    std::vector<std::string> Roots;            // empty: no path is answered
    std::size_t MaxConnections = 1024;  // the service asks once per job, all jobs at once
    std::size_t MaxRequestLength = 4096;       // bytes, line end included
    std::chrono::milliseconds RequestTimeOut{5000};
    std::chrono::milliseconds CpuWindow{400};
    std::chrono::milliseconds FolderBudget{500};
    std::size_t MaxFolderWalks = 4;
    bool ShowHelp = false;
    bool ShowVersion = false;
};

class OptionsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// argv[0] is skipped. Throws OptionsError with a message for the user.
AgentOptions ParseAgentOptions(const std::vector<std::string>& args);

// The text printed by --help.
std::string AgentUsage(const std::string& program = "orvane-agent");
