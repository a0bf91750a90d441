#pragma once
// The agent's listener: accepts connections, closes those from clients not in
// the allow-list without a word, turns away connections beyond the limit, and
// runs each accepted one as an AgentSession on its own thread. The server owns
// the session threads and joins them when it is destroyed.
#include "agent/AgentAnswers.h"
#include "agent/AgentOptions.h"
#include "agent/AgentSession.h"
#include "agent/AllowList.h"
#include "agent/PathRoots.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <thread>

class AgentServer {
public:
    // Binds and listens; throws std::system_error or std::invalid_argument
    // (a bad address, network or root) with a message for the user.
    explicit AgentServer(const AgentOptions& options);
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;
    ~AgentServer();

    std::uint16_t Port() const;
    // Serves until `stopFd` becomes readable (a signalfd or an eventfd).
    void Run(int stopFd);

private:
    struct SessionSlot {
        std::atomic<bool> done{false};
        std::jthread thread;
    };
    void AcceptOne();
    void ReapFinished();

    AllowList m_allowed;
    PathRoots m_roots;
    AgentAnswers m_answers;
    SessionLimits m_limits;
    std::size_t m_maxConnections;
    UniqueFd m_listener;
    std::list<SessionSlot> m_sessions;
};
