// ReadReply, SendCommand and ParseReplyCode against a scripted loopback peer.
#include "LoopbackPeer.h"
#include "net/MSockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void Connect(TMTCPClient& client, const LoopbackPeer& peer, int timeOut) {
    client.Host = "127.0.0.1";
    client.Port = peer.Port();
    client.TimeOut = timeOut;
    client.SetClientType(TClientType::ctBlocking);
    client.Open();
    ASSERT_TRUE(client.Connected()) << "LastError " << client.LastError();
}

struct ReplyCase {
    const char* name;
    std::vector<PeerStep> script;
    int timeOut;           // the client's idle limit, ms
    std::string reply;     // what ReadReply must return
    int minMs, maxMs;      // how long it may take
    bool stillConnected;   // false when the peer's close ended the reply
    int code;              // ParseReplyCode of the reply
};

std::ostream& operator<<(std::ostream& os, const ReplyCase& c) { return os << c.name; }

class ReadReplyCases : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReadReplyCases, ReturnsTheReplyAtTheRightMoment) {
    const ReplyCase& c = GetParam();
    LoopbackPeer peer(c.script);
    TMTCPClient client;
    Connect(client, peer, c.timeOut);

    const auto start = Clock::now();
    const std::string reply = client.ReadReply();
    const int took = MsSince(start);

    EXPECT_EQ(reply, c.reply);
    EXPECT_GE(took, c.minMs);
    EXPECT_LE(took, c.maxMs);
    EXPECT_EQ(client.Connected(), c.stillConnected);
    EXPECT_EQ(TMTCPClient::ParseReplyCode(reply), c.code);
}

// Replies that end by their own last line are read at once: they get a long
// idle limit that they must not wait for. Upper bounds carry the slack of a
// busy machine; pauses of the peer that must stay inside (or outside) an idle
// limit are far from it.
constexpr int kLongIdle = 10000;
constexpr int kAtOnce = 5000;
constexpr int kSlack = 3000;

