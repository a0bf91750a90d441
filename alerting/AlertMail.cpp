#include "alerting/AlertMail.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "alerting/AlertMessage.h"
#include "alerting/CurlEasy.h"
#include "store/ErrorDate.h"
#include "alerting/SmtpSession.h"

namespace {

constexpr int kSentOrRefusedAfterConnecting = 0;
constexpr int kNoConnection = 1;

// An address that would break out of its SMTP command or mail header.
bool AddressIsSound(const std::string& address) {
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '<' || c == '>' || c == '\0'; });
}

struct UploadSource {
    const std::string* text = nullptr;
    std::size_t offset = 0;
};

size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<UploadSource*>(user);
    const std::size_t chunk = std::min(size * count, source->text->size() - source->offset);
    std::memcpy(buffer, source->text->data() + source->offset, chunk);
    source->offset += chunk;
    return chunk;
}

int Send(const AlertFields& fields, const std::string& smtpServer, const std::string& smtpUser,
         const std::string& smtpPasswd, int smtpAuth, const std::string& smtpFrom, const std::string& smtpTo,
         int smtpTimeOut) {
    const auto server = ParseSmtpServer(smtpServer);
    if (!server || !AddressIsSound(smtpFrom) || !AddressIsSound(smtpTo)) return kNoConnection;

    CurlEasy curl;
    if (!curl.Valid()) return kNoConnection;
    CURL* handle = curl.Get();
    if (!PrepareSmtpConnection(handle, *server, SmtpTimeOutOrDefault(smtpTimeOut), true)) return kNoConnection;

    CurlStringList recipients;
    if (!recipients.Append("<" + smtpTo + ">")) return kNoConnection;
    const std::string envelopeFrom = "<" + smtpFrom + ">";
    const std::string text = BuildAlertMessage(smtpFrom, smtpTo, fields, std::chrono::system_clock::now());
    UploadSource source{&text, 0};
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.Get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ReadMessage);
    curl_easy_setopt(handle, CURLOPT_READDATA, &source);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
    if (smtpAuth == 1) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, smtpUser.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, smtpPasswd.c_str());
    }
    return PerformSmtp(handle).greeted ? kSentOrRefusedAfterConnecting : kNoConnection;
}

}  // namespace

int SendAlertMail(const std::string& host, const std::string& ip, const std::string& checkType, int port,
                  const std::string& message, const std::string& smtpServer, const std::string& smtpUser,
                  const std::string& smtpPasswd, int smtpAuth, const std::string& smtpFrom,
                  const std::string& smtpTo, int smtpTimeOut) {
    try {
        AlertFields fields{host, ip, checkType, port, message, ErrorDateNow()};
        return Send(fields, smtpServer, smtpUser, smtpPasswd, smtpAuth, smtpFrom, smtpTo, smtpTimeOut);
    } catch (...) {
        return kNoConnection;  // out of memory before anything was sent
    }
}
