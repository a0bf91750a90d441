#include "alerting/SmtpSession.h"

#include <algorithm>
#include <atomic>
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

std::atomic<bool> g_stopping{false};

struct ConnectWatch {
    CURL* handle;
    std::chrono::steady_clock::time_point start;
    std::chrono::milliseconds limit;
};

// Called by libcurl about once a second and whenever data moves: ends the
// transfer when the service stops, or when the TCP connection has not stood
// within the time-out (the protocol's answers have their own time-out).
int WatchProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* watch = static_cast<const ConnectWatch*>(user);
    if (g_stopping.load()) return 1;
    curl_off_t connectedAfterUs = 0;
    curl_easy_getinfo(watch->handle, CURLINFO_CONNECT_TIME_T, &connectedAfterUs);
    if (connectedAfterUs == 0 && std::chrono::steady_clock::now() - watch->start > watch->limit) return 1;
    return 0;
}

}  // namespace

void SetSmtpSessionsStopping(bool stopping) { g_stopping.store(stopping); }
bool SmtpSessionsStopping() { return g_stopping.load(); }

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
    // libcurl's connect time-out covers the whole set-up; each answer gets the
    // full time-out of its own below, and PerformSmtp bounds the connection.
    const long long setUpMs = timeOut.count() * (kSmtpSetUpSteps + 1);
    ok = ok && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                                static_cast<long>(std::min<long long>(setUpMs, 24LL * 3600 * 1000))) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, answerSeconds) == CURLE_OK;
    // Opportunistic encryption, as between mail servers: a relay with a
    // certificate of its own making still gets the mail. Neither the server's
    // certificate nor the offer itself is checked, so the login is protected
    // only from someone who just listens: an attacker on the way who strips
    // the STARTTLS offer gets it in the clear, and one who answers the TLS
    // handshake himself reads it all the same. A server that offers no
    // STARTTLS always gets it in the clear.
    ok = ok && curl_easy_setopt(handle, CURLOPT_USE_SSL, startTls ? CURLUSESSL_TRY : CURLUSESSL_NONE) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L) == CURLE_OK;
    return ok;
}

SmtpOutcome PerformSmtp(CURL* handle, std::chrono::milliseconds timeOut) {
    ConnectWatch connect{handle, std::chrono::steady_clock::now(), timeOut};
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &WatchProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &connect);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    GreetingWatch watch;
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &WatchServerLines);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &watch);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);  // only feeds the debug function
    SmtpOutcome outcome;
    outcome.code = curl_easy_perform(handle);
    outcome.greeted = watch.greeted;
    return outcome;
}
