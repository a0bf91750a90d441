/*
 * Runs a TLS client over a socket the caller has already connected, with OpenSSL working only on
 * two memory buffers. Start builds the context and session, sets the host or address the
 * certificate must name, and loops on the handshake; Flush sends what the engine has produced, and
 * ReceiveInto feeds what the socket delivers into the engine. Available decrypts into m_plain,
 * Read hands those bytes out, and Write encrypts and then flushes. Every wait is bounded by poll
 * against a deadline, and the first failure given to Fail is the one Error reports.
 */
#include "net/TlsClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

// Size of the stack buffer used by each send, receive and decrypt step; a larger pending amount is
// moved over several rounds.
constexpr int kChunk = 16384;
// How long Shutdown waits to hand its close_notify to the socket.
constexpr int kShutdownLimitMs = 200;

// Clamped to 0 so that a deadline already past makes poll check once and return, instead of taking
// a negative value, which poll treats as waiting forever.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events or the time is up; true when ready.
bool WaitReady(int fd, short events, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, MillisecondsLeft(deadline));
        // An EINTR retries with only the time still left, so a signal neither ends the wait early
        // nor stretches it past the deadline. A result above 0 also covers POLLERR and POLLHUP, so
        // the recv or send that follows reports the error itself.
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

// The reasons OpenSSL queued for the last failure, oldest first.
std::string OpenSslErrors() {
    std::string text;
    // ERR_get_error pops each entry, so collecting the text also empties the queue for the next
    // operation.
    while (const unsigned long e = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

}  // namespace

struct TlsClient::Engine {
    SSL_CTX* Context = nullptr;
    SSL* Session = nullptr;
    BIO* Incoming = nullptr;  // owned by Session: bytes received, for OpenSSL to decrypt
    BIO* Outgoing = nullptr;  // owned by Session: bytes OpenSSL wants sent
    ~Engine() {
        if (Session != nullptr) SSL_free(Session);
        if (Context != nullptr) SSL_CTX_free(Context);
    }
};

TlsClient::TlsClient(std::string caFile) : m_caFile(std::move(caFile)) {}

// Defined here, where Engine is complete, because unique_ptr needs the full type to delete it.
TlsClient::~TlsClient() = default;

void TlsClient::Fail(const std::string& what) {
    // Only the first message is kept, so a follow-on failure cannot hide the cause that Error
    // should report.
    if (m_error.empty()) m_error = what;
}

bool TlsClient::Start(int fd, const std::string& host, int limitMs) {
    // Entries left by earlier OpenSSL calls on this thread would otherwise be added to this
    // session's error text.
    ERR_clear_error();
    m_fd = fd;
    m_engine = std::make_unique<Engine>();
    Engine& e = *m_engine;
    // With no name to check, only the chain would be verified, and any certificate from an
    // accepted authority would pass.
    if (host.empty()) {
        Fail("no host name to verify the certificate against");
        return false;
    }
    e.Context = SSL_CTX_new(TLS_client_method());
    if (e.Context == nullptr) {
        Fail("cannot set up TLS: " + OpenSslErrors());
        return false;
    }
    SSL_CTX_set_min_proto_version(e.Context, TLS1_2_VERSION);
    // With no callback, SSL_VERIFY_PEER makes the handshake itself fail when the chain does not
    // verify.
    SSL_CTX_set_verify(e.Context, SSL_VERIFY_PEER, nullptr);
    const bool trusted = m_caFile.empty()
                             ? SSL_CTX_set_default_verify_paths(e.Context) == 1
                             : SSL_CTX_load_verify_locations(e.Context, m_caFile.c_str(), nullptr) == 1;
    if (!trusted) {
        Fail(m_caFile.empty() ? "cannot load the system's certificate store: " + OpenSslErrors()
                              : "cannot load the certificate authorities of " + m_caFile + ": " + OpenSslErrors());
        return false;
    }
    e.Session = SSL_new(e.Context);
    e.Incoming = BIO_new(BIO_s_mem());
    e.Outgoing = BIO_new(BIO_s_mem());
    if (e.Session == nullptr || e.Incoming == nullptr || e.Outgoing == nullptr) {
        // Until SSL_set_bio hands them over, the buffers are still freed here; a session that was
        // created is freed by Engine's destructor.
        if (e.Incoming != nullptr) BIO_free(e.Incoming);
        if (e.Outgoing != nullptr) BIO_free(e.Outgoing);
        e.Incoming = e.Outgoing = nullptr;
        Fail("cannot set up TLS: " + OpenSslErrors());
        return false;
    }
    // An empty incoming buffer means "wait for more", not the end of the stream.
    BIO_set_mem_eof_return(e.Incoming, -1);
    SSL_set_bio(e.Session, e.Incoming, e.Outgoing);

    X509_VERIFY_PARAM* param = SSL_get0_param(e.Session);
    in_addr address{};
    // A dotted IPv4 address is checked against the certificate's IP entries. Anything else is a
    // DNS name, which is also sent as SNI so that the server can choose the matching certificate.
    const bool isAddress = ::inet_pton(AF_INET, host.c_str(), &address) == 1;
    if (isAddress) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(e.Session, host.c_str());
        SSL_set_tlsext_host_name(e.Session, host.c_str());
    }
    SSL_set_connect_state(e.Session);

    // Each round lets OpenSSL advance, sends what it produced, and then finishes, waits for the
    // server's next bytes, or fails. For example, with limitMs 5000 and a server that stays silent
    // for 5 s, ReceiveInto returns false with m_closed unset, which gives the timeout message.
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const int r = SSL_do_handshake(e.Session);
        const int error = r == 1 ? SSL_ERROR_NONE : SSL_get_error(e.Session, r);
        // Our part of the handshake (or the alert of a failed one) goes out first.
        const bool sent = Flush(MillisecondsLeft(deadline));
        // Success also needs the flush: the final handshake message must have gone out before the
        // session counts as established.
        if (error == SSL_ERROR_NONE && sent) return true;
        if (error == SSL_ERROR_WANT_READ && sent) {
            if (ReceiveInto(MillisecondsLeft(deadline))) continue;
            Fail(m_closed ? "the server " + host + " closed the connection during the TLS handshake"
                          : "the TLS handshake with " + host + " timed out");
            return false;
        }
        // A failed verification shows up as a generic handshake error; the verify result tells
        // that case apart and gives a readable reason.
        const long verified = SSL_get_verify_result(e.Session);
        if (verified != X509_V_OK) {
            Fail("the certificate of " + host + " could not be verified: " +
                 X509_verify_cert_error_string(verified));
        } else {
            const std::string why = OpenSslErrors();
            Fail("the TLS handshake with " + host + " failed" + (why.empty() ? std::string() : ": " + why));
        }
        return false;
    }
}

