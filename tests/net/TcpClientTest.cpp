// Opening, reading and writing with the blocking TCP client over loopback.
#include "LoopbackPeer.h"
#include "net/MSockets.h"
#include "tests/support/LocalResolver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// What a busy machine may add to a time that is measured: upper bounds only.
constexpr int kBusySlackMs = 3000;

// The difference is truncated to whole milliseconds.
int MsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A short idle limit of 1000 ms and blocking mode, so that Open connects; tests override only what
// they need.
void Prepare(TMTCPClient& client, const std::string& host, int port) {
    client.Host = host;
    client.Port = port;
    client.TimeOut = 1000;
    client.SetClientType(TClientType::ctBlocking);
}

TEST(TcpClientOpen, ConnectsToADottedAddressAndToAName) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        // Each host gets a new peer, because a peer accepts one connection only.
        LoopbackPeer peer({});
        TMTCPClient client;
        Prepare(client, host, peer.Port());
        client.Open();
        EXPECT_TRUE(client.Connected()) << host;
        EXPECT_EQ(client.State(), TSocketState::Connected) << host;
        EXPECT_EQ(client.LastError(), 0) << host;
        EXPECT_GE(client.Handle(), 0) << host;
        client.Close();
        EXPECT_EQ(client.State(), TSocketState::Closed);
        EXPECT_EQ(client.Handle(), -1);
    }
}

TEST(TcpClientOpen, UnresolvableNameLeavesItClosedWithTheLookupError) {
    // In a child whose resolver is local and answers nothing: no query leaves
    // the machine. The child gives back LastError, or -1 when anything else
    // was wrong.
    const auto error = InChildWithLocalResolver([] {
        TMTCPClient client;
        Prepare(client, "no-such-host.orvane-test.invalid", 80);
        int reported = 0;
        bool messageEmpty = true;
        client.OnError = [&](TCustomMSocket&, int error, const std::string& msg) {
            reported = error;
            messageEmpty = msg.empty();
        };
        client.Open();
        const bool closed = !client.Connected() && client.State() == TSocketState::Closed;
        // Returns LastError only when the client ended closed, OnError reported that same code,
        // and the message was empty; otherwise it returns -1.
        return closed && messageEmpty && reported == client.LastError() ? client.LastError() : -1;
    });
    ASSERT_TRUE(error.has_value()) << "the child with a private resolver did not report";
    // Any error code between these two constants is accepted as a lookup failure.
    EXPECT_GE(*error, net::kWsaHostNotFound);
    EXPECT_LE(*error, net::kWsaNoData);
}

TEST(TcpClientOpen, ClosedPortFailsAtOnceWithConnectionRefused) {
    TMTCPClient client;
    Prepare(client, "127.0.0.1", ClosedLoopbackPort());
    const auto start = Clock::now();
    client.Open();
    // Refused at once, not after the connect time limit.
    EXPECT_LT(MsSince(start), kBusySlackMs);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.LastError(), net::kWsaEconnrefused);
    EXPECT_EQ(client.Handle(), -1);
}

TEST(TcpClientOpen, NextOpenClearsTheLastError) {
    LoopbackPeer peer({});
    TMTCPClient client;
    Prepare(client, "127.0.0.1", ClosedLoopbackPort());
    client.Open();
    ASSERT_EQ(client.LastError(), net::kWsaEconnrefused);
    // The same object opens again after a refused connection, which shows that Open resets
    // LastError to 0 on success.
    client.Port = peer.Port();
    client.Open();
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.LastError(), 0);
}

