#include "alerting/SmtpSession.h"

#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

struct GreetingWatch {
    bool firstLineSeen = false;
    bool greeted = false;
};

// libcurl hands every line the server sends to the debug function; the first
// one is the greeting.
int WatchServerLines(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* watch = static_cast<GreetingWatch*>(user);
    if (type == CURLINFO_HEADER_IN && !watch->firstLineSeen) {
        watch->firstLineSeen = true;
        watch->greeted = size >= 3 && std::memcmp(data, "220", 3) == 0;
    }
    return 0;
}

// The name this host gives in EHLO: its own name, not libcurl's "localhost".
std::string EhloPath(CURL* handle) {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return {};
    const std::unique_ptr<char, decltype(&curl_free)> escaped(curl_easy_escape(handle, name, 0), &curl_free);
    return escaped ? "/" + std::string(escaped.get()) : std::string();
}

}  // namespace

std::chrono::milliseconds SmtpTimeOutOrDefault(long long milliseconds) {
    return milliseconds > 0 ? std::chrono::milliseconds(milliseconds) : kDefaultSmtpTimeOut;
}

bool PrepareSmtpConnection(CURL* handle, const SmtpServerAddress& server,
                           std::chrono::milliseconds timeOut, bool startTls) {
    const std::string url = SmtpUrl(server) + EhloPath(handle);
    const long answerSeconds = static_cast<long>((timeOut.count() + 999) / 1000);
    bool ok = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp") == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeOut.count())) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, answerSeconds) == CURLE_OK;
    // Opportunistic encryption, as between mail servers: a relay with a
    // certificate of its own making still gets the mail, and a login is never
    // sent in the clear to a server that offers STARTTLS.
    ok = ok && curl_easy_setopt(handle, CURLOPT_USE_SSL, startTls ? CURLUSESSL_TRY : CURLUSESSL_NONE) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L) == CURLE_OK;
    return ok;
}

SmtpOutcome PerformSmtp(CURL* handle) {
    GreetingWatch watch;
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &WatchServerLines);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &watch);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);  // only feeds the debug function
    SmtpOutcome outcome;
    outcome.code = curl_easy_perform(handle);
    outcome.greeted = watch.greeted;
    return outcome;
}
