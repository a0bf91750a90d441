#pragma once
// Loopback servers for cycles of many jobs that each hold a connection: one
// greets as an SSH server, one stays silent; both keep each connection until
// the client closes it. One epoll thread serves both.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"
#include "tests/support/LoopbackListener.h"

// A loopback port nothing listens on, held for the life of the test process.
inline int ClosedPort() { return ClosedLoopbackPort(); }

// The values of one enabled job to 127.0.0.1, for an INSERT into 'Jobs'.
inline std::string JobValues(const std::string& host, const std::string& checkType, int port) {
    return "('Folders\\','1','" + host + "','127.0.0.1','0','0','','0','','0','','" + checkType + "','" +
           std::to_string(port) + "','','')";
}

// Two loopback servers on one epoll thread: one greets as an SSH server, one
// stays silent; both keep each connection until the client closes it.
class HoldingServers {
public:
    HoldingServers() {
        GreetingPort = m_greeting.Port();
        SilentPort = m_silent.Port();
        m_stop = UniqueFd(::eventfd(0, EFD_CLOEXEC));
        m_epoll = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
        for (int fd : {m_greeting.Fd(), m_silent.Fd(), m_stop.Get()}) Watch(fd);
        m_thread = std::thread([this] { Serve(); });
    }
    ~HoldingServers() {
        const std::uint64_t one = 1;
        (void)!::write(m_stop.Get(), &one, sizeof one);
        m_thread.join();
        for (const auto& [fd, greeted] : m_clients) ::close(fd);
    }
    bool Ready() const { return m_epoll.Valid(); }

    int GreetingPort = 0;
    int SilentPort = 0;
    std::atomic<int> Greeted{0};

private:
    void Watch(int fd) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, fd, &ev);
    }
    void Serve() {
        epoll_event events[256];
        for (;;) {
            const int n = ::epoll_wait(m_epoll.Get(), events, 256, 5000);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_stop.Get()) return;
                if (fd == m_greeting.Fd() || fd == m_silent.Fd()) {
                    for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                        if (fd == m_greeting.Fd()) {
                            static constexpr char kBanner[] = "SSH-2.0-OrvaneTest_1.0\r\n";
                            (void)!::send(c, kBanner, sizeof kBanner - 1, MSG_NOSIGNAL);
                            ++Greeted;
                        }
                        m_clients[c] = true;
                        Watch(c);
                    }
                    continue;
                }
                char buffer[256];
                const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
                if (r == 0 || (r < 0 && errno != EAGAIN)) {
                    m_clients.erase(fd);
                    ::close(fd);
                }
            }
        }
    }

    // Non-blocking, for the accept loop; a backlog for thousands of jobs at once.
    LoopbackListener m_greeting{LoopbackListener::Kind::Listening, {.backlog = 4096, .nonBlocking = true}};
    LoopbackListener m_silent{LoopbackListener::Kind::Listening, {.backlog = 4096, .nonBlocking = true}};
    UniqueFd m_stop, m_epoll;
    std::map<int, bool> m_clients;  // server thread only
    std::thread m_thread;
};
