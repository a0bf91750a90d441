#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Reads errno, so it must be called right after the call that failed.
[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("loopback listener: ") + what + ": " + std::strerror(errno));
}

}  // namespace

LoopbackListener::LoopbackListener(Kind kind) : LoopbackListener(kind, Options{}) {}

LoopbackListener::LoopbackListener(Kind kind, Options options) {
    const int flags = SOCK_STREAM | SOCK_CLOEXEC | (options.nonBlocking ? SOCK_NONBLOCK : 0);
    m_fd = UniqueFd(::socket(AF_INET, flags, 0));
    if (!m_fd) Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("bind");
    // A Refusing socket is bound but never listens, so connections to its port are refused while
    // it still holds the port.
    if (kind != Kind::Refusing && ::listen(m_fd.Get(), options.backlog) != 0) Fail("listen");
    if (::getsockname(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) Fail("getsockname");
    m_port = ntohs(address.sin_port);
    if (kind == Kind::AcceptAndClose) {
        m_stop = UniqueFd(::eventfd(0, EFD_CLOEXEC));
        if (!m_stop) Fail("eventfd");
        // Started last, once m_fd, m_stop and m_port are set, since the thread uses `this`.
        m_thread = std::thread([this] { AcceptUntilStopped(); });
    }
}

LoopbackListener::~LoopbackListener() {
    if (!m_thread.joinable()) return;
    const std::uint64_t one = 1;
    while (::write(m_stop.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_thread.join();
}

bool LoopbackListener::HasPendingConnection() const {
    pollfd p{m_fd.Get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

void LoopbackListener::AcceptUntilStopped() {
    pollfd watched[2] = {{m_fd.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // A stop request ends the loop even when connections are still waiting.
        if (ready < 0 || (watched[1].revents & POLLIN) != 0) return;
        // Non-blocking, so a client that went away between poll and accept gives an error and the
        // loop polls again instead of blocking.
        const int fd = ::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        ::close(fd);
        ++m_accepted;
    }
}

int ClosedLoopbackPort() {
    // A function-local static is made once and lives until the process exits, so every call
    // returns the same held port.
    static const LoopbackListener held(LoopbackListener::Kind::Refusing);
    return held.Port();
}
