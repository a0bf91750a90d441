/*
 * Runs the listener. The constructor builds the allow-list, the path roots and the shared
 * answerer, then binds the socket. Run polls the listener and the stop descriptor with a
 * one-second time-out. Each wake first reaps finished sessions and flushes held-back log counts,
 * then either returns on stop or accepts one connection. AcceptOne filters by allow-list and by
 * the connection limit, then starts a WorkerThread that runs one AgentSession against the shared
 * m_answers and m_limits and marks its slot done. Slots live in a std::list, so each thread's
 * reference to its own slot stays valid while other slots are added or removed.
 */
#include "agent/AgentServer.h"

#include "protocol/AgentConversation.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace {

AllowList MakeAllowList(const std::vector<std::string>& networks)
{
    // Any --allow entry replaces the loopback default entirely rather than adding to it.
    if (networks.empty()) {
        return AllowList::LoopbackOnly();
    }
    AllowList list;
    for (const std::string& network : networks) {
        list.Add(network);
    }
    return list;
}

PathRoots MakeRoots(const std::vector<std::string>& folders)
{
    PathRoots roots;
    for (const std::string& folder : folders) {
        roots.Add(folder);
    }
    return roots;
}

UniqueFd Listen(const std::string& address, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0) {
        throw std::invalid_argument("--listen needs a numeric IP address, not \"" + address + "\": " + gai_strerror(rc));
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    UniqueFd fd(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.Get(), found->ai_addr, found->ai_addrlen) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot listen on " + address + " port " + service);
    }
    // The service asks once per agent job, all jobs in the same instant: room
    // for as many waiting connections as the system allows.
    if (::listen(fd.Get(), SOMAXCONN) != 0) {
        throw std::system_error(errno, std::generic_category(), "listen");
    }
    return fd;
}

std::string AddressText(const sockaddr_storage& address)
{
    // "?" stays in place for families other than IPv4 and IPv6.
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    }
    return text;
}

} // namespace

// Members are initialized in declaration order. m_roots is built before m_answers, which keeps a
// reference to it, and the listener is bound last. A bad network or root therefore throws before
// any port is taken.
AgentServer::AgentServer(const AgentOptions& options)
    : m_allowed(MakeAllowList(options.AllowedClients)),
      m_roots(MakeRoots(options.Roots)),
      m_answers(m_roots, options.CpuWindow, options.FolderBudget, options.MaxFolderWalks),
      m_limits{options.MaxRequestLength, options.RequestTimeOut},
      m_maxConnections(options.MaxConnections),
      m_listener(Listen(options.ListenAddress, options.Port))
{
    if (m_roots.Empty()) {
        std::fprintf(stderr, "orvane-agent: no --root given: every disk, folder and file request will be refused "
                             "(\"path not allowed\"); give --root FOLDER for each folder tree to be measured\n");
    } else if (const int refusal = m_roots.Openat2Refusal(); refusal != 0) {
        std::fprintf(stderr, "orvane-agent: openat2() is refused here (%s): paths below the roots are opened one "
                             "component at a time\n", std::strerror(refusal));
    }
}

AgentServer::~AgentServer()
{
    // Clearing in the body ends the session threads while every member they use still exists.
    m_sessions.clear(); // joins every session; each one ends within its own time limits
}

std::uint16_t AgentServer::Port() const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

