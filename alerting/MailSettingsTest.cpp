#include "alerting/MailSettingsTest.h"

#include "alerting/CurlEasy.h"
#include "alerting/SmtpSession.h"

namespace {

bool Greets(const std::string& smtpServer, int dialogTimeOut) {
    const auto server = ParseSmtpServer(smtpServer);
    if (!server) return false;
    CurlEasy curl;
    if (!curl.Valid()) return false;
    const auto timeOut = SmtpTimeOutOrDefault(static_cast<long long>(dialogTimeOut) * 10);
    if (!PrepareSmtpConnection(curl.Get(), *server, timeOut, false)) return false;
    // Stop once connected: libcurl reads the greeting and says EHLO, and logs
    // in only when given a user name, which this test never gives.
    curl_easy_setopt(curl.Get(), CURLOPT_CONNECT_ONLY, 1L);
    return PerformSmtp(curl.Get(), timeOut).greeted;
}

}  // namespace

MailSettingsTestResult TestMailSettings(const std::string& smtpServer, int dialogTimeOut) {
    bool greeted = false;
    try {
        greeted = Greets(smtpServer, dialogTimeOut);
    } catch (...) {
        greeted = false;
    }
    if (greeted) return {MailSettingsTestStatus::ConnectionOk, kConnectionOkText};
    return {MailSettingsTestStatus::ConnectionError, kConnectionErrorText};
}
