/*
 * Carries out one HTTP/1.0 GET. SetURL splits the address, and Get clears the last result and runs
 * Transfer. Transfer connects directly, to the proxy, or with TLS on top of the socket, sends
 * RequestText, reads up to the empty line that ends the headers, then copies the body into
 * BodyStream. Waiting, Receive and PlainEnd hide the difference between plain and TLS connections
 * and set m_broken when the end was not orderly. Transfer turns that flag, the inactivity time-out
 * and the Stop flag into m_errorCode, and StatusCode, FindHeader and ContentLength read the kept
 * header lines afterwards.
 */
#include "console/update/HttpClient.h"

#include "net/TlsClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <openssl/evp.h>
#include <strings.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

// The most read from the connection in one go.
constexpr int kReadLimit = 65536;
// Headers longer than this are no answer of a web server: the transfer fails as
// an incomplete one instead of collecting whatever comes.
constexpr size_t kHeaderLimit = 256 * 1024;

// Measured on the steady clock, so a change of the system time neither triggers nor delays the
// inactivity time-out.
std::int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Drops every byte up to and including the space from both ends, so tabs, CR and other control
// bytes go too.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// A decimal number of digits only, no larger than limit; -1 otherwise.
std::int64_t ParseDecimal(std::string_view text, std::int64_t limit) {
    // Empty text is no number, so an address such as "host:" with no port digits fails SetURL.
    if (text.empty()) return -1;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        // Rejects a digit that would carry the value past limit before multiplying, so nothing
        // overflows: with limit 65535 and "65536", value 6553 is over (65535 - 6) / 10 = 6552 and
        // -1 comes back, while "65535" passes since (65535 - 5) / 10 = 6553.
        if (value > (limit - (c - '0')) / 10) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size test comes first, so strncasecmp reads no further than the text's own bytes.
    return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string Base64(std::string_view bytes) {
    // EVP_EncodeBlock writes four characters per started group of three bytes plus a closing NUL,
    // hence the extra byte; the result is cut to the length it reports, so 5 bytes get a 9-byte
    // buffer and come back as 8 characters.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// The header text split at its line breaks (LF, or CR LF).
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    // Empty text yields no lines; a last line without LF is kept, and text ending in LF gives no
    // empty last line, so the headers Transfer cuts with their final line break split cleanly.
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

}  // namespace

THTTPClient::THTTPClient() = default;

// Releases a connection left open; Get already disconnects after each transfer.
THTTPClient::~THTTPClient() { Disconnect(); }

bool THTTPClient::SetURL(std::string_view Address) {
    std::string_view rest = Address;
    bool tls = false;
    // The scheme is optional and matched in any case; without one the address is fetched over
    // plain HTTP.
    if (StartsWithNoCase(rest, "HTTP://")) {
        rest.remove_prefix(7);
    } else if (StartsWithNoCase(rest, "HTTPS://")) {
        rest.remove_prefix(8);
        tls = true;
    }
    size_t cut = rest.find('/');
    // A backslash separates host and path only when the address has no slash at all.
    if (cut == std::string_view::npos) cut = rest.find('\\');
    const std::string_view hostPart = rest.substr(0, cut);
    const std::string path = cut == std::string_view::npos ? std::string("/") : std::string(rest.substr(cut));

    std::string_view host = hostPart;
    int port = tls ? 443 : 80;
    // The port follows the first colon; without one the scheme's port applies, 443 for https and
    // 80 otherwise.
    const size_t colon = hostPart.find(':');
    if (colon != std::string_view::npos) {
        const std::int64_t value = ParseDecimal(hostPart.substr(colon + 1), 65535);
        if (value < 0) return false;
        port = static_cast<int>(value);
        host = hostPart.substr(0, colon);
    }
    // The members change only here, after the port was accepted, so a failed call leaves the
    // previous address whole.
    Host = std::string(host);
    Port = port;
    Path = path;
    m_useTls = tls;
    return true;
}

std::string THTTPClient::RequestText() const {
    std::string path;
    // Only spaces are escaped; every other byte of Path goes out as it stands.
    for (const char c : Path) path += c == ' ' ? std::string("%20") : std::string(1, c);
    std::string prefix;
    // Through a proxy the request line carries the full address, with the port only when it is not
    // 80; Connect refuses https through a proxy, so a request sent this way is for a plain
    // address.
    if (UseProxy) prefix = "http://" + Host + (Port != 80 ? ":" + std::to_string(Port) : std::string());

    std::string text = "GET " + prefix + path + " HTTP/1.0\r\n";
    // Optional headers are left out when their value is empty, while Range and Host are always
    // written.
    const auto line = [&text](const char* name, const std::string& value) {
        if (!value.empty()) text += std::string(name) + value + "\r\n";
    };
    line("User-Agent: ", UserAgent);
    line("Cookie: ", Cookie);
    line("Accept: ", Accept);
    line("Accept-Language: ", AcceptLanguage);
    text += "Range: bytes=" + std::to_string(RangeStart) + "-\r\n";
    line("Referer: ", Referer);
    text += "Host: " + Host + "\r\n";
    // The credentials go as user:password in Base64, only through a proxy that asks for
    // authentication.
    if (UseProxy && Proxy.Authenticate)
        text += "Proxy-Authorization: Basic " + Base64(Proxy.UserName + ":" + Proxy.Password) + "\r\n";
    // The empty line ends the headers; this GET carries no body.
    text += "\r\n";
    return text;
}

bool THTTPClient::Get() {
    // Every result of the previous Get is cleared first, so StatusCode and TlsError do not report
    // an older response.
    m_errorCode = kErrorNone;
    m_broken = false;
    m_tlsError.clear();
    m_responseHeaders.clear();
    const bool done = Transfer();
    // Disconnect runs whatever Transfer returned, so each Get opens its own connection.
    Disconnect();
    return done;
}

bool THTTPClient::Connect() {
    // Through the proxy the request would travel unencrypted, so an https address is refused
    // before anything is opened.
    if (m_useTls && UseProxy) {
        m_errorCode = kErrorTls;
        m_tlsError = "an https address cannot be fetched through the proxy";
        return false;
    }
    m_connection.Host = UseProxy ? Proxy.Host : Host;
    m_connection.Port = UseProxy ? Proxy.Port : Port;
    m_connection.SetClientType(TClientType::ctBlocking);
    m_connection.TimeOut = TimeOut;
    m_connection.Open();
    if (!m_connection.Connected()) {
        m_errorCode = kErrorConnect;
        return false;
    }
    if (m_useTls) {
        // TLS runs over the socket just opened and checks the certificate against Host, not the
        // proxy; on failure m_tls stays set until Disconnect shuts it down.
        m_tls = std::make_unique<TlsClient>(CAFile);
        if (!m_tls->Start(m_connection.Handle(), Host, TimeOut)) {
            m_errorCode = kErrorTls;
            m_tlsError = m_tls->Error();
            return false;
        }
    }
    return true;
}

bool THTTPClient::Send(const std::string& text) {
    if (m_tls) return m_tls->Write(text, TimeOut);
    m_connection.SendText(text);
    return true;
}

int THTTPClient::Waiting() {
    if (m_tls) {
        // Available waits up to one slice; 0 means the TLS stream has ended.
        const int n = m_tls->Available(kWaitSliceMs);
        // Without close_notify the end may be a cut made on the way (or a
        // reset): what came so far cannot be known to be the whole.
        if (n == 0 && !m_tls->CloseNotified()) {
            m_broken = true;
            m_tlsError = m_tls->Error().empty() ? "the server ended the TLS connection without close_notify"
                                                : m_tls->Error();
        }
        return n;
    }
    // Sleep until something arrives instead of polling the readiness test at once.
    if (!m_connection.WaitForData(kWaitSliceMs)) return -1;
    // Readable with no byte counted means the peer closed or failed; PlainEnd tells which.
    const int n = m_connection.DataAvailable();
    return n == 0 ? PlainEnd() : n;
}

int THTTPClient::PlainEnd() {
    // Readable with nothing to read: the server's FIN, or a pending error
    // (a reset), which this read reports.
    char byte = 0;
    ssize_t r;
    // A one-byte peek with MSG_DONTWAIT neither consumes data nor blocks; an interrupted call is
    // retried.
    do {
        r = ::recv(m_connection.Handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    // Zero bytes from a peek is the server's orderly close.
    if (r == 0) return 0;
    // A byte that arrived meanwhile, or no data yet, means the connection goes on and the caller
    // waits again.
    if (r > 0 || errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    // Any other error, such as a reset, marks the transfer as broken.
    m_broken = true;
    return 0;
}

bool THTTPClient::Receive(char* buffer, int size, int& got) {
    got = m_tls ? m_tls->Read(buffer, size) : m_connection.ReceiveBuf(buffer, size);
    // Bytes were announced: reading none means the read failed (a reset
    // reported here is not reported again later).
    if (got <= 0) m_broken = true;
    return got > 0;
}

void THTTPClient::Disconnect() {
    // The TLS layer is shut down before the socket under it is closed.
    if (m_tls) {
        m_tls->Shutdown();
        m_tls.reset();
    }
    m_connection.Close();
}

void THTTPClient::ReportProgress(std::int64_t received, int block, std::int64_t contentLength,
                                 std::int64_t bodyCount, std::int64_t elapsedMs) {
    if (!OnProgress) return;
    // Body bytes per second over the time from the start of the body to the last block: 150000
    // bytes in 3000 ms give 50000, and before a millisecond has passed the rate is 0. The range
    // start counts in received but not in the rate.
    const std::int64_t rate =
        elapsedMs > 0 ? std::llround(static_cast<double>(bodyCount) * 1000.0 / static_cast<double>(elapsedMs)) : 0;
    OnProgress(*this, received, block, contentLength, rate);
}

bool THTTPClient::Transfer() {
    if (!Connect()) return false;
    const std::string request = RequestText();
    if (OnRequest) OnRequest(*this, request);
    if (!Send(request)) {
        // A failed TLS write counts as a connection closed before the answer.
        m_errorCode = kErrorClosed;
        return false;
    }

    // The headers: up to the first empty line, CR LF CR LF or LF LF, whichever
    // comes first; what follows it is the start of the body.
    auto lastData = Clock::now();
    // read collects the header bytes; firstPart takes the body bytes that came in the same reads.
    std::string read;
    std::string firstPart;
    std::string chunk(kReadLimit, '\0');
    for (;;) {
        int n = Waiting();
        int got = 0;
        // A failed read becomes an end of the connection, with m_broken already set by Receive.
        if (n > 0 && !Receive(chunk.data(), std::min(n, kReadLimit), got)) n = 0;
        if (n == 0) {
            m_errorCode = m_broken ? kErrorBroken : kErrorClosed;
            return false;
        }
        if (n > 0) {
            lastData = Clock::now();
            read.append(chunk.data(), static_cast<size_t>(got));
            // The whole collected text is searched each time, since a separator can span two
            // reads, and the earlier separator wins, so LF LF inside the body cannot cut CR LF
            // headers short.
            const size_t crlf = read.find("\r\n\r\n");
            const size_t lf = read.find("\n\n");
            if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
                firstPart = read.substr(crlf + 4);
                // The last header line keeps its line break and the empty line is dropped:
                // "HTTP/1.1 200 OK\r\n\r\nab" keeps 17 bytes and leaves "ab" in firstPart.
                read.resize(crlf + 2);
                break;
            }
            if (lf != std::string::npos) {
                firstPart = read.substr(lf + 2);
                read.resize(lf + 1);
                break;
            }
            // Checked only when no separator was found, so a large first read holding the whole
            // header still passes.
            if (read.size() > kHeaderLimit) {
                m_errorCode = kErrorClosed;
                return false;
            }
        }
        // The time-out runs from the last received data, not from the start, so a slow but steady
        // transfer does not time out.
        if (MillisecondsSince(lastData) > TimeOut) {
            m_errorCode = kErrorTimeOut;
            return false;
        }
        if (m_connection.Stop) {
            m_errorCode = kErrorStopped;
            return false;
        }
        // OnWait runs only for slices in which nothing arrived.
        if (n < 0 && OnWait) OnWait(*this);
    }
    m_responseHeaders = SplitLines(read);
    if (OnHeaders) OnHeaders(*this);
    const int status = StatusCode();
    // Any other status ends Get with false but leaves the error code at kErrorNone, so StatusCode
    // then gives that status.
    if (status != 200 && status != 206) return false;

    // The body.
    if (RangeStart != 0 && status != 206) RangeStart = 0;
    const std::int64_t contentLength = ContentLength();
    // A stop raised while the headers were handled is honoured before OnBody runs.
    if (m_connection.Stop) {
        m_errorCode = kErrorStopped;
        return false;
    }
    // OnBody may still attach the BodyStream.
    if (OnBody) OnBody(*this);
    if (BodyStream == nullptr) {
        m_errorCode = kErrorNoStream;
        return false;
    }
    // received counts from the range start, so progress shows the position in the whole file.
    std::int64_t received = RangeStart;
    std::int64_t bodyCount = 0;
    const auto start = Clock::now();
    // Writes one block; bytes past the announced length are not part of the body.
    const auto take = [&](const char* data, std::int64_t size) {
        // With Content-Length 1000 and 900 bytes written, a block of 300 writes only 100. Write
        // errors stay on the stream for the caller to check.
        if (contentLength >= 0) size = std::min(size, contentLength - bodyCount);
        BodyStream->write(data, static_cast<std::streamsize>(size));
        received += size;
        bodyCount += size;
        ReportProgress(received, static_cast<int>(size), contentLength, bodyCount,
                       std::chrono::duration_cast<std::chrono::milliseconds>(lastData - start).count());
    };
    // Without a Content-Length the body is never complete by count, and only the end of the
    // connection finishes it; a Content-Length of 0 is complete at once.
    const auto complete = [&] { return contentLength >= 0 && bodyCount >= contentLength; };
    // Body bytes read together with the headers are written first.
    if (!firstPart.empty()) take(firstPart.data(), static_cast<std::int64_t>(firstPart.size()));
    if (complete()) return true;
    for (;;) {
        int n = Waiting();
        int got = 0;
        if (n > 0 && !Receive(chunk.data(), std::min(n, kReadLimit), got)) n = 0;
        if (n == 0) {
            // Without a length only an orderly end of the connection ends the
            // body; a reset or a broken read leaves it incomplete.
            if (m_broken) {
                m_errorCode = kErrorBroken;
                return false;
            }
            if (contentLength < 0) return true;
            // With a length still short, an orderly close is an incomplete answer.
            m_errorCode = kErrorClosed;
            return false;
        }
        if (n > 0) {
            lastData = Clock::now();
            take(chunk.data(), got);
            if (complete()) return true;
        }
        if (MillisecondsSince(lastData) > TimeOut) {
            m_errorCode = kErrorTimeOut;
            return false;
        }
        if (m_connection.Stop) {
            m_errorCode = kErrorStopped;
            return false;
        }
        if (n < 0 && OnWait) OnWait(*this);
    }
}

int THTTPClient::StatusCode() const {
    // A transfer error is reported in place of any status, as its negative code.
    if (m_errorCode != kErrorNone) return m_errorCode;
    if (m_responseHeaders.empty()) return -1;
    const std::string& line = m_responseHeaders.front();
    const size_t first = line.find(' ');
    if (first == std::string::npos) return -1;
    const size_t second = line.find(' ', first + 1);
    // The code is the text between the first and second space: "HTTP/1.1 404 Not Found" gives 404,
    // and a code that is not all digits gives -1.
    const std::string_view code =
        std::string_view(line).substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return static_cast<int>(ParseDecimal(code, std::numeric_limits<int>::max()));
}

int THTTPClient::FindHeader(std::string_view Name) const {
    // Index 0, the status line, is skipped; the first match wins, and the name is matched as a
    // prefix, so callers pass it with its colon.
    for (size_t i = 1; i < m_responseHeaders.size(); ++i)
        if (StartsWithNoCase(Trim(m_responseHeaders[i]), Name)) return static_cast<int>(i);
    return -1;
}

std::int64_t THTTPClient::ContentLength() const {
    static constexpr std::string_view kName = "Content-Length:";
    const int index = FindHeader(kName);
    if (index < 0) return -1;
    const std::string_view line = Trim(m_responseHeaders[static_cast<size_t>(index)]);
    // The value after the name is trimmed and must be all digits: "Content-Length: 1234" gives
    // 1234, and "12a" gives -1.
    return ParseDecimal(Trim(line.substr(kName.size())), std::numeric_limits<std::int64_t>::max());
}
