#include "alerting/AlertProgram.h"

#include "alerting/CommandLineWords.h"
#include "platform/Process.h"

namespace {

constexpr int kStarted = 0;
constexpr int kNotStarted = 1;

}  // namespace

int RunAlertProgram(const std::string& commandLine) {
    try {
        const auto words = SplitCommandLine(commandLine);
        if (!words || words->empty()) return kNotStarted;
        platform::SpawnDetached(*words, {}, {});
        return kStarted;
    } catch (...) {
        return kNotStarted;
    }
}
