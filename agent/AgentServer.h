#pragma once
// The agent's listener: accepts connections, closes those from clients not in
// the allow-list without a word, turns away connections beyond the limit, and
// runs each accepted one as an AgentSession on its own thread (small stack).
// The server owns the session threads and joins them when it is destroyed. A
// session that fails (an exception, a thread that cannot start) ends alone,
// logged; the agent goes on.
#include "agent/AgentAnswers.h"
#include "agent/AgentOptions.h"
#include "agent/AgentSession.h"
#include "agent/AllowList.h"
#include "agent/PathRoots.h"
#include "platform/RateLimit.h"
#include "platform/UniqueFd.h"
#include "platform/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <optional>
#include <string>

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
        std::optional<platform::WorkerThread> thread;
    };
    void AcceptOne();
    void ReapFinished();
    void TurnAway(UniqueFd client, const std::string& peer, const std::string& why);
    // Refusals go to standard error at most once per interval, with the count
    // of those held back since; a burst of refused clients writes a few lines.
    void LogRefusal(platform::RateLimit& limit, const std::string& line, const char* what);
    void LogHeldBackRefusals();

    AllowList m_allowed;
    PathRoots m_roots;
    AgentAnswers m_answers;
    SessionLimits m_limits;
    std::size_t m_maxConnections;
    UniqueFd m_listener;
    std::list<SessionSlot> m_sessions;
    platform::RateLimit m_turnedAwayLog{std::chrono::seconds(10)};
    platform::RateLimit m_notAllowedLog{std::chrono::seconds(10)};
};