// Drains the outgoing buffer one chunk at a time and sends each chunk in full before reading the
// next. The socket is used without blocking, and a full send buffer waits on POLLOUT within the
// one deadline. MSG_NOSIGNAL turns a peer that has gone into EPIPE instead of SIGPIPE.
bool TlsClient::Flush(int limitMs) {
    Engine& e = *m_engine;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    char chunk[kChunk];
    while (BIO_ctrl_pending(e.Outgoing) > 0) {
        const int n = BIO_read(e.Outgoing, chunk, sizeof chunk);
        if (n <= 0) break;
        int done = 0;
        while (done < n) {
            const ssize_t s = ::send(m_fd, chunk + done, static_cast<size_t>(n - done), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (s > 0) {
                done += static_cast<int>(s);
                continue;
            }
            if (s < 0 && errno == EINTR) continue;
            if (s < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                WaitReady(m_fd, POLLOUT, MillisecondsLeft(deadline)))
                continue;
            // A send that returns 0, or an EAGAIN whose wait ran out, counts as a timeout; any
            // other errno is reported with its text.
            Fail(s < 0 && errno != EAGAIN && errno != EWOULDBLOCK
                     ? std::string("sending failed: ") + std::strerror(errno)
                     : "sending timed out");
            return false;
        }
    }
    return true;
}

// Moves what the socket has (waiting up to waitMs for it) into the engine.
// False when nothing came in time, or the connection closed or broke
// (m_closed is then set).
bool TlsClient::ReceiveInto(int waitMs) {
    // One recv of up to a chunk per call; callers loop and come back when OpenSSL asks for more.
    if (!WaitReady(m_fd, POLLIN, waitMs)) return false;
    char chunk[kChunk];
    ssize_t n;
    do {
        n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        BIO_write(m_engine->Incoming, chunk, static_cast<int>(n));
        return true;
    }
    // Readable according to poll but with nothing to take counts as no data in time, not as a
    // close.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n < 0) Fail(std::string("receiving failed: ") + std::strerror(errno));
    // Reached when recv returns 0, which is the peer's orderly close, or on a hard error.
    m_closed = true;
    return false;
}

// Bytes still buffered are announced first, without touching the socket. Otherwise the loop tries
// SSL_read; WANT_READ means more ciphertext is needed, so whatever OpenSSL queued to send is
// flushed, and then one more receive is awaited within the deadline.
int TlsClient::Available(int waitMs) {
    if (!m_plain.empty()) return static_cast<int>(m_plain.size());
    if (m_closed || !m_engine || m_engine->Session == nullptr) return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    char chunk[kChunk];
    for (;;) {
        const int r = SSL_read(m_engine->Session, chunk, sizeof chunk);
        if (r > 0) {
            m_plain.append(chunk, static_cast<size_t>(r));
            return r;
        }
        const int error = SSL_get_error(m_engine->Session, r);
        if (error == SSL_ERROR_ZERO_RETURN) {  // the server's close_notify
            m_closed = true;
            m_closeNotified = true;
            return 0;
        }
        if (error != SSL_ERROR_WANT_READ || !Flush(MillisecondsLeft(deadline))) {
            Fail("the TLS connection broke: " + OpenSslErrors());
            m_closed = true;
            return 0;
        }
        // A timeout gives -1, so callers can tell "nothing yet" apart from 0, which means closed
        // or broken.
        if (!ReceiveInto(MillisecondsLeft(deadline))) return m_closed ? 0 : -1;
    }
}

// Copies only from m_plain and never touches the socket, so callers call Available first; a
// negative size copies nothing.
int TlsClient::Read(void* buffer, int size) {
    const size_t n = std::min(m_plain.size(), static_cast<size_t>(size > 0 ? size : 0));
    std::memcpy(buffer, m_plain.data(), n);
    m_plain.erase(0, n);
    return static_cast<int>(n);
}

bool TlsClient::Write(std::string_view data, int limitMs) {
    if (!m_engine || m_engine->Session == nullptr || m_closed) return false;
    // Empty data skips SSL_write and only flushes what is pending.
    if (!data.empty() && SSL_write(m_engine->Session, data.data(), static_cast<int>(data.size())) <= 0) {
        Fail("the TLS connection broke: " + OpenSslErrors());
        return false;
    }
    return Flush(limitMs);
}

// Only a finished handshake has a session to end. SSL_shutdown queues close_notify, which gets at
// most kShutdownLimitMs to leave, with no wait for the server's reply.
void TlsClient::Shutdown() {
    if (!m_engine || m_engine->Session == nullptr || m_closed) return;
    if (!SSL_is_init_finished(m_engine->Session)) return;
    SSL_shutdown(m_engine->Session);
    Flush(kShutdownLimitMs);
}
