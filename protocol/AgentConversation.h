#pragma once
// The agent's side of the conversation on TCP 6282, as both ends know it: every
// text the agent sends besides the numbers. The agent (agent/) writes these and
// the service's agent probe (probes/) reads them; neither program includes the
// other's headers. The error answers end with CR LF; a number is sent alone.
#include <string_view>

inline constexpr std::string_view kGreeting = "Kestrane RMA orvane-agent 1.0 ready\r\n";
inline constexpr std::string_view kErrorUnknownRequest = "ERROR: unknown request\r\n";
inline constexpr std::string_view kErrorMalformedRequest = "ERROR: malformed request\r\n";
inline constexpr std::string_view kErrorRequestTooLong = "ERROR: request too long\r\n";
inline constexpr std::string_view kErrorRequestTimedOut = "ERROR: no request in time\r\n";
inline constexpr std::string_view kErrorTooManyConnections = "ERROR: too many connections\r\n";
inline constexpr std::string_view kErrorPathNotAllowed = "ERROR: path not allowed\r\n";
inline constexpr std::string_view kErrorPathNotFound = "ERROR: path not found\r\n";
inline constexpr std::string_view kErrorPermissionDenied = "ERROR: permission denied\r\n";
inline constexpr std::string_view kErrorNotAFolder = "ERROR: not a folder\r\n";
inline constexpr std::string_view kErrorNotAFile = "ERROR: not a file\r\n";
inline constexpr std::string_view kErrorNotOnADisk = "ERROR: name a folder or file on the disk\r\n";
inline constexpr std::string_view kErrorBusy = "ERROR: busy, ask again later\r\n";
inline constexpr std::string_view kErrorCannotMeasure = "ERROR: cannot measure\r\n";
// A folder some of whose subfolders could not be read: what was counted.
inline constexpr std::string_view kErrorPartialPrefix = "ERROR: cannot measure all of it: at least ";
inline constexpr std::string_view kErrorPartialSuffix = " MB, some folders could not be read\r\n";
