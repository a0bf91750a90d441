#pragma once
// Entries in the system log (syslog, which journald collects), under the
// program's name.
#include <string_view>

namespace platform {

void LogError(std::string_view message);
void LogInfo(std::string_view message);

}  // namespace platform
