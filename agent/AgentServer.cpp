#include "agent/AgentServer.h"

#include "agent/AgentAnswerText.h"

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

namespace {

AllowList MakeAllowList(const std::vector<std::string>& networks)
{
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
    if (::listen(fd.Get(), 64) != 0) {
        throw std::system_error(errno, std::generic_category(), "listen");
    }
    return fd;
}

std::string AddressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    }
    return text;
}

} // namespace

AgentServer::AgentServer(const AgentOptions& options)
    : m_allowed(MakeAllowList(options.AllowedClients)),
      m_roots(MakeRoots(options.Roots)),
      m_answers(m_roots, options.CpuWindow, options.FolderBudget, options.MaxFolderWalks),
      m_limits{options.MaxRequestLength, options.RequestTimeOut},
      m_maxConnections(options.MaxConnections),
      m_listener(Listen(options.ListenAddress, options.Port))
{
}

AgentServer::~AgentServer()
{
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
        const int n = ::poll(fds, 2, 1000);
        if (n < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        ReapFinished();
        if (n > 0 && (fds[1].revents & POLLIN) != 0) {
            return;
        }
        if (n > 0 && (fds[0].revents & POLLIN) != 0) {
            AcceptOne();
        }
    }
}

void AgentServer::AcceptOne()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    UniqueFd client(::accept4(m_listener.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (!client) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            std::fprintf(stderr, "orvane-agent: accept: %s\n", std::strerror(errno));
            ::usleep(100'000); // out of resources: let sessions end before trying again
        }
        return; // EINTR, EAGAIN, ECONNABORTED and the like: the next poll tries again
    }
    if (!m_allowed.Allows(reinterpret_cast<const sockaddr*>(&peer))) {
        std::fprintf(stderr, "orvane-agent: refused %s: not an allowed client\n", AddressText(peer).c_str());
        return; // closed without a word
    }
    if (m_sessions.size() >= m_maxConnections) {
        std::fprintf(stderr, "orvane-agent: turned away %s: %zu connections already\n", AddressText(peer).c_str(),
                     m_sessions.size());
        ::send(client.Get(), kErrorTooManyConnections.data(), kErrorTooManyConnections.size(),
               MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(client.Get(), SHUT_WR);
        return;
    }
    SessionSlot& slot = m_sessions.emplace_back();
    slot.thread = std::jthread([this, &slot, socket = std::move(client)]() mutable {
        AgentSession(std::move(socket), m_answers, m_limits).Run();
        slot.done.store(true, std::memory_order_release);
    });
}

void AgentServer::ReapFinished()
{
    m_sessions.remove_if([](SessionSlot& slot) { return slot.done.load(std::memory_order_acquire); });
}
