#pragma once
// Entries in the system log (syslog, which journald collects), under the
// program's name.
#include <string_view>

namespace platform {

void LogError(std::string_view message);
void LogInfo(std::string_view message);

// True when stderr is the journal's stream (systemd says so in JOURNAL_STREAM):
// what goes to the system log need not be written there as well.
bool StderrIsJournal();

}  // namespace platform