TEST(TcpClientOpen, OpenWhileConnectedAndClientTypeWhileConnectedChangeNothing) {
    LoopbackPeer peer({});
    TMTCPClient client;
    Prepare(client, "127.0.0.1", peer.Port());
    int connects = 0;
    client.OnConnect = [&](TCustomMSocket& sender, TCustomMSocket& socket) {
        EXPECT_EQ(&sender, &client);
        EXPECT_EQ(&socket, &client);
        ++connects;
    };
    // Only this call connects. The later Open, SetConnected(true) and SetClientType calls must
    // keep the same handle, fire no second OnConnect, and leave the client in blocking mode.
    client.SetConnected(true);
    ASSERT_TRUE(client.Connected());
    const int handle = client.Handle();
    client.Open();
    client.SetConnected(true);
    client.SetClientType(TClientType::ctNonBlocking);
    EXPECT_EQ(client.Handle(), handle);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(client.ClientType(), TClientType::ctBlocking);
    // Blocking mode uses no event mask, unlike the default non-blocking mask checked in the next
    // test.
    EXPECT_EQ(client.EventMask(), 0);
    client.SetConnected(false);
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClientOpen, NonBlockingModeIsNotBuiltAndSaysSo) {
    LoopbackPeer peer({});
    TMTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = peer.Port();
    // Without SetClientType the client is non-blocking, and Open refuses that mode with the
    // operation-not-supported error.
    EXPECT_EQ(client.ClientType(), TClientType::ctNonBlocking);
    EXPECT_EQ(client.EventMask(), TCustomMSocket::kNonBlockingEventMask);
    client.Open();
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.LastError(), net::kWsaEopnotsupp);
}

// A listener whose accept queue is full drops further connection attempts
// unanswered, like a host that does not answer.
struct UnansweringListener {
    int listenFd = -1;
    int fillerFd = -1;
    int port = 0;
    UnansweringListener() {
        // Binding to port 0 lets the system pick the port, which getsockname reads back into a.
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd, 0);
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        fillerFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fillerFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~UnansweringListener() {
        ::close(fillerFd);
        ::close(listenFd);
    }
};

// Opens towards a host that does not answer; how long Open took, in ms.
int OpenUnanswered(TMTCPClient& client) {
    UnansweringListener listener;
    Prepare(client, "127.0.0.1", listener.port);
    // A TimeOut far below both time limits shows that the connect wait follows ConnectTimeLimit
    // and not TimeOut.
    client.TimeOut = 100;  // the idle limit of replies does not shorten a connect
    const auto start = Clock::now();
    client.Open();
    const int took = MsSince(start);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.LastError(), net::kWsaEtimedout);
    return took;
}

TEST(TcpClientOpen, UnansweredConnectGivesUpAtTheTimeLimit) {
    TMTCPClient client;
    client.ConnectTimeLimit = 800;
    const int took = OpenUnanswered(client);
    EXPECT_GE(took, 800);
    EXPECT_LT(took, 800 + kBusySlackMs);
}

TEST(TcpClientOpen, UnansweredConnectLastsAboutTwentyOneSeconds) {
    TMTCPClient client;
    // The default connect time limit is 21000 ms, which this test waits out in full.
    EXPECT_EQ(client.ConnectTimeLimit, 21000);
    const int took = OpenUnanswered(client);
    EXPECT_GE(took, 21000);
    EXPECT_LT(took, 21000 + kBusySlackMs);
}

TEST(TcpClientData, ReceiveTextOnASilentServerReturnsEmptyAtOnce) {
    LoopbackPeer peer({});
    TMTCPClient client;
    Prepare(client, "127.0.0.1", peer.Port());
    client.Open();
    ASSERT_TRUE(client.Connected());
    const auto start = Clock::now();
    // -1 on a connection that is open but silent; after the peer closes, the next test expects 0
    // instead.
    EXPECT_EQ(client.DataAvailable(), -1);
    EXPECT_EQ(client.ReceiveText(), "");
    // Not a blocking read, which would wait for the silent server for ever.
    EXPECT_LT(MsSince(start), kBusySlackMs);
}

