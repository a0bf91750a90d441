/*
 * Sends one real test mail through libcurl's SMTP transfer with the dialog's settings and turns
 * the outcome into text for the dialog. SendTestMail first checks the server and both addresses.
 * It then prepares the connection, builds the message with TestMessage and feeds it to libcurl
 * through ReadUpload, while KeepServerLines records the server's replies in a ServerLines. Every
 * failure ends in NotSent, which adds the most telling server line, and a success reports the last
 * line the server sent.
 */
#include "console/settings/TestMailSender.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

#include "alerting/AlertMessage.h"
#include "alerting/CurlEasy.h"
#include "alerting/MailAddress.h"
#include "alerting/SmtpServerAddress.h"
#include "alerting/SmtpSession.h"

namespace {

// Read position in the message for ReadUpload; the text it points at must outlive the transfer.
struct Upload {
    const std::string* text = nullptr;
    std::size_t offset = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    // Hands out at most the buffer's size of what is left, so a 700-byte message with a 512-byte
    // buffer goes out as 512, 188, then 0, and the 0 tells libcurl the upload is done.
    const std::size_t chunk = std::min(size * count, upload->text->size() - upload->offset);
    std::memcpy(buffer, upload->text->data() + upload->offset, chunk);
    upload->offset += chunk;
    return chunk;
}

struct ServerLines {
    std::string Last;
    std::string LastRefusal;  // the last 4xx or 5xx answer
};

// libcurl hands every line the server sends to the debug function.
int KeepServerLines(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    // Only incoming lines, which are what the server sends, are kept; returning 0 lets the
    // transfer go on.
    if (type != CURLINFO_HEADER_IN) return 0;
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return 0;
    auto* lines = static_cast<ServerLines*>(user);
    lines->Last = line;
    // The first digit of the reply code marks the line: 4 and 5 are refusals.
    if (line[0] == '4' || line[0] == '5') lines->LastRefusal = line;
    return 0;
}

std::string HostName() {
    char name[256] = {};
    // One byte is held back so the name stays terminated even when it is cut short; a failure or
    // an empty name falls back to a phrase that still reads well in the body.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this computer";
    return name;
}

std::string RfcDate(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // The time is taken in UTC, so the fixed +0000 zone in the format is right.
    gmtime_r(&t, &tm);
    char text[64] = {};
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return text;
}

std::string TestMessage(const TestMailInput& settings) {
    const std::string crlf = "\r\n";
    // Header lines and body are joined with CRLF, and the empty line after Content-Type separates
    // the header from the body.
    return "Date: " + RfcDate(std::chrono::system_clock::now()) + crlf + "From: " + settings.From + crlf +
           "To: " + settings.To + crlf + "Subject: Orvane test mail" + crlf + "X-Mailer: " + AlertMailAgent() + crlf +
           "MIME-Version: 1.0" + crlf + "Content-Type: text/plain; charset=utf-8" + crlf + crlf +
           "This test mail was sent by the Orvane console on " + HostName() +
           " to check its mail settings." + crlf + "Alert mails will reach this address the same way." + crlf;
}

TestMailResult NotSent(const std::string& why, const std::string& lastAnswer = {}) {
    TestMailResult result;
    result.LastAnswer = lastAnswer;
    result.Text = "The test mail was not sent: " + why + ".";
    if (!lastAnswer.empty()) result.Text += "\nThe server's last answer: " + lastAnswer;
    return result;
}

}  // namespace

TestMailResult SendTestMail(const TestMailInput& settings) {
    const auto server = ParseSmtpServer(settings.Server);
    if (!server) return NotSent("\"SMTP-server\" names no server (write host or host:port)");
    const auto from = EnvelopeAddress(settings.From);
    if (!from) return NotSent("\"Mail From\" is not a mail address (write address@host or Name <address@host>)");
    const auto to = EnvelopeAddress(settings.To);
    if (!to) return NotSent("\"Mail To\" is not a mail address (write address@host or Name <address@host>)");

    CurlEasy curl;
    if (!curl.Valid()) return NotSent("the mail library could not start");
    CURL* handle = curl.Get();
    // The dialog's value is multiplied by ten, so 3000 becomes 30000; the widening to long long
    // comes before the product, so a large int cannot overflow.
    const auto timeOut = SmtpTimeOutOrDefault(static_cast<long long>(settings.DialogTimeOut) * 10);
    if (!PrepareSmtpConnection(handle, *server, timeOut, true)) return NotSent("the mail library refused the settings");

    CurlStringList recipients;
    // Envelope addresses go in angle brackets, whatever form the dialog fields had.
    if (!recipients.Append("<" + *to + ">")) return NotSent("out of memory");
    const std::string envelopeFrom = "<" + *from + ">";
    const std::string text = TestMessage(settings);
    Upload upload{&text, 0};
    ServerLines lines;
    // libcurl writes its own error text here; when it writes none, the buffer stays empty and the
    // code's generic text is used instead.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.Get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &KeepServerLines);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &lines);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);  // only feeds the debug function
    if (settings.Login) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, settings.User.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, settings.Password.c_str());
    }
    // Blocks this thread until the server has finished or the time-out has run out.
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        const std::string why = error[0] != '\0' ? error : curl_easy_strerror(code);
        // The refusal says more than the "221 Bye" that follows it.
        return NotSent(SmtpUrl(*server) + ": " + why, lines.LastRefusal.empty() ? lines.Last : lines.LastRefusal);
    }
    TestMailResult result;
    result.Sent = true;
    result.LastAnswer = lines.Last;
    result.Text = "The test mail was sent to " + *to + " through " + SmtpUrl(*server) + ".";
    if (!lines.Last.empty()) result.Text += "\nThe server answered: " + lines.Last;
    return result;
}
