/*
 * Runs each network probe as one guarded try. Guarded turns any exception into the result 1.
 * ProbeTry gives the try a cleared measurement and stamps its total time on the way out.
 * ProbeConnection resolves and connects before the probe body sends or reads anything. Shared
 * helpers settle, read once and explain an empty read, while CheckDns reads a length-framed reply
 * in a loop until it is complete. The plain Check functions at the end pass a null measurement, so
 * each try then fills a record of its own that nobody reads.
 */
#include "probes/NetworkProbes.h"

#include "net/MSockets.h"
#include "net/ResourceShortage.h"
#include "probes/ProbeEvidence.h"
#include "probes/ProbeProtocols.h"
#include "probes/SettleWait.h"
#include "probes/TlsExchange.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <cstdint>
#include <sys/random.h>

namespace {

// One try of a probe: its measurement (the caller's, or one of its own that
// nobody reads), cleared as the try starts and given its total as it ends.
class ProbeTry {
public:
    // m binds to the caller's record, or to m_own when measured is null. It is reset here so that
    // values left from an earlier try never show. Binding to m_own before it is constructed is
    // allowed, and the reset runs in the body only after every member is built.
    explicit ProbeTry(ProbeMeasurement* measured) : m(measured != nullptr ? *measured : m_own) {
        m = ProbeMeasurement{};
    }
    // Runs when Guarded's try block is left, by return or by exception, so TotalUs covers the
    // whole body, including the closing of the connection inside it.
    ~ProbeTry() { m.TotalUs = MicrosecondsSince(m_start); }
    // Copying is removed because m may refer to this object's own m_own, which a copy would share
    // with the original.
    ProbeTry(const ProbeTry&) = delete;
    ProbeTry& operator=(const ProbeTry&) = delete;

    ProbeMeasurement& m;

private:
    ProbeMeasurement m_own;
    // Taken as the object is built, before the probe body starts, so the total includes the name
    // lookup and the connect.
    ProbeClock::time_point m_start = ProbeClock::now();
};

// A probe must return an integer whatever happens inside it.
template <typename Body>
int Guarded(ProbeMeasurement* measured, Body body) noexcept {
    // The attempt lives only inside the try, so its destructor stamps TotalUs before any catch
    // runs.
    try {
        ProbeTry attempt(measured);
        return body(attempt.m);
    } catch (const std::bad_alloc&) {
        net::NoteIfResourceShortage(ENOMEM);  // our memory, not the host, failed
    } catch (...) {
    }
    // After a caught exception, the evidence says the monitor failed rather than keeping whatever
    // the body had written. Building that string can itself run out of memory, and then the
    // evidence is left empty.
    if (measured != nullptr) {
        try {
            measured->Evidence = "the probe failed inside the monitor";
        } catch (...) {
            measured->Evidence.clear();
        }
    }
    // Only a path through a catch reaches here, so an exception always reads as a failed probe.
    return 1;
}

// The client of one probe, connected (or not) to address:port; closed and
// freed when the probe returns, whichever way it returns. Notes the time of
// the name lookup and of the connect, and the error in words when it failed.
struct ProbeConnection {
    TMTCPClient client;
    ProbeClock::time_point connectedAt{};

