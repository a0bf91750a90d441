#pragma once
// THTTPClient: one HTTP/1.0 GET over the blocking TCP client, its response
// headers kept, its body copied into a stream the caller owns, with an
// inactivity time-out, an optional proxy and a progress event. The update
// commands of the console use one per command.
//
// Addresses are "http://host[:port]/path" (the scheme may be left out) or
// "https://host[:port]/path": an https address is fetched over TLS, and the
// server's certificate must verify against the system's store (or the CAFile
// given) and name the host; otherwise Get fails with kErrorTls and TlsError()
// says why. Nothing here throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "net/MSockets.h"

class THTTPClient;
class TlsClient;

// Where a proxy is used: the request then goes to it, with the full address.
struct THTTPProxyParams {
    std::string Host;
    int Port = 0;
    bool Authenticate = false;  // send Proxy-Authorization: Basic
    std::string UserName;
    std::string Password;
};

using THTTPNotify = std::function<void(THTTPClient& Sender)>;
using THTTPRequestEvent = std::function<void(THTTPClient& Sender, const std::string& Request)>;
// Bytes received so far (counting the range start), size of the block just
// received, content length or -1, transfer rate in bytes per second.
using THTTPProgressEvent = std::function<void(THTTPClient& Sender, std::int64_t Received, int BlockSize,
                                              std::int64_t ContentLength, std::int64_t Rate)>;

class THTTPClient {
public:
    // Error codes that Get leaves in ErrorCode().
    static constexpr int kErrorNone = 0;        // also: a status other than 200 and 206
    static constexpr int kErrorConnect = -2;    // the connection could not be opened
    static constexpr int kErrorTimeOut = -5;    // nothing received for longer than TimeOut
    static constexpr int kErrorNoStream = -8;   // 200 or 206 but no BodyStream
    static constexpr int kErrorClosed = -9;     // closed before the headers or the content length,
                                                // or headers beyond 256 KiB
    static constexpr int kErrorStopped = -10;   // the connection's Stop flag was raised
    static constexpr int kErrorTls = -11;       // https: handshake failed or certificate not verified
    static constexpr int kErrorBroken = -12;    // the connection broke: reset, a read error, or an
                                                // https connection ended without close_notify

    static constexpr const char* kDefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)";

    THTTPClient();
    ~THTTPClient();
    THTTPClient(const THTTPClient&) = delete;
    THTTPClient& operator=(const THTTPClient&) = delete;

    // Splits Address into host, port and path. False (nothing changed) when the
    // port is not a number from 0 to 65535.
    bool SetURL(std::string_view Address);
    // Sends the request and reads the response; true only when the body of a
    // 200 or 206 response was received completely into BodyStream.
    bool Get();
    // ErrorCode() when not 0, else the status of the last response, or -1.
    int StatusCode() const;
    // The value of the "Content-Length:" header, or -1 when missing or not a number.
    std::int64_t ContentLength() const;
    // Index in ResponseHeaders() of the first header line after the status line
    // that starts with Name (case ignored), or -1.
    int FindHeader(std::string_view Name) const;
    // The connection's stop flag.
    bool Stopped() const { return m_connection.Stop; }

    int ErrorCode() const { return m_errorCode; }
    const std::vector<std::string>& ResponseHeaders() const { return m_responseHeaders; }
    // Why the last https Get failed at the TLS level; empty otherwise.
    const std::string& TlsError() const { return m_tlsError; }
    bool UseTls() const { return m_useTls; }
    TMTCPClient& Connection() { return m_connection; }
    // The request text Get sends (without sending it).
    std::string RequestText() const;

    std::string Path;  // starts with "/"
    std::string UserAgent = kDefaultUserAgent;
    std::string Cookie;
    std::string Accept = "*/*";
    std::string AcceptLanguage = "ru";
    std::int64_t RangeStart = 0;  // sent in every request as "Range: bytes=<start>-"
    std::string Referer;
    std::ostream* BodyStream = nullptr;  // not owned
    int TimeOut = 30000;                 // ms without any received byte
    std::string Host;
    int Port = 80;
    bool UseProxy = false;
    THTTPProxyParams Proxy;
    // PEM file of the authorities to trust for https; empty: the system's store.
    std::string CAFile;

    THTTPRequestEvent OnRequest;
    THTTPNotify OnHeaders;
    THTTPNotify OnBody;
    THTTPProgressEvent OnProgress;
    // Called while Get waits for data (about every kWaitSliceMs): lets a window
    // stay responsive and raise the stop flag.
    THTTPNotify OnWait;

    static constexpr int kWaitSliceMs = 50;

private:
    bool Transfer();
    bool Connect();
    bool Send(const std::string& text);
    // -1 nothing now, 0 the connection ended (m_broken: not in order), n bytes ready.
    int Waiting();
    // The plain connection reads as ended: 0 after the server's orderly close,
    // 0 with m_broken after a reset or read error, -1 when it was neither.
    int PlainEnd();
    // Reads up to size of the bytes Waiting announced; false (m_broken) when the read failed.
    bool Receive(char* buffer, int size, int& got);
    void Disconnect();
    void ReportProgress(std::int64_t received, int block, std::int64_t contentLength, std::int64_t bodyCount,
                        std::int64_t elapsedMs);

    TMTCPClient m_connection;
    std::unique_ptr<TlsClient> m_tls;
    bool m_useTls = false;
    int m_errorCode = kErrorNone;
    bool m_broken = false;  // the connection ended by a reset, a read error or a TLS end without close_notify
    std::string m_tlsError;
    std::vector<std::string> m_responseHeaders;
};
