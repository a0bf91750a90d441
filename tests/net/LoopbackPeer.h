#pragma once
// A one-connection TCP server on 127.0.0.1 (port chosen by the system) that
// plays a script to the client that connects, then holds the connection until
// the client closes it or the peer is destroyed.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackListener.h"

struct PeerStep {
    enum class Kind { Send, Pause, ReadLine, Close, Reset };
    Kind kind;
    std::string text;
    int ms = 0;
};

inline PeerStep Send(std::string text) { return {PeerStep::Kind::Send, std::move(text)}; }
inline PeerStep Pause(int ms) { return {PeerStep::Kind::Pause, {}, ms}; }
// Reads up to and including the next LF.
inline PeerStep ReadLine() { return {PeerStep::Kind::ReadLine, {}}; }
inline PeerStep CloseConnection() { return {PeerStep::Kind::Close, {}}; }
// Closes with a reset (SO_LINGER 0) instead of an orderly close.
inline PeerStep ResetConnection() { return {PeerStep::Kind::Reset, {}}; }

class LoopbackPeer {
public:
    explicit LoopbackPeer(std::vector<PeerStep> script, int backlog = 4);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int Port() const { return m_listener.Port(); }
    // Everything the peer has read from the client so far.
    std::string Received() const;
    // Waits (bounded) until the script has run to its end.
    bool WaitScriptDone(int ms) const;
    // Waits (bounded) until the client has ended the connection after the
    // script (the peer read its end); Received() is then complete.
    bool WaitClientClosed(int ms) const;

private:
    void Run(std::stop_token stop);
    // Reads and keeps what arrives: false when the connection ended (noted in
    // m_clientClosed) or the peer is stopped.
    bool ReadSome(int fd, std::stop_token& stop, bool untilLineEnd);

    std::vector<PeerStep> m_script;
    LoopbackListener m_listener;
    int m_listen;  // m_listener's socket
    mutable std::mutex m_mutex;
    std::string m_received;
    std::atomic<bool> m_scriptDone{false};
    std::atomic<bool> m_clientClosed{false};
    std::jthread m_thread;
};
