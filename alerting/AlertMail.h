#pragma once
// The alert mail of a failed check, sent to the one recipient of the mail
// settings. Returns 1 when no connection to the SMTP server was made (no
// greeting within the time-out, server unknown or refused, or settings that
// cannot be sent: a server text that names no host, a sender or recipient
// that is not a mail address, which is also logged), else 0, also when the
// server then refused the login, the sender, the recipient or the mail. Never
// throws. smtpFrom and smtpTo: "address" or "Name <address>".
// smtpServer: host[:port], port 25 by default. smtpAuth: 1 logs in with
// smtpUser and smtpPasswd. smtpTimeOut: milliseconds for the connection and,
// separately, for each answer of the server (the greeting too); 0 or less
// means 30 seconds. evidence: what the failing try saw, in lines after the
// mail's own text (AlertEvidenceLines).
#include <string>

#include "alerting/AlertEvidence.h"

int SendAlertMail(const std::string& host, const std::string& ip, const std::string& checkType, int port,
                  const std::string& message, const std::string& smtpServer, const std::string& smtpUser,
                  const std::string& smtpPasswd, int smtpAuth, const std::string& smtpFrom,
                  const std::string& smtpTo, int smtpTimeOut, const AlertEvidence& evidence = {});

// A mail of the given subject and body (lines ended by CR LF) to `to`, with
// the same settings, headers and results as SendAlertMail.
int SendNoticeMail(const std::string& subject, const std::string& body, const std::string& smtpServer,
                   const std::string& smtpUser, const std::string& smtpPasswd, int smtpAuth,
                   const std::string& smtpFrom, const std::string& to, int smtpTimeOut);

// While set, mails in progress end at once and new ones are not begun (the
// service is stopping: their failure rows are queued already).
void SetAlertMailsStopping(bool stopping);
bool AlertMailsStopping();