TEST(TcpClientData, AfterThePeerClosedDataAvailableIsZeroAndReceiveTextEmpty) {
    LoopbackPeer peer({Send("hello"), CloseConnection()});
    TMTCPClient client;
    Prepare(client, "127.0.0.1", peer.Port());
    client.Open();
    ASSERT_TRUE(client.Connected());
    // WaitScriptDone makes sure the close has happened before reading, and WaitForData that the
    // bytes have arrived.
    ASSERT_TRUE(peer.WaitScriptDone(2000));
    ASSERT_TRUE(client.WaitForData(1000));
    EXPECT_EQ(client.DataAvailable(), 5);
    EXPECT_EQ(client.ReceiveText(), "hello");
    // After the five bytes are read, 0 marks the end of the stream.
    EXPECT_EQ(client.DataAvailable(), 0);
    EXPECT_EQ(client.ReceiveText(), "");
    // A peer's close does not change the client's state; the caller learns it from reads.
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.LastError(), 0);
}

TEST(TcpClientData, ReceiveTextReturnsWhatWasWaitingAndLeavesTheRest) {
    // "second" is sent only once the client has read "first" and said so.
    LoopbackPeer peer({Send("first"), ReadLine(), Send("second")});
    TMTCPClient client;
    Prepare(client, "127.0.0.1", peer.Port());
    client.Open();
    ASSERT_TRUE(client.WaitForData(5000));
    EXPECT_EQ(client.ReceiveText(), "first");
    client.SendText("next\n");
    ASSERT_TRUE(client.WaitForData(5000));
    EXPECT_EQ(client.ReceiveText(), "second");
}

TEST(TcpClientData, SendTextReachesThePeerAndEventsReportTheCounts) {
    LoopbackPeer peer({ReadLine(), Send("ok\r\n")});
    TMTCPClient client;
    Prepare(client, "127.0.0.1", peer.Port());
    // The -1 starting values show whether each event fired at all.
    int written = -1, asked = -1, read = -1, readAsked = -1;
    client.OnWriteBuffer = [&](TCustomMSocket&, const void*, int n, int size) {
        written = n;
        asked = size;
    };
    client.OnReadBuffer = [&](TCustomMSocket&, const void* buffer, int n, int size) {
        read = n;
        readAsked = size;
        EXPECT_EQ(std::string(static_cast<const char*>(buffer), n), "ok\r\n");
    };
    client.Open();
    client.SendText("PING\r\n");
    // 6 is the length of "PING\r\n": four letters, CR and LF.
    EXPECT_EQ(written, 6);
    EXPECT_EQ(asked, 6);
    ASSERT_TRUE(client.WaitForData(1000));
    EXPECT_EQ(client.ReceiveText(), "ok\r\n");
    // 4 is the length of "ok\r\n".
    EXPECT_EQ(read, 4);
    EXPECT_EQ(readAsked, 4);
    EXPECT_EQ(peer.Received(), "PING\r\n");
}

TEST(TcpClientData, SendingToAResetConnectionRecordsAnErrorAndDoesNotKillTheProcess) {
    LoopbackPeer peer({ResetConnection()});
    TMTCPClient client;
    Prepare(client, "127.0.0.1", peer.Port());
    client.Open();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(peer.WaitScriptDone(2000));
    ASSERT_TRUE(client.WaitForData(1000));
    // The loop runs up to five sends, since a send right after the reset can still succeed before
    // the error is reported. Starting at 1 makes the loop body run at least once.
    int sent = 1;
    for (int i = 0; i < 5 && sent != 0; ++i) sent = client.SendBuf("x", 1);
    // Reaching this line at all shows that sending on a reset socket did not end the process.
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(client.LastError() == net::kWsaEconnreset ||
                client.LastError() == net::kWsaEshutdown)
        << client.LastError();
}

TEST(TcpClientLifetime, DestroyClosesTheSocketAndFiresOnDestroy) {
    LoopbackPeer peer({});
    bool destroyed = false;
    {
        TMTCPClient client;
        Prepare(client, "127.0.0.1", peer.Port());
        client.OnDestroy = [&](TCustomMSocket&) { destroyed = true; };
        client.Open();
        ASSERT_TRUE(client.Connected());
    }
    // Leaving the scope destroyed the client, which fired OnDestroy.
    EXPECT_TRUE(destroyed);
    // The peer sees the connection end.
    EXPECT_TRUE(peer.WaitClientClosed(5000));
}

}  // namespace
