/*
 * Turns command-line words into AgentOptions and supplies the help text. Each word after argv[0]
 * is a flag (--help or -h, --version) or a value option. A value option takes its value after "="
 * in the same word or from the next word, and numeric values are checked against fixed ranges by
 * ParseNumber. The first unknown word or bad value throws OptionsError, so no partly parsed
 * options are returned. --allow and --root accumulate on each use; any other repeated option keeps
 * its last value.
 */
#include "agent/AgentOptions.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace {

// Accepts only plain decimal digits filling the whole text, within [min, max]. Parsing into an
// unsigned type takes no sign, so "-1" fails. "12ms" stops at 'm' and is refused, and a value too
// big for 64 bits fails with out of range. The message names the option and its range.
std::uint64_t ParseNumber(const std::string& name, const std::string& text, std::uint64_t min, std::uint64_t max)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        throw OptionsError(name + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                           ", not \"" + text + "\"");
    }
    return value;
}

} // namespace

AgentOptions ParseAgentOptions(const std::vector<std::string>& args)
{
    AgentOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // Only words starting with "--" are split at the first "=". "--port=7000" becomes the name
        // "--port" with value "7000". "--port=" gives an empty value, which ParseNumber refuses,
        // though a text option such as --listen keeps it.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
            hasValue = true;
        }
        // Flags are checked before the value-option lookup, so a flag never consumes the word
        // after it.
        if (name == "--help" || name == "-h") {
            options.ShowHelp = true;
            continue;
        }
        if (name == "--version") {
            options.ShowVersion = true;
            continue;
        }
        static constexpr const char* kValueOptions[] = {
            "--listen", "--port", "--allow", "--root", "--max-connections", "--max-request",
            "--request-timeout-ms", "--cpu-window-ms", "--folder-budget-ms", "--max-folder-walks"};
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) == std::end(kValueOptions)) {
            throw OptionsError("unknown option \"" + name + "\" (see --help)");
        }
        // The next word is taken as it stands, even one starting with "--". For example, "--root
        // --port" sets the root to the text "--port".
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                throw OptionsError(name + " needs a value");
            }
            value = args[++i];
        }
        // This limit applies to --request-timeout-ms only. The other time options use their own
        // ceilings of 900 ms.
        constexpr std::uint64_t kMaxMs = 60'000;
        if (name == "--listen") {
            options.ListenAddress = value;
        } else if (name == "--port") {
            // The range keeps the narrowing cast exact. Port 0 is accepted, and the system then
            // chooses the port, which AgentServer::Port reports.
            options.Port = static_cast<std::uint16_t>(ParseNumber(name, value, 0, 65535));
        } else if (name == "--allow") {
            options.AllowedClients.push_back(value);
        } else if (name == "--root") {
            options.Roots.push_back(value);
        } else if (name == "--max-connections") {
            options.MaxConnections = ParseNumber(name, value, 1, 16384);
        } else if (name == "--max-request") {
            options.MaxRequestLength = ParseNumber(name, value, 16, 65536);
        } else if (name == "--request-timeout-ms") {
            options.RequestTimeOut = std::chrono::milliseconds(ParseNumber(name, value, 1, kMaxMs));
        } else if (name == "--cpu-window-ms") {
            options.CpuWindow = std::chrono::milliseconds(ParseNumber(name, value, 10, 900));
        } else if (name == "--folder-budget-ms") {
            // A budget of 0 is allowed, unlike the CPU window, which needs at least 10 ms.
            options.FolderBudget = std::chrono::milliseconds(ParseNumber(name, value, 0, 900));
        } else if (name == "--max-folder-walks") {
            options.MaxFolderWalks = ParseNumber(name, value, 1, 64);
        }
    }
    return options;
}

// The defaults shown in parentheses repeat the initial values in AgentOptions and must be kept in
// step with them by hand.
std::string AgentUsage(const std::string& program)
{
    return "usage: " + program + " [options]\n"
           "Answers the monitoring service's questions about this host on TCP.\n"
           "\n"
           "  --listen ADDRESS          numeric IPv4 or IPv6 address to listen on (127.0.0.1)\n"
           "  --port N                  TCP port (6282)\n"
           "  --allow ADDRESS[/BITS]    a client address or network to answer; repeatable\n"
           "                            (without any: 127.0.0.0/8 and ::1 only)\n"
           "  --root FOLDER             a folder whose tree may be measured; repeatable\n"
           "                            (without any: only GetCPUUsage is answered)\n"
           "  --max-connections N       connections served at once (1024)\n"
           "  --max-request N           longest request line in bytes, line end included (4096)\n"
           "  --request-timeout-ms N    time a client has to send its request (5000)\n"
           "  --cpu-window-ms N         sampling window of GetCPUUsage (400)\n"
           "  --folder-budget-ms N      time GetFolderSize waits for a fresh walk (500)\n"
           "  --max-folder-walks N      folder walks running at once (4)\n"
           "  --help                    this text\n"
           "  --version                 the version of this build\n";
}
