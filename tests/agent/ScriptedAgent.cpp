/*
 * Runs one scripted conversation on a background jthread. The constructor binds and listens on
 * port 6282 of the given address, then starts Play. Play waits for one connection, greets, reads
 * until a newline, stores the request under m_mutex, may answer, and then holds the connection
 * until the peer closes it. Request joins that thread before reading m_request, so the value it
 * returns is final. The destructor stops and joins the thread before closing the listener.
 */
#include "tests/agent/ScriptedAgent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;
// The port is fixed. SO_REUSEADDR lets a new agent bind it while an earlier agent's connections
// are still in TIME_WAIT.
constexpr int kPort = 6282;

// Waits up to `limit` for `fd` to become readable, in short steps so a stop
// request is seen.
bool WaitReadable(int fd, std::chrono::milliseconds limit, const std::stop_token& stop)
{
    // poll waits at most 50 ms per round, so a stop is noticed within about that time. A result
    // above zero also covers POLLHUP or POLLERR; the following recv then returns 0 or an error and
    // the caller stops.
    const auto deadline = Clock::now() + limit;
    while (!stop.stop_requested() && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            return true;
        }
    }
    return false;
}

void Pause(std::chrono::milliseconds delay, const std::stop_token& stop)
{
    // Sleeps in 10 ms steps so a stop ends the pause early. A zero delay returns at once.
    const auto deadline = Clock::now() + delay;
    while (!stop.stop_requested() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

ScriptedAgent::ScriptedAgent(const std::string& address, AgentScript script) : m_script(std::move(script))
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(kPort);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    // If bind or listen fails, m_listener stays -1, Listening() is false, no thread starts, and
    // Request returns an empty string at once.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    m_listener = fd;
    // The thread starts only after m_listener is set, because Play reads it.
    m_thread = std::jthread([this](std::stop_token stop) { Play(stop); });
}

ScriptedAgent::~ScriptedAgent()
{
    // Assigning an empty jthread requests a stop and joins. Doing this before close means Play
    // never polls a closed descriptor.
    m_thread = {}; // stop and join
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

std::string ScriptedAgent::Request()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
    const std::lock_guard lock(m_mutex);
    return m_request;
}

void ScriptedAgent::Play(std::stop_token stop)
{
    // If nothing connects within 10 s, or a stop comes first, the script ends and m_request stays
    // empty.
    if (!WaitReadable(m_listener, std::chrono::seconds(10), stop)) {
        return;
    }
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return;
    }
    Pause(m_script.greetAfter, stop);
    ::send(client, m_script.greeting.data(), m_script.greeting.size(), MSG_NOSIGNAL);
    std::string request;
    char chunk[256];
    // Reads until some received chunk holds a newline, the peer closes, or 3 s pass in silence.
    // Everything received is kept, including any bytes after the newline.
    while (request.find('\n') == std::string::npos && WaitReadable(client, std::chrono::seconds(3), stop)) {
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) {
            break;
        }
        request.append(chunk, static_cast<std::size_t>(n));
    }
    {
        const std::lock_guard lock(m_mutex);
        m_request = request;
    }
    // With no request or no scripted answer, nothing is sent and the connection is only held.
    if (!request.empty() && m_script.answer) {
        Pause(m_script.answerAfter, stop);
        ::send(client, m_script.answer->data(), m_script.answer->size(), MSG_NOSIGNAL);
    }
    // Hold the connection until the probe closes it.
    while (WaitReadable(client, std::chrono::seconds(3), stop) && ::recv(client, chunk, sizeof chunk, 0) > 0) {
    }
    ::close(client);
}
