#include "probes/TlsExchange.h"


#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct SslCtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

// Waits for what OpenSSL asked for (read or write) until the deadline.
bool WaitFor(int fd, int sslError, Clock::time_point deadline) {
    const short events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

// Runs step until it succeeds, fails, or the deadline passes.
template <typename Step>
bool Drive(SSL* ssl, int fd, Clock::time_point deadline, Step step) {
    for (;;) {
        const int r = step();
        if (r > 0) return true;
        const int e = SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
        if (!WaitFor(fd, e, deadline)) return false;
    }
}

// OpenSSL writes to the socket without MSG_NOSIGNAL, so a server that has
// gone would raise SIGPIPE and end the whole service. While this object lives,
// SIGPIPE is blocked for the calling thread; one raised meanwhile is taken
// off the thread's pending set before the old mask comes back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t m_old{};
    bool m_wasPending = false;
};

bool IsDottedAddress(const std::string& host) {
    unsigned char buffer[16];
    return host.empty() || ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// OpenSSL's reason for the last failure, or empty.
std::string OpenSslReason() {
    const unsigned long code = ERR_peek_last_error();
    if (code == 0) return {};
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : std::string{};
}

}  // namespace

std::string TlsExchange(int fd, const std::string& serverName, std::string_view request,
                        int limitMs, int settleTenths, TlsSteps* steps) {
    TlsSteps unused;
    TlsSteps& step = steps != nullptr ? *steps : unused;
    const SigpipeBlock noSigpipe;
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return {};
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return {};
    // Server names only: an address in the server name extension is not allowed.
    if (!IsDottedAddress(serverName)) SSL_set_tlsext_host_name(ssl.get(), serverName.c_str());

    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return {};

    std::string text;
    const auto limit = std::chrono::milliseconds(limitMs);
    const auto handshakeStart = Clock::now();
    if (!Drive(ssl.get(), fd, handshakeStart + limit, [&] { return SSL_connect(ssl.get()); })) {
        step.HandshakeFailed = true;
        step.Failure = OpenSslReason();
    } else {
        step.HandshakeUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - handshakeStart).count();
        if (!Drive(ssl.get(), fd, Clock::now() + limit, [&] {
                return SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
            })) {
            step.Failure = OpenSslReason();
        } else {
            step.RequestSent = Clock::now();
            // The settle wait, watching for the reply's first bytes: messages
            // of the handshake that come after it (session tickets) are not
            // the reply, so the socket turning readable is not enough.
            const auto settled = Clock::now() + std::chrono::milliseconds(settleTenths * 100LL + 1);
            char buffer[16384];
            while (text.empty()) {
                if (!WaitFor(fd, SSL_ERROR_WANT_READ, settled)) break;
                const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
                if (n > 0) {
                    step.FirstReadable = Clock::now();
                    text.append(buffer, static_cast<size_t>(n));
                    break;
                }
                const int e = SSL_get_error(ssl.get(), n);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) break;  // closed or broken
            }
            while (Clock::now() < settled) std::this_thread::sleep_until(settled);
            // Everything that has arrived by now; the socket is non-blocking, so a
            // read with nothing left ends the loop.
            while (text.size() < 65535) {
                const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
                if (n <= 0) break;
                text.append(buffer, static_cast<size_t>(n));
            }
            if (text.size() > 65535) text.resize(65535);
            SSL_shutdown(ssl.get());
        }
    }
    ERR_clear_error();
    return text;
}
