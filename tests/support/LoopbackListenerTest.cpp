// The tests' own loopback listener, and where the tests read the test servers' ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/UniqueFd.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestServerPorts.h"

namespace {

using namespace std::chrono_literals;

// Connects to 127.0.0.1:port; the socket, or the connect's errno in `error`.
UniqueFd Connect(int port, int& error) {
    // If socket fails, fd holds -1, connect fails with EBADF, and that errno is reported.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // errno is read at once, before anything else can change it.
    error = ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    return fd;
}

// Polls every 5 ms and checks once more after the deadline, so a condition that turns true at the
// last moment still counts.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    return done();
}

TEST(LoopbackListener, RefusingHoldsItsPortAndRefusesConnections) {
    LoopbackListener refusing(LoopbackListener::Kind::Refusing);
    ASSERT_GT(refusing.Port(), 0);
    int error = 0;
    // The returned socket is dropped and closed right away; only the error matters.
    Connect(refusing.Port(), error);
    EXPECT_EQ(error, ECONNREFUSED);
    // Nobody else can listen there while it lives.
    UniqueFd other(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(refusing.Port()));
    // Fails because the bound Refusing socket still owns the port, even though it never listens.
    EXPECT_NE(::bind(other.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Both calls return the one static listener's port.
    EXPECT_EQ(ClosedLoopbackPort(), ClosedLoopbackPort());
}

TEST(LoopbackListener, ListeningCompletesConnectionsThatNobodyAccepts) {
    LoopbackListener silent(LoopbackListener::Kind::Listening);
    EXPECT_FALSE(silent.HasPendingConnection());
    int error = -1;
    const UniqueFd client = Connect(silent.Port(), error);
    EXPECT_EQ(error, 0);
    // The kernel finishes the handshake into the backlog, so connect succeeds and the socket
    // becomes readable without any accept.
    EXPECT_TRUE(WaitUntil([&] { return silent.HasPendingConnection(); }, 2s));
    // A Listening socket has no accepting thread, so its counter stays 0.
    EXPECT_EQ(silent.Accepted(), 0);
}

TEST(LoopbackListener, AcceptAndCloseCountsAndEndsEachConnection) {
    // Twenty connections in a row on a backlog of four pass only if the thread keeps emptying the
    // backlog.
    LoopbackListener listener(LoopbackListener::Kind::AcceptAndClose, {.backlog = 4});
    for (int i = 0; i < 20; ++i) {
        int error = -1;
        const UniqueFd client = Connect(listener.Port(), error);
        ASSERT_EQ(error, 0);
        char byte = 0;
        // A blocking recv returns 0 only at end of stream, that is, once the listener's thread has
        // closed its side.
        EXPECT_EQ(::recv(client.Get(), &byte, 1, 0), 0) << "the listener did not close connection " << i;
    }
    // The thread counts a connection after closing it, so the client can see end of stream before
    // the count rises; hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return listener.Accepted() == 20; }, 2s)) << listener.Accepted();
}

TEST(TestServerPorts, AreReadFromTheServersStateFolder) {
    ScratchFolder state;
    std::filesystem::create_directories(state.Path() / "run");
    // The comment line and the host line sit in the file to show they do not disturb reading the
    // FTP entry.
    std::ofstream(state.Path() / "run" / "ports.env") << "# a comment\nORVANE_TEST_HOST=127.0.0.1\nORVANE_PORT_FTP=40021\n";
    ScopedEnv dir("ORVANE_TEST_SERVERS_DIR", state.Path().string());
    EXPECT_EQ(TestServersPortsFile(), state.Path() / "run" / "ports.env");
    EXPECT_EQ(TestServerPort("FTP"), 40021);
    // A service with no entry in the file throws.
    EXPECT_THROW(TestServerPort("SSH"), std::runtime_error);
}

}  // namespace
