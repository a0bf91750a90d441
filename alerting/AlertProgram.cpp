/*
 * Splits a command line into words and starts the program detached, without waiting, optionally
 * with extra NAME=VALUE settings. Any failure, including an exception from spawning, becomes 1.
 */
#include "alerting/AlertProgram.h"

#include "alerting/CommandLineWords.h"
#include "platform/Process.h"

namespace {

constexpr int kStarted = 0;
constexpr int kNotStarted = 1;

}  // namespace

int RunAlertProgram(const std::string& commandLine) { return RunAlertProgram(commandLine, {}); }

int RunAlertProgram(const std::string& commandLine, const std::vector<std::string>& environment) {
    try {
        const auto words = SplitCommandLine(commandLine);
        // A line with no words, or one that cannot be split, starts nothing.
        if (!words || words->empty()) return kNotStarted;
        platform::SpawnDetached(*words, environment, {});
        return kStarted;
    } catch (...) {
        return kNotStarted;
    }
}
