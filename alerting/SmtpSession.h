#pragma once
// What the alert mail and the mail settings test share: one SMTP connection
// through libcurl to the configured server, and whether the server greeted.
// A greeting ("220") is what makes a connection count as made.
#include <chrono>

#include <curl/curl.h>

#include "alerting/SmtpServerAddress.h"

// SMTPTimeOut and the dialog's time-out: 0 or less means this default.
inline constexpr std::chrono::milliseconds kDefaultSmtpTimeOut{30'000};

std::chrono::milliseconds SmtpTimeOutOrDefault(long long milliseconds);

// Sets the server, the time-outs and the EHLO name on the handle. timeOut bounds
// the connection and the greeting together, and each later answer of the
// server (in whole seconds, rounded up). STARTTLS is used when the server
// offers it and startTls is set.
bool PrepareSmtpConnection(CURL* handle, const SmtpServerAddress& server,
                           std::chrono::milliseconds timeOut, bool startTls);

struct SmtpOutcome {
    CURLcode code = CURLE_OK;
    bool greeted = false;
};

// Runs the prepared transfer and reports whether the server's greeting came.
SmtpOutcome PerformSmtp(CURL* handle);
