#pragma once
// One client connection: greeting, one request line, one answer, close.
// Runs on its own thread and owns the socket; every wait is bounded.
#include "platform/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

class AgentAnswers;

struct SessionLimits {
    std::size_t MaxRequestLength = 4096;
    std::chrono::milliseconds RequestTimeOut{5000};
};

class AgentSession {
public:
    AgentSession(UniqueFd socket, AgentAnswers& answers, SessionLimits limits);
    void Run();

private:
    // The answer for what the client sent; empty when it closed without a request.
    std::string Converse();
    void CloseGracefully();

    UniqueFd m_socket;
    AgentAnswers& m_answers;
    SessionLimits m_limits;
};

// Sends all of `text` (MSG_NOSIGNAL); false when the peer is gone.
bool SendAll(int fd, std::string_view text);