    ProbeConnection(const std::string& address, int port, int wait, ProbeMeasurement& m) {
        // An empty Host means the name was not found and Connected() stays false. Each probe's
        // Connected check, or SettleAndRead's empty result, then turns this into 1.
        client.Host = ResolveForProbe(address, &m);
        if (client.Host.empty()) return;  // not found: the evidence says so
        client.Port = port;
        // The wait in tenths times 100, so 10 gives 1000, the same figure the DNS read deadline
        // takes as milliseconds.
        client.TimeOut = wait * 100;
        client.SetClientType(TClientType::ctBlocking);
        const auto start = ProbeClock::now();
        client.Open();
        // connectedAt is set even when the connect failed. For probes that send nothing, it is the
        // start of the first-byte time.
        connectedAt = ProbeClock::now();
        m.ConnectUs = MicrosecondsBetween(start, connectedAt);
        if (!client.Connected()) m.Evidence = SocketErrorWords(client.LastError(), address);
    }
};

// Why a read after the settle wait gave nothing.
std::string NothingRead(ProbeClock::time_point readable, int wait) {
    // A set time point means the settle wait saw the socket readable, so an empty read then means
    // end of stream. The default time point means nothing arrived within the wait.
    return readable != ProbeClock::time_point{} ? "connection closed by the server" : NoReplyWithin(wait);
}

int ConnectOnly(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return Guarded(measured, [&](ProbeMeasurement& m) {
        ProbeConnection c(address, port, wait, m);
        if (!c.client.Connected()) return 1;
        m.Evidence = "connected";
        return 0;
    });
}

int GreetingIgnored(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return Guarded(measured, [&](ProbeMeasurement& m) {
        ProbeConnection c(address, port, wait, m);
        if (!c.client.Connected()) return 1;
        // The result is 0 once connected, whatever is read. The read only feeds FirstByteUs, timed
        // from the connect, and the evidence.
        const auto readable = SettleWaitWatching(c.client.Handle(), wait);
        const std::string text = c.client.ReceiveText();
        if (text.empty()) {
            m.Evidence = "connected; " + NothingRead(readable, wait);
        } else {
            m.FirstByteUs = MicrosecondsBetween(c.connectedAt, readable);
            m.Evidence = EscapedEvidence(text);
        }
        return 0;
    });
}

// Sends request (if any), settles and reads once; empty when not connected.
// Notes the first byte's time and, for an empty read, why.
std::string SettleAndRead(ProbeConnection& c, int wait, ProbeMeasurement& m, std::string_view request = {}) {
    // A probe that did not connect gets an empty text, which each result function turns into 1,
    // and the evidence from the connect is left as it is.
    if (!c.client.Connected()) return {};
    // Without a request, the first byte is timed from the connect, as for greetings.
    auto sentAt = c.connectedAt;
    if (!request.empty()) {
        c.client.SendText(request);
        sentAt = ProbeClock::now();
    }
    const auto readable = SettleWaitWatching(c.client.Handle(), wait);
    std::string text = c.client.ReceiveText();
    if (text.empty()) {
        m.Evidence = NothingRead(readable, wait);
    } else {
        m.FirstByteUs = MicrosecondsBetween(sentAt, readable);
    }
    return text;
}

std::uint16_t NewQueryId() {
    std::uint16_t id = 0;
    // GRND_NONBLOCK makes the call fail rather than block. A short or failed read falls back to
    // the low 16 bits of the steady clock count, since the id only has to match the reply's id in
    // DnsReplyWellFormed.
    if (::getrandom(&id, sizeof id, GRND_NONBLOCK) != sizeof id) {
        id = static_cast<std::uint16_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return id;
}

const char* DnsResponseCodeName(int code) {
    static constexpr const char* kNames[] = {"NOERROR", "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP", "REFUSED"};
    // Codes 0 to 5 have names. Any other code, such as 9, gives null, and the caller prints the
    // number instead.
    return code >= 0 && code < static_cast<int>(std::size(kNames)) ? kNames[code] : nullptr;
}

// What a complete DNS reply says, in words.
std::string DnsReplyEvidence(std::string_view message, bool wellFormed) {
    const std::string size = std::to_string(message.size()) + " bytes";
    if (!wellFormed) return "DNS reply not well formed or for another query (" + size + ")";
    // Read only after the wellFormed check, which guarantees at least 12 bytes. The low four bits
    // of byte 3 are the DNS response code.
    const int code = static_cast<unsigned char>(message[3]) & 0x0f;
    const char* name = DnsResponseCodeName(code);
    return "DNS reply of " + size + ", response code " + (name != nullptr ? name : std::to_string(code));
}

}  // namespace

namespace measuring {

// The TCP, MySQL and MSSQL probes only test that the port accepts a TCP connection, and no
// protocol bytes are exchanged.
int CheckTcp(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return ConnectOnly(address, port, wait, measured);
}

int CheckMySql(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return ConnectOnly(address, port, wait, measured);
}

int CheckMsSql(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return ConnectOnly(address, port, wait, measured);
}

// Telnet, POP3 and IMAP read the greeting only for timing and evidence.
int CheckTelnet(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return GreetingIgnored(address, port, wait, measured);
}

int CheckPop3(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return GreetingIgnored(address, port, wait, measured);
}

int CheckImap(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return GreetingIgnored(address, port, wait, measured);
}

int CheckSsh(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return Guarded(measured, [&](ProbeMeasurement& m) {
        ProbeConnection c(address, port, wait, m);
        // SettleAndRead has already written why an empty read was empty, so the evidence is
        // replaced by the greeting only when there is text.
        const std::string text = SettleAndRead(c, wait, m);
        if (!text.empty()) m.Evidence = EscapedEvidence(text);
        return SshResultFromGreeting(text);
    });
}

int CheckFtp(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return Guarded(measured, [&](ProbeMeasurement& m) {
        ProbeConnection c(address, port, wait, m);
        const std::string text = SettleAndRead(c, wait, m);
        if (!text.empty()) m.Evidence = EscapedEvidence(text);
        return FtpResultFromGreeting(text);
    });
}

int CheckDns(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return Guarded(measured, [&](ProbeMeasurement& m) {
        ProbeConnection c(address, port, wait, m);
        if (!c.client.Connected()) return 1;
        const std::uint16_t id = NewQueryId();
        const std::string query = BuildDnsQuery(id);
        // Anything short of the whole framed query being sent is reported with the client's last
        // error and gives 1.
        if (c.client.SendBuf(query.data(), static_cast<int>(query.size())) !=
            static_cast<int>(query.size())) {
            m.Evidence = "the query could not be sent: " + SocketErrorWords(c.client.LastError(), address);
            return 1;
        }
        const auto sentAt = ProbeClock::now();
        // Read until the whole framed reply is here, the server closes, or the
        // settle wait is over; a complete reply ends the wait early.
        using Clock = std::chrono::steady_clock;
        // The deadline is fixed for the whole loop, not reset per chunk. With wait 10, the reply
        // must be complete within 1000 ms, however it is split.
        const auto deadline = Clock::now() + std::chrono::milliseconds(wait * 100);
        std::string reply;
        for (;;) {
            // DNS over TCP puts a two-byte big-endian length before the message. Bytes 0x00 0x1D
            // mean a 29-byte message, so the reply is complete at 31 bytes, and bytes past that
            // are ignored.
            if (reply.size() >= 2) {
                const size_t length = (static_cast<unsigned char>(reply[0]) << 8) |
                                      static_cast<unsigned char>(reply[1]);
                if (reply.size() >= 2 + length) {
                    const std::string_view message = std::string_view(reply).substr(2, length);
                    const bool wellFormed = DnsReplyWellFormed(message, id);
                    m.Evidence = DnsReplyEvidence(message, wellFormed);
                    // A well-formed reply gives 0 whatever its response code, so NXDOMAIN or
                    // REFUSED still count as healthy.
                    return wellFormed ? 0 : 1;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - Clock::now()).count();
            // left is recomputed on each pass, so WaitForData never waits past the deadline. A
            // timeout with partial data is reported with its byte count.
            if (left <= 0 || !c.client.WaitForData(static_cast<int>(left))) {
                m.Evidence = reply.empty() ? NoReplyWithin(wait)
                                           : "DNS reply incomplete after " + std::to_string(reply.size()) +
                                                 " bytes within " + WaitText(wait);
                return 1;
            }
            const std::string more = c.client.ReceiveText();
            if (more.empty()) {  // closed
                m.Evidence = reply.empty() ? std::string("connection closed by the server")
                                           : "connection closed by the server after " + std::to_string(reply.size()) +
                                                 " bytes of the reply";
                return 1;
            }
            // Set once, from the first non-empty chunk, timed from the send.
            if (reply.empty()) m.FirstByteUs = MicrosecondsSince(sentAt);
            reply += more;
        }
    });
}

int CheckSmtp(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return Guarded(measured, [&](ProbeMeasurement& m) {
        ProbeConnection c(address, port, wait, m);
        if (!c.client.Connected()) return 1;
        // The greeting is read before HELP so that the HELP reply is not mixed with it. Its text
        // only feeds FirstByteUs and the evidence.
        const auto readable = SettleWaitWatching(c.client.Handle(), wait);
        const std::string greeting = c.client.ReceiveText();
        if (!greeting.empty()) m.FirstByteUs = MicrosecondsBetween(c.connectedAt, readable);
        // SmtpHelpReplyHealthy accepts 211, 214, 250, 500, 502 and 504. A server that rejects HELP
        // as unknown or unimplemented therefore still counts as healthy.
        const bool healthy = SmtpHelpReplyHealthy(c.client.SendCommand("HELP"));
        const std::string& reply = c.client.CmdResult();
        // The reply is judged by its last line, where a multi-line reply carries its final code.
        if (!reply.empty()) {
            m.Evidence = LastLineEvidence(reply);
        } else if (greeting.empty()) {
            m.Evidence = "no greeting, and no reply to HELP within " + WaitText(wait);
        } else {
            m.Evidence = "no reply to HELP within " + WaitText(wait) + " (greeting: " +
                         EscapedEvidence(greeting) + ")";
        }
        return healthy ? 0 : 1;
    });
}

int CheckOracle(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return Guarded(measured, [&](ProbeMeasurement& m) {
        ProbeConnection c(address, port, wait, m);
        // The fixed 90-byte request is sent as raw bytes. The view points into the constant array,
        // which outlives the call.
        const std::string_view packet(reinterpret_cast<const char*>(kOracleVersionRequest.data()),
                                      kOracleVersionRequest.size());
        const std::string text = SettleAndRead(c, wait, m, packet);
        // The whole answer is escaped, not only up to a line-end byte, since such bytes can occur
        // anywhere in binary data.
        if (!text.empty()) m.Evidence = EscapedEvidence(text, false);  // a binary answer
        return OracleResultFromAnswer(text);
    });
}

int CheckHttp(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return Guarded(measured, [&](ProbeMeasurement& m) {
        ProbeConnection c(address, port, wait, m);
        const std::string text = SettleAndRead(c, wait, m, kHttpRequest);
        if (!text.empty()) m.Evidence = EscapedEvidence(text);
        return HttpResultFromReply(text);
    });
}

int CheckHttps(const std::string& address, int port, int wait, ProbeMeasurement* measured) {
    return Guarded(measured, [&](ProbeMeasurement& m) {
        ProbeConnection c(address, port, wait, m);
        if (!c.client.Connected()) return 1;
        TlsSteps steps;
        const std::string text = TlsExchange(c.client.Handle(), address, kHttpRequest,
                                             std::max(wait * 100, kTlsHandshakeLimitMs), wait, &steps);
        m.TlsUs = steps.HandshakeUs;
        // A default FirstReadable means no reply byte was seen, so FirstByteUs stays -1.
        if (steps.FirstReadable != ProbeClock::time_point{})
            m.FirstByteUs = MicrosecondsBetween(steps.RequestSent, steps.FirstReadable);
        if (!text.empty()) {
            m.Evidence = EscapedEvidence(text);
        } else if (steps.HandshakeFailed) {
            m.Evidence = "TLS handshake failed" + (steps.Failure.empty() ? "" : ": " + EscapedEvidence(steps.Failure));
        } else if (steps.RequestSent == ProbeClock::time_point{}) {
            m.Evidence = "the request could not be sent over TLS" +
                         (steps.Failure.empty() ? "" : ": " + EscapedEvidence(steps.Failure));
        } else {
            m.Evidence = NoReplyWithin(wait);
        }
        // The status is judged as in CheckHttp. An empty text from any failed step gives 1.
        return HttpResultFromReply(text);
    });
}

}  // namespace measuring

// The plain forms pass null, so ProbeTry measures into its own record and only the integer leaves.
int CheckTcp(const std::string& address, int port, int wait) { return measuring::CheckTcp(address, port, wait, nullptr); }
int CheckMySql(const std::string& address, int port, int wait) { return measuring::CheckMySql(address, port, wait, nullptr); }
int CheckMsSql(const std::string& address, int port, int wait) { return measuring::CheckMsSql(address, port, wait, nullptr); }
int CheckTelnet(const std::string& address, int port, int wait) { return measuring::CheckTelnet(address, port, wait, nullptr); }
int CheckPop3(const std::string& address, int port, int wait) { return measuring::CheckPop3(address, port, wait, nullptr); }
int CheckImap(const std::string& address, int port, int wait) { return measuring::CheckImap(address, port, wait, nullptr); }
int CheckSsh(const std::string& address, int port, int wait) { return measuring::CheckSsh(address, port, wait, nullptr); }
int CheckFtp(const std::string& address, int port, int wait) { return measuring::CheckFtp(address, port, wait, nullptr); }
int CheckDns(const std::string& address, int port, int wait) { return measuring::CheckDns(address, port, wait, nullptr); }
int CheckSmtp(const std::string& address, int port, int wait) { return measuring::CheckSmtp(address, port, wait, nullptr); }
int CheckOracle(const std::string& address, int port, int wait) { return measuring::CheckOracle(address, port, wait, nullptr); }
int CheckHttp(const std::string& address, int port, int wait) { return measuring::CheckHttp(address, port, wait, nullptr); }
int CheckHttps(const std::string& address, int port, int wait) { return measuring::CheckHttps(address, port, wait, nullptr); }
