#pragma once
// A verifying TLS client session on a socket that someone else has connected
// (the TCP client's handle): the server's certificate chain must lead to a
// trusted authority and name the host that was asked for, or the handshake
// fails. The socket stays the caller's; the session only reads and writes it.
//
// Trust: the system's certificate store (OpenSSL's default paths, which honour
// SSL_CERT_FILE and SSL_CERT_DIR), or only the authorities of one PEM file when
// a CA file is given.
//
// The OpenSSL engine works on memory buffers and this class moves the bytes
// with recv/send itself, so every wait has a limit and a server that has gone
// never raises SIGPIPE.
#include <memory>
#include <string>
#include <string_view>

class TlsClient {
public:
    // caFile empty: the system's store.
    explicit TlsClient(std::string caFile = {});
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Handshake on the connected socket fd for host (a name or a dotted
    // address), within limitMs. False when it fails or the certificate does
    // not verify; Error() then says why.
    bool Start(int fd, const std::string& host, int limitMs);
    // Decrypted bytes ready to read: n > 0; -1 when none came within waitMs;
    // 0 when the server has closed the connection (or it broke: Error() says).
    int Available(int waitMs);
    // Hands out up to size decrypted bytes that Available announced.
    int Read(void* buffer, int size);
    // Sends all of data within limitMs; false when it could not.
    bool Write(std::string_view data, int limitMs);
    // Tells the server the session ends (close_notify), without waiting.
    void Shutdown();
    // The server ended the session with close_notify. A connection that closed
    // without one may have been cut short by anyone on the way.
    bool CloseNotified() const { return m_closeNotified; }

    const std::string& Error() const { return m_error; }

private:
    struct Engine;
    bool Flush(int limitMs);
    bool ReceiveInto(int waitMs);  // false: nothing came in time, or closed/broken
    void Fail(const std::string& what);

    std::string m_caFile;
    std::unique_ptr<Engine> m_engine;
    int m_fd = -1;
    std::string m_plain;  // decrypted bytes not handed out yet
    bool m_closed = false;
    bool m_closeNotified = false;
    std::string m_error;
};
