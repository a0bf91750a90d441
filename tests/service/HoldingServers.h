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

inline UniqueFd ListenOnLoopback(int& port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd.Get() < 0 || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.Get(), 4096) != 0 || ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return UniqueFd();
    port = ntohs(a.sin_port);
    return fd;
}

// A loopback port nothing listens on.
inline int ClosedPort() {
    int port = 0;
    ListenOnLoopback(port);  // closed again at once
    return port;
}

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
        m_greeting = ListenOnLoopback(GreetingPort);
        m_silent = ListenOnLoopback(SilentPort);
        m_stop = UniqueFd(::eventfd(0, EFD_CLOEXEC));
        m_epoll = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
        for (int fd : {m_greeting.Get(), m_silent.Get(), m_stop.Get()}) Watch(fd);
        m_thread = std::thread([this] { Serve(); });
    }
    ~HoldingServers() {
        const std::uint64_t one = 1;
        (void)!::write(m_stop.Get(), &one, sizeof one);
        m_thread.join();
        for (const auto& [fd, greeted] : m_clients) ::close(fd);
    }
    bool Ready() const { return m_greeting.Get() >= 0 && m_silent.Get() >= 0 && m_epoll.Get() >= 0; }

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
                if (fd == m_greeting.Get() || fd == m_silent.Get()) {
                    for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                        if (fd == m_greeting.Get()) {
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

    UniqueFd m_greeting, m_silent, m_stop, m_epoll;
    std::map<int, bool> m_clients;  // server thread only
    std::thread m_thread;
};
