#pragma once
// "Launch application on computer startup": the console's entry in the desktop's
// autostart folder (XDG autostart: $XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart), which a desktop session reads when the user logs in.
#include <filesystem>
#include <string>

inline constexpr const char* kAutostartFileName = "orvane.desktop";

// The folder the desktop reads; throws std::runtime_error when neither
// XDG_CONFIG_HOME (absolute) nor HOME is set.
std::filesystem::path AutostartFolder();
std::filesystem::path AutostartEntryPath();

// The entry's text for the console program at `program` (an absolute path).
// Throws std::invalid_argument for a path that an entry cannot hold.
std::string AutostartEntryText(const std::string& program);

// Writes the entry (replacing any earlier one) or removes it. Throw
// std::runtime_error with the file and the system's reason on failure.
void InstallAutostartEntry(const std::string& program);
void RemoveAutostartEntry();
