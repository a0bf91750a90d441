#include "probes/NetworkProbes.h"

#include "net/MSockets.h"
#include "net/ResourceShortage.h"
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

// A probe must return an integer whatever happens inside it.
template <typename Body>
int Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        net::NoteIfResourceShortage(ENOMEM);  // our memory, not the host, failed
        return 1;
    } catch (...) {
        return 1;
    }
}

// The client of one probe, connected (or not) to address:port; closed and
// freed when the probe returns, whichever way it returns.
struct ProbeConnection {
    TMTCPClient client;

    ProbeConnection(const std::string& address, int port, int wait) {
        client.Host = address;
        client.Port = port;
        client.TimeOut = wait * 100;
        client.SetClientType(TClientType::ctBlocking);
        client.Open();
    }
};

int ConnectOnly(const std::string& address, int port, int wait) {
    return Guarded([&] {
        ProbeConnection c(address, port, wait);
        return c.client.Connected() ? 0 : 1;
    });
}

int GreetingIgnored(const std::string& address, int port, int wait) {
    return Guarded([&] {
        ProbeConnection c(address, port, wait);
        if (!c.client.Connected()) return 1;
        SettleWait(wait);
        c.client.ReceiveText();
        return 0;
    });
}

// Connects, sends request (if any), settles and reads once; empty when not connected.
std::string SettleAndRead(ProbeConnection& c, int wait, std::string_view request = {}) {
    if (!c.client.Connected()) return {};
    if (!request.empty()) c.client.SendText(request);
    SettleWait(wait);
    return c.client.ReceiveText();
}

std::uint16_t NewQueryId() {
    std::uint16_t id = 0;
    if (::getrandom(&id, sizeof id, GRND_NONBLOCK) != sizeof id) {
        id = static_cast<std::uint16_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return id;
}

}  // namespace

int CheckTcp(const std::string& address, int port, int wait) {
    return ConnectOnly(address, port, wait);
}

int CheckMySql(const std::string& address, int port, int wait) {
    return ConnectOnly(address, port, wait);
}

int CheckMsSql(const std::string& address, int port, int wait) {
    return ConnectOnly(address, port, wait);
}

int CheckTelnet(const std::string& address, int port, int wait) {
    return GreetingIgnored(address, port, wait);
}

int CheckPop3(const std::string& address, int port, int wait) {
    return GreetingIgnored(address, port, wait);
}

int CheckImap(const std::string& address, int port, int wait) {
    return GreetingIgnored(address, port, wait);
}

int CheckSsh(const std::string& address, int port, int wait) {
    return Guarded([&] {
        ProbeConnection c(address, port, wait);
        return SshResultFromGreeting(SettleAndRead(c, wait));
    });
}

int CheckFtp(const std::string& address, int port, int wait) {
    return Guarded([&] {
        ProbeConnection c(address, port, wait);
        return FtpResultFromGreeting(SettleAndRead(c, wait));
    });
}

int CheckDns(const std::string& address, int port, int wait) {
    return Guarded([&] {
        ProbeConnection c(address, port, wait);
        if (!c.client.Connected()) return 1;
        const std::uint16_t id = NewQueryId();
        const std::string query = BuildDnsQuery(id);
        if (c.client.SendBuf(query.data(), static_cast<int>(query.size())) !=
            static_cast<int>(query.size())) {
            return 1;
        }
        // Read until the whole framed reply is here, the server closes, or the
        // settle wait is over; a complete reply ends the wait early.
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(wait * 100);
        std::string reply;
        for (;;) {
            if (reply.size() >= 2) {
                const size_t length = (static_cast<unsigned char>(reply[0]) << 8) |
                                      static_cast<unsigned char>(reply[1]);
                if (reply.size() >= 2 + length) {
                    return DnsReplyWellFormed(std::string_view(reply).substr(2, length), id) ? 0 : 1;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - Clock::now()).count();
            if (left <= 0 || !c.client.WaitForData(static_cast<int>(left))) return 1;
            const std::string more = c.client.ReceiveText();
            if (more.empty()) return 1;  // closed
            reply += more;
        }
    });
}

int CheckSmtp(const std::string& address, int port, int wait) {
    return Guarded([&] {
        ProbeConnection c(address, port, wait);
        if (!c.client.Connected()) return 1;
        SettleWait(wait);
        c.client.ReceiveText();  // the greeting
        return SmtpHelpReplyHealthy(c.client.SendCommand("HELP")) ? 0 : 1;
    });
}

int CheckOracle(const std::string& address, int port, int wait) {
    return Guarded([&] {
        ProbeConnection c(address, port, wait);
        const std::string_view packet(reinterpret_cast<const char*>(kOracleVersionRequest.data()),
                                      kOracleVersionRequest.size());
        return OracleResultFromAnswer(SettleAndRead(c, wait, packet));
    });
}

int CheckHttp(const std::string& address, int port, int wait) {
    return Guarded([&] {
        ProbeConnection c(address, port, wait);
        return HttpResultFromReply(SettleAndRead(c, wait, kHttpRequest));
    });
}

int CheckHttps(const std::string& address, int port, int wait) {
    return Guarded([&] {
        ProbeConnection c(address, port, wait);
        if (!c.client.Connected()) return 1;
        return HttpResultFromReply(
            TlsExchange(c.client.Handle(), address, kHttpRequest, std::max(wait * 100, kTlsHandshakeLimitMs), wait));
    });
}
