#pragma once
// A TCP socket of the test's own on 127.0.0.1, on a port the system chooses,
// so that no other program on the machine can be behind it.
#include <atomic>
#include <thread>

#include "platform/UniqueFd.h"

class LoopbackListener {
public:
    enum class Kind {
        // Bound, never listening: connections are refused, and while the
        // socket lives no other socket can take the port.
        Refusing,
        // Listening: the kernel completes connections into the backlog; they
        // are accepted only by whoever takes Fd() (nobody, for a silent peer).
        Listening,
        // Listening, with a thread of its own that accepts each connection and
        // closes it at once, so that a busy client never waits on a full
        // backlog. Accepted() counts them.
        AcceptAndClose,
    };
    struct Options {
        int backlog = 8;
        bool nonBlocking = false;  // the socket is O_NONBLOCK (for an owner's epoll loop)
    };

    // Throws std::runtime_error, with the system's reason, when the socket cannot be made.
    explicit LoopbackListener(Kind kind);
    LoopbackListener(Kind kind, Options options);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return m_port; }
    int Fd() const { return m_fd.Get(); }
    // True when a client's connection waits in the backlog (Listening).
    bool HasPendingConnection() const;
    // Connections accepted and closed so far (AcceptAndClose).
    int Accepted() const { return m_accepted.load(); }

private:
    void AcceptUntilStopped();

    UniqueFd m_fd;
    UniqueFd m_stop;  // eventfd that ends the accepting thread
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// A port on 127.0.0.1 where nothing listens: a Refusing socket held for the
// life of the test process, so no other program can start listening there.
int ClosedLoopbackPort();
