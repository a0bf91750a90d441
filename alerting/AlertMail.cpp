/*
 * Sends one mail through libcurl's SMTP support: an alert for a failed check, or a notice with its
 * own subject and body. Both entry points hand a message builder to the shared Send template. Send
 * checks the stop flag, the server text and both envelope addresses, prepares the connection and
 * streams the built text through ReadMessage. The result only says whether the server greeted. A
 * refusal after the greeting still counts as 0.
 */
#include "alerting/AlertMail.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "alerting/AlertMessage.h"
#include "alerting/MailAddress.h"
#include "platform/SystemLog.h"
#include "alerting/CurlEasy.h"
#include "store/ErrorDate.h"
#include "alerting/SmtpSession.h"

namespace {

// Returned whenever the server greeted, even if it then refused the login, a recipient or the
// mail.
constexpr int kSentOrRefusedAfterConnecting = 0;
// Returned when nothing reached the server: stopping, bad settings, no handle, or no greeting.
constexpr int kNoConnection = 1;

// The envelope address of a setting, or a logged refusal: a mail that cannot
// be addressed must not fail without a word.
std::optional<std::string> Envelope(const char* option, const std::string& setting) {
    auto address = EnvelopeAddress(setting);
    if (!address)
        platform::LogError(std::string("alert mail not sent: ") + option + " \"" + setting +
                           "\" is not a mail address (write address@host or Name <address@host>)");
    return address;
}

// Read cursor over the finished message text; `text` must outlive the transfer.
struct UploadSource {
    const std::string* text = nullptr;
    std::size_t offset = 0;
};

size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<UploadSource*>(user);
    // libcurl calls this again and again; each call copies what fits. Once offset reaches the end
    // it returns 0, which ends the upload.
    const std::size_t chunk = std::min(size * count, source->text->size() - source->offset);
    std::memcpy(buffer, source->text->data() + source->offset, chunk);
    source->offset += chunk;
    return chunk;
}

// Sends the message that `build(from, to)` makes to `smtpTo`.
template <typename BuildMessage>
int Send(const BuildMessage& build, const std::string& smtpServer, const std::string& smtpUser,
         const std::string& smtpPasswd, int smtpAuth, const std::string& smtpFrom, const std::string& smtpTo,
         int smtpTimeOut) {
    if (AlertMailsStopping()) return kNoConnection;
    const auto server = ParseSmtpServer(smtpServer);
    if (!server) return kNoConnection;
    const auto from = Envelope("SMTPFrom", smtpFrom);
    const auto to = Envelope("SMTPTo", smtpTo);
    // Both addresses are checked before anything is built or connected, so a bad setting is logged
    // and costs no connection.
    if (!from || !to) return kNoConnection;

    CurlEasy curl;
    if (!curl.Valid()) return kNoConnection;
    CURL* handle = curl.Get();
    const auto timeOut = SmtpTimeOutOrDefault(smtpTimeOut);
    if (!PrepareSmtpConnection(handle, *server, timeOut, true)) return kNoConnection;

    CurlStringList recipients;
    if (!recipients.Append("<" + *to + ">")) return kNoConnection;
    const std::string envelopeFrom = "<" + *from + ">";
    // The header gets the whole setting, such as "Name <address>", while the envelope gets only
    // the bare address inside angle brackets. Envelope already refused settings holding CR or LF,
    // so they cannot add header lines.
    const std::string text = build(smtpFrom, smtpTo);
    UploadSource source{&text, 0};
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.Get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ReadMessage);
    curl_easy_setopt(handle, CURLOPT_READDATA, &source);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
    // Only 1 turns on the login; any other value sends without credentials.
    if (smtpAuth == 1) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, smtpUser.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, smtpPasswd.c_str());
    }
    return PerformSmtp(handle, timeOut).greeted ? kSentOrRefusedAfterConnecting : kNoConnection;
}

}  // namespace

int SendAlertMail(const std::string& host, const std::string& ip, const std::string& checkType, int port,
                  const std::string& message, const std::string& smtpServer, const std::string& smtpUser,
                  const std::string& smtpPasswd, int smtpAuth, const std::string& smtpFrom,
                  const std::string& smtpTo, int smtpTimeOut, const AlertEvidence& evidence) {
    try {
        // The error date is taken once, when the call begins. The mail's Date header comes later,
        // when `build` runs.
        AlertFields fields{host, ip, checkType, port, message, ErrorDateNow()};
        // The lambda holds references to locals of this call; Send uses it only before returning.
        const auto build = [&fields, &evidence](const std::string& from, const std::string& to) {
            return BuildAlertMessage(from, to, fields, std::chrono::system_clock::now(), evidence);
        };
        return Send(build, smtpServer, smtpUser, smtpPasswd, smtpAuth, smtpFrom, smtpTo, smtpTimeOut);
    } catch (...) {
        return kNoConnection;  // out of memory before anything was sent
    }
}

int SendNoticeMail(const std::string& subject, const std::string& body, const std::string& smtpServer,
                   const std::string& smtpUser, const std::string& smtpPasswd, int smtpAuth,
                   const std::string& smtpFrom, const std::string& to, int smtpTimeOut) {
    try {
        const auto build = [&](const std::string& from, const std::string& recipient) {
            return BuildMailMessage(from, recipient, subject, body, std::chrono::system_clock::now());
        };
        return Send(build, smtpServer, smtpUser, smtpPasswd, smtpAuth, smtpFrom, to, smtpTimeOut);
    } catch (...) {
        return kNoConnection;
    }
}

// Both only pass through to the SMTP session layer's own flag.
void SetAlertMailsStopping(bool stopping) { SetSmtpSessionsStopping(stopping); }

bool AlertMailsStopping() { return SmtpSessionsStopping(); }
