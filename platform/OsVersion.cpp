/*
 * Builds the Support page's OS text from an os-release PRETTY_NAME and the kernel release from
 * uname. ReadPrettyName takes the first non-empty, unquoted PRETTY_NAME of a file, and
 * GetOSVersionText tries /etc first, then /usr/lib.
 */
#include "platform/OsVersion.h"

#include <sys/utsname.h>

#include <fstream>

namespace platform {

namespace {

// os-release values may be quoted with single or double quotes, with backslash
// escapes inside double quotes.
std::string Unquote(const std::string& value) {
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return value;
    std::string out;
    const std::string inner = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // Only inside double quotes does a backslash drop out and keep the next character, so
        // "a\"b" becomes a"b; a backslash at the very end stays.
        if (value.front() == '"' && inner[i] == '\\' && i + 1 < inner.size()) ++i;
        out += inner[i];
    }
    return out;
}

}  // namespace

std::string ReadPrettyName(const std::string& osReleaseFile) {
    std::ifstream in(osReleaseFile);
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kKey = "PRETTY_NAME=";
        if (line.starts_with(kKey)) {
            std::string name = Unquote(line.substr(kKey.size()));
            // An empty value such as PRETTY_NAME="" is skipped, and later lines are still
            // searched.
            if (!name.empty()) return name;
        }
    }
    return "Linux";
}

std::string FormatOSVersionText(const std::string& prettyName, const std::string& kernelRelease) {
    return prettyName + "\n (Kernel " + kernelRelease + ")";
}

std::string GetOSVersionText() {
    std::string name = ReadPrettyName("/etc/os-release");
    // This also runs when the first file really names itself "Linux".
    if (name == "Linux") name = ReadPrettyName("/usr/lib/os-release");
    utsname info{};
    const std::string release = uname(&info) == 0 ? info.release : "unknown";
    return FormatOSVersionText(name, release);
}

}  // namespace platform
