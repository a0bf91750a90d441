#pragma once
// The alert mail of a failed check, sent to the one recipient of the mail
// settings. Returns 1 when no connection to the SMTP server was made (no
// greeting within the time-out, server unknown or refused, or settings that
// cannot be sent: a server text that names no host, an address with a line
// break or angle brackets), else 0, also when the server then refused the
// login, the sender, the recipient or the mail. Never throws.
// smtpServer: host[:port], port 25 by default. smtpAuth: 1 logs in with
// smtpUser and smtpPasswd. smtpTimeOut: milliseconds for the connection and
// greeting and for each answer of the server; 0 or less means 30 seconds.
#include <string>

int SendAlertMail(const std::string& host, const std::string& ip, const std::string& checkType, int port,
                  const std::string& message, const std::string& smtpServer, const std::string& smtpUser,
                  const std::string& smtpPasswd, int smtpAuth, const std::string& smtpFrom,
                  const std::string& smtpTo, int smtpTimeOut);
