#pragma once
// The connection test of the settings dialog's mail page: connects to the SMTP
// server and waits for its greeting; no login, no mail. The dialog's time-out
// value is waited ten times over, in milliseconds (0 or less: 30 seconds).
#include <string>

enum class MailSettingsTestStatus { ConnectionOk, ConnectionError };

struct MailSettingsTestResult {
    MailSettingsTestStatus status = MailSettingsTestStatus::ConnectionError;
    std::string message;  // "Connection ok." or "Connection error."
};

inline constexpr const char* kConnectionOkText = "Connection ok.";
inline constexpr const char* kConnectionErrorText = "Connection error.";

// smtpServer as the mail settings hold it: host[:port], port 25 by default.
MailSettingsTestResult TestMailSettings(const std::string& smtpServer, int dialogTimeOut);