void AgentServer::Run(int stopFd)
{
    for (;;) {
        pollfd fds[2] = {{m_listener.Get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        // The one-second time-out lets reaping and log flushing run even when no connection
        // arrives. EINTR leaves n negative, and the revents checks below are skipped.
        const int n = ::poll(fds, 2, 1000);
        if (n < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        ReapFinished();
        LogHeldBackRefusals();
        m_answers.FlushHeldBackRefusals();
        // Stop is tested before accept, so a connection pending in the same wake is left
        // unaccepted.
        if (n > 0 && (fds[1].revents & POLLIN) != 0) {
            return;
        }
        if (n > 0 && (fds[0].revents & POLLIN) != 0) {
            AcceptOne();
        }
    }
}

// When the limiter is not yet due, the line is not written. When it is due, the count returned by
// TakeHeldBack is appended to the line.
void AgentServer::LogRefusal(platform::RateLimit& limit, const std::string& line, const char* what)
{
    if (!limit.Allow(platform::RateLimit::Clock::now())) {
        return;
    }
    const std::size_t more = limit.TakeHeldBack();
    if (more > 0) {
        std::fprintf(stderr, "orvane-agent: %s (and %zu more %s before it)\n", line.c_str(), more, what);
    } else {
        std::fprintf(stderr, "orvane-agent: %s\n", line.c_str());
    }
}

void AgentServer::LogHeldBackRefusals()
{
    const auto now = platform::RateLimit::Clock::now();
    // For each limiter that has lines held back and is due, Allow starts a new interval and the
    // held-back count is written. The literal 10 matches the 10-second intervals the two limiters
    // are built with.
    for (auto [limit, what] : {std::pair{&m_turnedAwayLog, "connections turned away"},
                               std::pair{&m_notAllowedLog, "clients refused as not allowed"}}) {
        if (limit->HeldBack() > 0 && limit->Due(now)) {
            limit->Allow(now);
            std::fprintf(stderr, "orvane-agent: %zu more %s in the last %lld s\n", limit->TakeHeldBack(), what,
                         static_cast<long long>(10));
        }
    }
}

void AgentServer::TurnAway(UniqueFd client, const std::string& peer, const std::string& why)
{
    // The refusal line is sent with MSG_DONTWAIT, so a full buffer cannot stall the accept loop,
    // and with MSG_NOSIGNAL, so a closed peer raises no SIGPIPE. Writing is then shut down.
    LogRefusal(m_turnedAwayLog, "turned away " + peer + ": " + why, "connections turned away");
    ::send(client.Get(), kErrorTooManyConnections.data(), kErrorTooManyConnections.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(client.Get(), SHUT_WR);
}

void AgentServer::AcceptOne()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    UniqueFd client(::accept4(m_listener.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (!client) {
        // These errno values mean the process or system is short of descriptors or memory. The 100
        // ms sleep pauses the whole accept loop.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            LogRefusal(m_turnedAwayLog, std::string("accept: ") + std::strerror(errno), "connections turned away");
            ::usleep(100'000); // out of resources: let sessions end before trying again
        }
        return; // EINTR, EAGAIN, ECONNABORTED and the like: the next poll tries again
    }
    // Clients are filtered after accept, so a refused client sees its connection close with
    // nothing sent.
    if (!m_allowed.Allows(reinterpret_cast<const sockaddr*>(&peer))) {
        LogRefusal(m_notAllowedLog, "refused " + AddressText(peer) + ": not an allowed client",
                   "clients refused as not allowed");
        return; // closed without a word
    }
    // The count includes sessions that finished after the last ReapFinished, since their slots are
    // still in the list.
    if (m_sessions.size() >= m_maxConnections) {
        TurnAway(std::move(client), AddressText(peer), std::to_string(m_sessions.size()) + " connections already");
        return;
    }
    SessionSlot& slot = m_sessions.emplace_back();
    // The socket is held in a shared_ptr. If the thread cannot be created, the UniqueFd is still
    // reachable in the catch below and can be turned away.
    auto socket = std::make_shared<UniqueFd>(std::move(client));
    try {
        slot.thread.emplace(
            [this, &slot, socket] {
                try {
                    AgentSession(std::move(*socket), m_answers, m_limits).Run();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "orvane-agent: a session ended with an error: %s\n", e.what());
                } catch (...) {
                    std::fprintf(stderr, "orvane-agent: a session ended with an error\n");
                }
                // The release store pairs with the acquire load in ReapFinished. It is the
                // thread's last step, so a slot is removed only after its session has returned.
                slot.done.store(true, std::memory_order_release);
            },
            platform::WorkerThread::DefaultStackSize());
    } catch (const std::exception& e) {
        // No thread: this client is turned away, the agent goes on.
        m_sessions.pop_back();
        TurnAway(std::move(*socket), AddressText(peer), std::string("no thread for it: ") + e.what());
    }
}

void AgentServer::ReapFinished()
{
    // Removing a slot destroys its WorkerThread object.
    m_sessions.remove_if([](SessionSlot& slot) { return slot.done.load(std::memory_order_acquire); });
}
