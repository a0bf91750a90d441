/*
 * Serves one connection. Run sets a send time-out and sends the greeting. Converse then reads one
 * request line and computes its answer, Run sends that answer, and CloseGracefully shuts down
 * writing and drains input. Converse reads under a single deadline for the whole request, into a
 * buffer capped at MaxRequestLength. WaitReadable and Receive bound each wait and retry on EINTR.
 */
#include "agent/AgentSession.h"

#include "protocol/AgentConversation.h"
#include "agent/AgentAnswers.h"
#include "agent/AgentRequest.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// After the answer the agent stops sending and reads whatever the client still
// sends until it closes, so unread input never turns the close into a reset
// that could destroy the answer on its way.
constexpr auto kLingerTime = std::chrono::milliseconds(2000);
// Draining stops after 64 KiB or 2 s, whichever comes first.
constexpr std::size_t kLingerBytes = 64 * 1024;
// SO_SNDTIMEO of 2 s makes a send to a client that never reads fail instead of blocking the
// session thread.
constexpr timeval kSendTimeOut{2, 0};

// Waits until `fd` is readable or `deadline` passes; false on time-out.
bool WaitReadable(int fd, Clock::time_point deadline)
{
    for (;;) {
        // The time left is recomputed on each pass, so retries after EINTR never stretch the
        // deadline. The cast truncates, so 0.9 ms left becomes 0 and counts as a time-out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

ssize_t Receive(int fd, char* buffer, std::size_t size)
{
    ssize_t n = 0;
    do {
        n = ::recv(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

bool SendAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        // A send that times out returns -1 with EAGAIN, which ends the loop with false.
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

AgentSession::AgentSession(UniqueFd socket, AgentAnswers& answers, SessionLimits limits)
    : m_socket(std::move(socket)), m_answers(answers), m_limits(limits)
{
}

void AgentSession::Run()
{
    ::setsockopt(m_socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &kSendTimeOut, sizeof kSendTimeOut);
    if (!SendAll(m_socket.Get(), kGreeting)) {
        return;
    }
    const std::string answer = Converse();
    // An empty answer means the client closed early. The connection is still closed gracefully.
    if (!answer.empty()) {
        SendAll(m_socket.Get(), answer);
    }
    CloseGracefully();
}

std::string AgentSession::Converse()
{
    const auto deadline = Clock::now() + m_limits.RequestTimeOut;
    std::string received;
    char chunk[512];
    for (;;) {
        if (const auto end = received.find('\n'); end != std::string::npos) {
            // end + 1 counts the '\n'. With a limit of 16, "GetFileSize(abc)" plus its newline is
            // 17 bytes and is too long. Bytes after the first newline are ignored.
            if (end + 1 > m_limits.MaxRequestLength) {
                return std::string(kErrorRequestTooLong);
            }
            std::string_view line(received.data(), end);
            // The CR of a CRLF line end is stripped here but still counts toward the length limit.
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
            const ParsedRequest parsed = ParseRequestLine(line);
            return parsed.Request ? m_answers.Answer(*parsed.Request) : parsed.Error;
        }
        if (received.size() >= m_limits.MaxRequestLength) {
            return std::string(kErrorRequestTooLong);
        }
        if (!WaitReadable(m_socket.Get(), deadline)) {
            return std::string(kErrorRequestTimedOut);
        }
        // room is always positive, because the check above returns once received reaches the
        // limit.
        const std::size_t room = m_limits.MaxRequestLength - received.size();
        const ssize_t n = Receive(m_socket.Get(), chunk, room < sizeof chunk ? room : sizeof chunk);
        // 0 means an orderly close, and a negative value is a reset or another receive error.
        if (n <= 0) {
            return {}; // closed (or reset) before a whole request arrived
        }
        received.append(chunk, static_cast<std::size_t>(n));
    }
}

void AgentSession::CloseGracefully()
{
    ::shutdown(m_socket.Get(), SHUT_WR);
    const auto deadline = Clock::now() + kLingerTime;
    std::size_t drained = 0;
    char chunk[1024];
    while (drained < kLingerBytes && WaitReadable(m_socket.Get(), deadline)) {
        const ssize_t n = Receive(m_socket.Get(), chunk, sizeof chunk);
        // A close or error from the client ends draining at once.
        if (n <= 0) {
            break;
        }
        drained += static_cast<std::size_t>(n);
    }
}
