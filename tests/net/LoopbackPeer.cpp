/*
 * A scripted TCP peer that serves a single connection. The constructor opens the listener and
 * starts a jthread running Run. Run waits for one client, accepts it, plays the steps in order,
 * sets m_scriptDone, and then reads until the client ends the connection or a stop is requested.
 * Bytes read are appended to m_received under m_mutex so that Received can copy them from the test
 * thread. The Wait methods poll the two atomic flags. The destructor requests a stop, and socket
 * waits notice it within one 20 ms slice, but a Pause step sleeps to its end.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits for readability in 20 ms slices so that a stop request is seen.
bool WaitReadable(int fd, std::stop_token& stop) {
    // A poll timeout, where r is 0, only loops again. The loop ends only when data is readable,
    // poll fails, or a stop is requested.
    while (!stop.stop_requested()) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r > 0) return true;
        // EINTR is retried; any other poll error is reported the same way as a stop.
        if (r < 0 && errno != EINTR) return false;
    }
    return false;
}

}  // namespace

LoopbackPeer::LoopbackPeer(std::vector<PeerStep> script, int backlog)
    : m_script(std::move(script)),
      m_listener(LoopbackListener::Kind::Listening, {.backlog = backlog}),
      m_listen(m_listener.Fd()) {
    // The thread is started in the body, after all members are initialised, because Run uses
    // m_listen, m_script and the flags.
    m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

LoopbackPeer::~LoopbackPeer() {
    m_thread.request_stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string LoopbackPeer::Received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

namespace {

// The flag is checked every 5 ms until the deadline. The final read means a flag set just at the
// deadline still counts as true.
bool WaitForFlag(const std::atomic<bool>& flag, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!flag && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return flag;
}

}  // namespace

bool LoopbackPeer::WaitScriptDone(int ms) const { return WaitForFlag(m_scriptDone, ms); }

bool LoopbackPeer::WaitClientClosed(int ms) const { return WaitForFlag(m_clientClosed, ms); }

bool LoopbackPeer::ReadSome(int fd, std::stop_token& stop, bool untilLineEnd) {
    char buffer[4096];
    for (;;) {
        if (!WaitReadable(fd, stop)) return false;
        // A ReadLine step reads one byte at a time so that nothing after the LF is consumed; later
        // bytes stay in the socket for the next step. For "HELP\r\nX", six reads return and the X
        // stays.
        const ssize_t n = ::recv(fd, buffer, untilLineEnd ? 1 : sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 is an orderly close; a negative result other than EINTR, such as a reset,
        // counts as an end too.
        if (n <= 0) {
            m_clientClosed = true;  // an orderly close or a reset
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_received.append(buffer, static_cast<size_t>(n));
        // In line mode buffer[0] is the single byte just read.
        if (!untilLineEnd || buffer[0] == '\n') return true;
    }
}

void LoopbackPeer::Run(std::stop_token stop) {
    // A stop before any client connects returns without setting m_scriptDone.
    if (!WaitReadable(m_listen, stop)) return;
    // Only one connection is ever accepted, so each peer serves one client.
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    for (const PeerStep& step : m_script) {
        if (stop.stop_requested()) break;
        switch (step.kind) {
        case PeerStep::Kind::Send:
            ::send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL);
            break;
        case PeerStep::Kind::Pause:
            // Pause does not watch the stop token, so destroying the peer waits for the sleep to
            // end.
            std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
            break;
        case PeerStep::Kind::ReadLine:
            // The result is ignored: the script goes on even if the client ended the connection
            // during the read.
            ReadSome(fd, stop, true);
            break;
        case PeerStep::Kind::Reset: {
            // Linger on with a timeout of 0 makes close discard unsent data and send a reset
            // instead of a FIN.
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            [[fallthrough]];
        }
        case PeerStep::Kind::Close:
            ::close(fd);
            fd = -1;
            break;
        }
        // Once the connection is closed, no later step can run.
        if (fd < 0) break;
    }
    // This is set even when a stop request cut the script short.
    m_scriptDone = true;
    if (fd < 0) return;
    // Reading until the end is what lets ReadSome set m_clientClosed, which WaitClientClosed
    // relies on.
    while (ReadSome(fd, stop, false)) {
    }
    ::close(fd);
}
