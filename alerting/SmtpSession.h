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
// each answer of the server, the greeting included (in whole seconds, rounded
// up); PerformSmtp bounds the connection itself by it. STARTTLS is used when
// the server offers it and startTls is set.
bool PrepareSmtpConnection(CURL* handle, const SmtpServerAddress& server,
                           std::chrono::milliseconds timeOut, bool startTls);

struct SmtpOutcome {
    CURLcode code = CURLE_OK;
    bool greeted = false;
};

// Runs the prepared transfer and reports whether the server's greeting came.
// The TCP connection must stand within timeOut; the transfer ends early when
// the alert mails are told to stop.
SmtpOutcome PerformSmtp(CURL* handle, std::chrono::milliseconds timeOut);

// A bound for the whole set-up (connection, greeting, EHLO, STARTTLS, login),
// each step of which may take up to timeOut.
inline constexpr int kSmtpSetUpSteps = 8;

void SetSmtpSessionsStopping(bool stopping);
bool SmtpSessionsStopping();