INSTANTIATE_TEST_SUITE_P(
    Replies, ReadReplyCases,
    ::testing::Values(
        ReplyCase{"SingleLine", {Send("220 ready\r\n")}, kLongIdle, "220 ready\r\n", 0, kAtOnce, true, 220},
        ReplyCase{"ContinuationThenFinal", {Send("250-first\r\n250 last\r\n")}, kLongIdle,
                  "250-first\r\n250 last\r\n", 0, kAtOnce, true, 250},
        ReplyCase{"FinalLineComesLaterWithinTheIdleLimit",
                  {Send("250-first\r\n"), Pause(300), Send("250 last\r\n")}, kLongIdle,
                  "250-first\r\n250 last\r\n", 250, 300 + kSlack, true, 250},
        // Two pauses of 1000 ms each inside an idle limit of 1800 ms: the reply
        // takes longer than the limit only because each byte restarted it.
        ReplyCase{"EachByteRestartsTheIdlePeriod",
                  {Send("2"), Pause(1000), Send("2"), Pause(1000), Send("0 ok\r\n")}, 1800,
                  "220 ok\r\n", 1900, 2000 + kSlack, true, 220},
        ReplyCase{"ContinuationAloneEndsByTheIdleLimit", {Send("250-first\r\n")}, 500,
                  "250-first\r\n", 500, 500 + kSlack, true, 250},
        ReplyCase{"FinalLineAfterTheIdleLimitIsNotWaitedFor",
                  {Send("250-first\r\n"), Pause(4000), Send("250 last\r\n")}, 300, "250-first\r\n",
                  300, 300 + kSlack, true, 250},
        ReplyCase{"FourCharacterLastLineDoesNotEnd", {Send("214 \r\n")}, 500, "214 \r\n", 500,
                  500 + kSlack, true, 214},
        ReplyCase{"LineWithoutCodeDoesNotEnd", {Send("hello there\r\n")}, 500,
                  "hello there\r\n", 500, 500 + kSlack, true, -1},
        ReplyCase{"LineEndedByLfAloneDoesNotEnd", {Send("220 ready\n")}, 500, "220 ready\n", 500,
                  500 + kSlack, true, 220},
        ReplyCase{"LfSeparatedLinesThenCrLf", {Send("250-a\n250 b\r\n")}, kLongIdle, "250-a\n250 b\r\n",
                  0, kAtOnce, true, 250},
        ReplyCase{"PeerCloseEndsTheReplyAndClosesTheClient",
                  {Send("220 partial"), CloseConnection()}, kLongIdle, "220 partial", 0, kAtOnce, false, 220},
        ReplyCase{"PeerClosesWithoutSending", {CloseConnection()}, kLongIdle, "", 0, kAtOnce, false, -1},
        ReplyCase{"SilentPeerEndsByTheIdleLimit", {}, 300, "", 300, 300 + kSlack, true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadReply, LeavesTheNextReplyInTheSocket) {
    LoopbackPeer peer({Send("220 first\r\n221 second\r\n")});
    TMTCPClient client;
    Connect(client, peer, 1000);
    ASSERT_TRUE(client.WaitForData(1000));
    EXPECT_EQ(client.ReadReply(), "220 first\r\n");
    EXPECT_EQ(client.ReadReply(), "221 second\r\n");
}

TEST(ReadReply, WaitingOnASilentServerBurnsNoProcessorTime) {
    LoopbackPeer peer({});
    TMTCPClient client;
    Connect(client, peer, 1500);

    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = Clock::now();
    EXPECT_EQ(client.ReadReply(), "");
    const int wallMs = MsSince(start);
    getrusage(RUSAGE_THREAD, &after);

    auto us = [](const timeval& t) { return t.tv_sec * 1'000'000LL + t.tv_usec; };
    const long long cpuUs = us(after.ru_utime) - us(before.ru_utime) + us(after.ru_stime) -
                            us(before.ru_stime);
    EXPECT_GE(wallMs, 1500);
    // A busy wait would use about the whole wall time; sleeping in poll uses next to none.
    EXPECT_LT(cpuUs, wallMs * 1000LL / 20) << "cpu " << cpuUs << " us over " << wallMs << " ms";
}

TEST(SendCommand, SendsTheCommandWithCrLfAndParsesTheReply) {
    LoopbackPeer peer({ReadLine(), Send("214-Commands:\r\n214 HELO MAIL RCPT DATA\r\n")});
    TMTCPClient client;
    Connect(client, peer, 2000);
    EXPECT_EQ(client.SendCommand("HELP"), 214);
    EXPECT_EQ(client.CmdResult(), "214-Commands:\r\n214 HELO MAIL RCPT DATA\r\n");
    EXPECT_EQ(peer.Received(), "HELP\r\n");
}

TEST(SendCommand, EmptyCommandOnlyReadsTheReply) {
    LoopbackPeer peer({Send("220 hello\r\n")});
    TMTCPClient client;
    Connect(client, peer, 2000);
    EXPECT_EQ(client.SendCommand(""), 220);
    EXPECT_EQ(client.CmdResult(), "220 hello\r\n");
    client.Close();
    // Once the peer has read the close, it has read all the client sent.
    ASSERT_TRUE(peer.WaitClientClosed(5000));
    EXPECT_EQ(peer.Received(), "");
}

struct CodeCase {
    const char* name;
    const char* text;
    int code;
};

std::ostream& operator<<(std::ostream& os, const CodeCase& c) {
    return os << ::testing::PrintToString(std::string(c.text));
}

class ParseReplyCodeCases : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ParseReplyCodeCases, TakesTheLeadingDigitsOfTheLastLine) {
    EXPECT_EQ(TMTCPClient::ParseReplyCode(GetParam().text), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseReplyCodeCases,
    ::testing::Values(CodeCase{"OneLine", "214 Help\r\n", 214},
                      CodeCase{"TwoLinesLastIs214", "250-first\r\n214 HELP\r\n", 214},
                      CodeCase{"NoLineBreak", "250 ok", 250},
                      CodeCase{"Empty", "", -1},
                      CodeCase{"OnlyALineBreak", "\r\n", -1},
                      CodeCase{"LastLineStartsWithALetter", "220 ready\r\nhello\r\n", -1},
                      CodeCase{"BlanksAndControlsTrimmed", "  \t42 x  \r\n", 42},
                      CodeCase{"EmptyLastLine", "220 a\r\n\r\n", -1},
                      CodeCase{"SingleDigit", "5", 5},
                      CodeCase{"LargestInt", "2147483647 max", 2147483647},
                      CodeCase{"TooLargeForAnInt", "99999999999 huge", -1},
                      CodeCase{"LfLineBreaks", "250-a\n250 b", 250},
                      CodeCase{"CrLineBreaks", "220 a\r221 b\r", 221}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
