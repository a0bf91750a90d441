// The probes' own time limits: the ICMP wait is bounded, and the HTTPS
// probe's TLS handshake may take longer than the settle wait on a slow link.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/UniqueFd.h"
#include "probes/IcmpProbes.h"
#include "probes/NetworkProbes.h"
#include "tests/probes/TestServers.h"

namespace {

using namespace std::chrono_literals;

// The wait is clamped to between 1 and 30 seconds: -5 and 0 give 1 s, while 31, 3600 and INT32_MAX
// all give 30 s.
TEST(IcmpWait, IsTheTimeOutInSecondsBoundedAtBothEnds) {
    struct Case { int timeOut; std::chrono::seconds wait; };
    for (const Case c : {Case{-5, 1s}, Case{0, 1s}, Case{1, 1s}, Case{5, 5s}, Case{30, 30s}, Case{31, 30s},
                         Case{3600, 30s}, Case{INT32_MAX, 30s}})
        EXPECT_EQ(IcmpWait(c.timeOut), c.wait) << c.timeOut;
}

// A TCP relay on loopback to a real server that holds back the server's first
// bytes (its handshake answer) for `delay`, as a slow link would.
class SlowStartRelay {
public:
    // sin_port is left at zero, so the kernel picks a free loopback port, which getsockname reads
    // back. If bind, listen or getsockname fails, the constructor throws. The thread starts last,
    // after every member that Run reads has been set.
    SlowStartRelay(int targetPort, std::chrono::milliseconds delay) : m_target(targetPort), m_delay(delay) {
        m_listen = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen.Get(), 4) != 0 ||
            ::getsockname(m_listen.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("relay cannot listen");
        m_port = ntohs(a.sin_port);
        m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    int Port() const { return m_port; }

private:
    // Serves one client only. It waits for that client, connects it to the target port, and relays
    // bytes both ways until either side closes or a stop is requested.
    void Run(std::stop_token stop) {
        pollfd l{m_listen.Get(), POLLIN, 0};
        // Polling in 100 ms slices lets a stop request end the wait; any non-zero poll result ends
        // the loop and goes on to accept.
        while (!stop.stop_requested() && ::poll(&l, 1, 100) == 0) {
        }
        if (stop.stop_requested()) return;
        UniqueFd client(::accept4(m_listen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(m_target));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // If either socket or the connect fails, Run returns, and the client sees its connection
        // closed.
        if (!client || !server || ::connect(server.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        bool firstFromServer = true;
        char buffer[16384];
        while (!stop.stop_requested()) {
            pollfd p[2] = {{client.Get(), POLLIN, 0}, {server.Get(), POLLIN, 0}};
            // On a timeout or an error, the loop checks for a stop request again.
            if (::poll(p, 2, 100) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (p[i].revents == 0) continue;
                const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
                // A close or an error on either side ends the relay, and the destructors close
                // both sockets.
                if (n <= 0) return;
                // The single delay falls inside the loop, so bytes from the client also wait
                // during it. Sends use MSG_NOSIGNAL, so a closed peer causes no SIGPIPE.
                if (i == 1 && firstFromServer) {
                    firstFromServer = false;
                    std::this_thread::sleep_for(m_delay);
                }
                ::send(i == 0 ? server.Get() : client.Get(), buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
        }
    }

    int m_target;
    std::chrono::milliseconds m_delay;
    UniqueFd m_listen;
    int m_port = 0;
    // Declared last, so it is destroyed first: the jthread requests a stop and joins before the
    // sockets Run uses are closed.
    std::jthread m_thread;
};

// The relay holds back the server's handshake answer for 1.5 s, longer than the one-second settle
// wait. The expected 200 shows the handshake is not cut off at that wait.
TEST(HttpsProbe, AHandshakeSlowerThanTheSettleWaitStillSucceeds) {
    SlowStartRelay relay(ServerPort("HTTPS_200"), 1500ms);
    EXPECT_EQ(CheckHttps("127.0.0.1", relay.Port(), 10), 200);
}

}  // namespace
