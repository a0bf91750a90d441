// The ICMP checks against real peers: loopback, and a target namespace that
// answers, drops, rejects or routes by destination address (see NetworkLab).
#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NetworkLab.h"
#include "probes/IcmpEcho.h"
#include "probes/IcmpProbes.h"
#include "probes/Traceroute.h"

// Lets googletest print outcomes and socket kinds by name in failure messages instead of as raw
// values.
void PrintTo(IcmpOutcome outcome, std::ostream* out) { *out << IcmpOutcomeName(outcome); }
void PrintTo(IcmpSocketKind kind, std::ostream* out) {
    *out << (kind == IcmpSocketKind::Ping ? "ping socket" : kind == IcmpSocketKind::Raw ? "raw socket" : "none");
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A result of 0 means healthy and 1 means not, as the expectations below derive from IsHealthy.
// This test needs no lab and runs in the test's own network namespace.
TEST(IcmpProbes, LoopbackAnswersBothChecks) {
    EXPECT_EQ(CheckPing("127.0.0.1", 1), 0);
    EXPECT_EQ(CheckTracert("127.0.0.1", 1), 0);
}

// Builds the lab once for the whole suite and shares it among all tests of this fixture and the
// parameterised one below.
class IcmpLabTest : public ::testing::Test {
protected:
    // On failure, Create leaves a null lab and records why, and whether the host simply cannot
    // make namespaces.
    static void SetUpTestSuite() { s_lab = lab::NetworkLab::Create(s_whyNot, s_unsupported); }
    static void TearDownTestSuite() { s_lab.reset(); }

    // Tests skip when namespaces are unsupported and fail when the lab broke for any other reason.
    // Either way, no test body runs with a null lab.
    void SetUp() override {
        if (s_lab) return;
        if (s_unsupported) GTEST_SKIP() << "network namespaces cannot be made here: " << s_whyNot;
        FAIL() << "the test network could not be built: " << s_whyNot;
    }

    // Runs fn on a thread of its own inside the client namespace.
    template <typename F>
    static auto InClient(F fn) -> decltype(fn()) {
        // result is value-initialised, so a failed entry returns the type's defaults; for
        // ProbeResults those are -1, which match neither 0 nor 1. entered is read only after join,
        // which orders the worker's write before it.
        decltype(fn()) result{};
        bool entered = false;
        std::thread worker([&] {
            entered = s_lab->EnterClient();
            if (entered) result = fn();
        });
        worker.join();
        EXPECT_TRUE(entered) << "could not enter the client namespace";
        return result;
    }

    static inline std::unique_ptr<lab::NetworkLab> s_lab;
    static inline std::string s_whyNot;
    static inline bool s_unsupported = false;
};

// Every case runs once with ping sockets allowed in the client namespace and
// once with only raw sockets.
class IcmpBySocketKind : public IcmpLabTest, public ::testing::WithParamInterface<IcmpSocketKind> {
protected:
    // Returns before touching s_lab when the base SetUp skipped or failed, since the lab may then
    // be null.
    void SetUp() override {
        IcmpLabTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(s_lab->AllowPingSockets(GetParam() == IcmpSocketKind::Ping));
    }
};

struct ProbeCase {
    const char* host;
    IcmpOutcome outcome;
};

// The outcome each host must give. The lab hosts answer, drop, reject, or sit beyond a hop that
// ends the TTL, over both IPv4 and IPv6. A name that cannot resolve closes the list.
const ProbeCase kProbeCases[] = {
    {"127.0.0.1", IcmpOutcome::EchoReply},
    {lab::kTargetAnswers, IcmpOutcome::EchoReply},
    {lab::kTargetDrops, IcmpOutcome::NoAnswer},
    {lab::kTargetRejects, IcmpOutcome::Unreachable},
    {lab::kBeyondTargetTtl, IcmpOutcome::TimeExceeded},
    {lab::kBeyondTargetUnreachable, IcmpOutcome::Unreachable},
    {"::1", IcmpOutcome::EchoReply},
    {lab::kTargetAnswersV6, IcmpOutcome::EchoReply},
    {lab::kTargetDropsV6, IcmpOutcome::NoAnswer},
    {lab::kTargetRejectsV6, IcmpOutcome::Unreachable},
    {"no-such-host.invalid", IcmpOutcome::UnresolvedName},
};

// The -1 defaults show a check that never ran as neither healthy (0) nor failed (1).
struct ProbeResults {
    IcmpEchoResult echo;
    int ping = -1;
    int tracert = -1;
};

TEST_P(IcmpBySocketKind, EachKindOfAnswerGivesItsResult) {
    for (const ProbeCase& c : kProbeCases) {
        SCOPED_TRACE(c.host);
        // The three calls run at once so that a silent host costs one time-out.
        const ProbeResults got = InClient([&] {
            ProbeResults results;
            // Both threads are started from the worker that entered the client namespace, so they
            // begin there too. Running them alongside SendIcmpEcho means a dropping host costs
            // about one second per case rather than three.
            std::thread ping([&] { results.ping = CheckPing(c.host, 1); });
            std::thread tracert([&] { results.tracert = CheckTracert(c.host, 1); });
            results.echo = SendIcmpEcho(c.host, 1s);
            ping.join();
            tracert.join();
            return results;
        });
        EXPECT_EQ(got.echo.outcome, c.outcome);
        // An unresolved name never opens a socket, so only the other cases check the socket kind.
        if (c.outcome != IcmpOutcome::UnresolvedName) {
            EXPECT_EQ(got.echo.socketKind, GetParam());
        }
        const int expected = IsHealthy(c.outcome) ? 0 : 1;
        EXPECT_EQ(got.ping, expected);
        EXPECT_EQ(got.tracert, expected);
    }
}

// A raw socket sees every probe's answers, a ping socket only its own: either
// way a probe must take only the answer to its own request.
TEST_P(IcmpBySocketKind, ConcurrentProbesKeepTheirOwnAnswers) {
    // waitsForTimeOut marks the silent hosts: each is probed once and blocks for the full second.
    struct Load {
        const char* host;
        IcmpOutcome expected;
        bool waitsForTimeOut;
    };
    const std::vector<Load> loads = {
        {lab::kTargetDrops, IcmpOutcome::NoAnswer, true},
        {lab::kTargetDrops, IcmpOutcome::NoAnswer, true},
        {lab::kTargetDropsV6, IcmpOutcome::NoAnswer, true},
        {lab::kTargetRejects, IcmpOutcome::Unreachable, false},
        {lab::kTargetRejects, IcmpOutcome::Unreachable, false},
        {lab::kTargetRejectsV6, IcmpOutcome::Unreachable, false},
        {lab::kBeyondTargetTtl, IcmpOutcome::TimeExceeded, false},
        {"127.0.0.1", IcmpOutcome::EchoReply, false},
        {"127.0.0.1", IcmpOutcome::EchoReply, false},
        {lab::kTargetAnswers, IcmpOutcome::EchoReply, false},
        {lab::kTargetAnswersV6, IcmpOutcome::EchoReply, false},
    };
    // Caps on each quick probe's loop: 1000 rounds or 3 seconds, with a 2 ms pause between probes.
    constexpr int kMaxRounds = 1000;
    constexpr auto kMaxBusyTime = 3s;
    constexpr auto kPause = 2ms;

    // Starts at the number of silent loads (3 here) and falls as each finishes. Quick loads keep
    // probing while it is above zero, so their answers arrive while the silent probes still
    // listen.
    std::atomic<int> silentLeft = 0;
    for (const Load& load : loads) silentLeft += load.waitsForTimeOut ? 1 : 0;
    struct Tally {
        int rounds = 0;
        int wrong = 0;
        IcmpOutcome firstWrong = IcmpOutcome::EchoReply;
        bool entered = false;
    };
    std::vector<Tally> tallies(loads.size());
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < loads.size(); ++i) {
        threads.emplace_back([&, i] {
            Tally& tally = tallies[i];
            const Load& load = loads[i];
            tally.entered = s_lab->EnterClient();
            if (!tally.entered) return;
            // The quick probes go on for as long as the silent ones wait, at a
            // pace of a few hundred a second each.
            for (;;) {
                const IcmpOutcome outcome = SendIcmpEcho(load.host, 1s).outcome;
                ++tally.rounds;
                // The post-increment compares the old count, so only the first wrong outcome is
                // recorded.
                if (outcome != load.expected && tally.wrong++ == 0) tally.firstWrong = outcome;
                // A silent load always stops after one probe. A quick one stops when every silent
                // probe is done, after 1000 rounds or after 3 seconds; against a one-second wait,
                // that usually means a few hundred rounds.
                const bool goOn = !load.waitsForTimeOut && silentLeft.load() > 0 &&
                                  tally.rounds < kMaxRounds && Clock::now() - start < kMaxBusyTime;
                if (!goOn) break;
                std::this_thread::sleep_for(kPause);
            }
            if (load.waitsForTimeOut) --silentLeft;
        });
    }
    // Each tally is written only by its own thread, and join makes those writes visible before the
    // checks read them.
    for (std::thread& thread : threads) thread.join();

    for (std::size_t i = 0; i < loads.size(); ++i) {
        SCOPED_TRACE(std::string(loads[i].host) + " in thread " + std::to_string(i));
        ASSERT_TRUE(tallies[i].entered);
        EXPECT_EQ(tallies[i].wrong, 0) << "first wrong outcome: " << IcmpOutcomeName(tallies[i].firstWrong)
                                       << " of " << tallies[i].rounds << " rounds";
        if (!loads[i].waitsForTimeOut) {
            // More than one round shows that a quick probe overlapped the silent ones.
            EXPECT_GT(tallies[i].rounds, 1);
        }
    }
}

// Runs every IcmpBySocketKind test twice, named PingSocket and RawSocket in the output.
INSTANTIATE_TEST_SUITE_P(Sockets, IcmpBySocketKind,
                         ::testing::Values(IcmpSocketKind::Ping, IcmpSocketKind::Raw),
                         [](const auto& info) {
                             return info.param == IcmpSocketKind::Ping ? "PingSocket" : "RawSocket";
                         });

// The time-out is given in seconds, and 0 or less waits the default second.
TEST_F(IcmpLabTest, SilentHostFailsAfterTheTimeOutInSeconds) {
    struct Wait {
        const char* host;
        int timeOut;
        std::chrono::milliseconds atLeast;
        int result = -1;
        std::chrono::milliseconds took{};
    };
    // Time-outs 0 and -3 must wait the default second and 2 must wait two. The 2-second case goes
    // through CheckTracert and the others through CheckPing, so both checks honour the rule.
    std::vector<Wait> waits = {
        {lab::kTargetDrops, 0, 1000ms},
        {lab::kTargetDrops, 2, 2000ms},
        {lab::kTargetDropsV6, -3, 1000ms},
    };
    InClient([&] {
        std::vector<std::thread> threads;
        for (Wait& wait : waits) {
            threads.emplace_back([&wait] {
                const auto start = Clock::now();
                wait.result = wait.timeOut == 2 ? CheckTracert(wait.host, wait.timeOut)
                                                : CheckPing(wait.host, wait.timeOut);
                wait.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            });
        }
        for (std::thread& thread : threads) thread.join();
        return 0;
    });
    for (const Wait& wait : waits) {
        SCOPED_TRACE(std::string(wait.host) + " with time-out " + std::to_string(wait.timeOut));
        EXPECT_EQ(wait.result, 1);
        EXPECT_GE(wait.took, wait.atLeast);
        // Allows up to 800 ms beyond the floor, so a 1-second wait must take between 1000 and 1800
        // ms.
        EXPECT_LT(wait.took, wait.atLeast + 800ms);
    }
}

// Without CAP_NET_RAW only a ping socket can be had; with ping sockets not
// allowed either, the check fails rather than calling the host healthy.
TEST_F(IcmpLabTest, WithoutRawPrivilegeThePingSocketIsUsedOrTheCheckFails) {
    // The ping-socket setting is switched on for the first half and off for the second. The
    // privilege is dropped inside each InClient worker thread, so the test's own thread keeps it.
    ASSERT_TRUE(s_lab->AllowPingSockets(true));
    const IcmpEchoResult allowed = InClient([] {
        // If the drop fails, SendFailed is returned so that the expectations below fail instead of
        // passing with the privilege still held.
        if (!lab::DropNetRawOfThisThread()) return IcmpEchoResult{IcmpOutcome::SendFailed, IcmpSocketKind::None};
        return SendIcmpEcho(lab::kTargetAnswers, 1s);
    });
    EXPECT_EQ(allowed.outcome, IcmpOutcome::EchoReply);
    EXPECT_EQ(allowed.socketKind, IcmpSocketKind::Ping);

    ASSERT_TRUE(s_lab->AllowPingSockets(false));
    const ProbeResults refused = InClient([] {
        ProbeResults results;
        // Returning the defaults (-1) makes the checks below fail if the privilege could not be
        // dropped.
        if (!lab::DropNetRawOfThisThread()) return results;
        results.echo = SendIcmpEcho(lab::kTargetAnswers, 1s);
        results.ping = CheckPing(lab::kTargetAnswers, 1);
        results.tracert = CheckTracert(lab::kTargetAnswers, 1);
        return results;
    });
    EXPECT_EQ(refused.echo.outcome, IcmpOutcome::NoSocket);
    EXPECT_EQ(refused.ping, 1);
    EXPECT_EQ(refused.tracert, 1);
}

// What the ICMP checks measured: who answered and the round trip, or the wait.
TEST(IcmpMeasurement, LoopbackAnswersWithItsRoundTrip) {
    // lookup marks the one host given as a name: only it should report a resolve time of zero or
    // more.
    struct Case {
        const char* host;
        bool lookup;
        const char* evidence;
    };
    for (const Case& c : {Case{"127.0.0.1", false, "echo reply from 127.0.0.1"},
                          Case{"localhost", true, "echo reply from "}, Case{"::1", false, "echo reply from ::1"}}) {
        SCOPED_TRACE(c.host);
        ProbeMeasurement m;
        ASSERT_EQ(CheckPing(c.host, 1, &m), 0);
        // rfind at position 0 checks that the evidence starts with the expected text.
        EXPECT_EQ(m.Evidence.rfind(c.evidence, 0), 0u) << m.Evidence;
        EXPECT_GE(m.TotalUs, 0);
        // Below 500,000 µs, that is half a second, for a round trip over loopback.
        EXPECT_LT(m.TotalUs, 500'000);
        EXPECT_EQ(m.ResolveUs >= 0, c.lookup) << m.ResolveUs;
        // There is no connection or first byte in an ICMP check, so both stay at -1.
        EXPECT_EQ(m.ConnectUs, -1);
        EXPECT_EQ(m.FirstByteUs, -1);
    }
}

TEST(IcmpMeasurement, TracerouteToLoopbackIsOneHop) {
    const std::vector<std::string> lines = TraceRoute("127.0.0.1");
    // The default limits give a header and one hop line, since loopback is its own first hop.
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "traceroute to 127.0.0.1 (127.0.0.1), at most 30 hops");
    EXPECT_EQ(lines[1].rfind(" 1  127.0.0.1  ", 0), 0u) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" ms")) << lines[1];
}

TEST_P(IcmpBySocketKind, MeasuredWaitAndRouteThroughTheLab) {
    struct Got {
        ProbeMeasurement dropped;
        int droppedResult = -1;
        std::vector<std::string> silentRoute, rejectedRoute, beyondRoute;
        std::chrono::milliseconds silentTook{};
    };
    // Read here as 30 hops, 100 ms of waiting per hop and 600 ms in all, which the header text and
    // the checks below bear out.
    const TraceLimits limits{30, 100ms, 600ms};
    const Got got = InClient([&] {
        Got g;
        g.droppedResult = CheckPing(lab::kTargetDrops, 1, &g.dropped);
        const auto start = Clock::now();
        g.silentRoute = TraceRoute(lab::kTargetDrops, limits);
        g.silentTook = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        g.rejectedRoute = TraceRoute(lab::kTargetRejects, limits);
        g.beyondRoute = TraceRoute(lab::kBeyondTargetTtl, limits);
        return g;
    });
    EXPECT_EQ(got.droppedResult, 1);
    EXPECT_EQ(got.dropped.Evidence, "no reply within 1.0 s");
    EXPECT_GE(got.dropped.TotalUs, 1'000'000);

    // Nothing answers: a star per hop until the time limit, which holds.
    ASSERT_GE(got.silentRoute.size(), 3u) << testing::PrintToString(got.silentRoute);
    EXPECT_EQ(got.silentRoute[1], " 1  *");
    EXPECT_EQ(got.silentRoute.back(), "(stopped: 600 ms spent)");
    EXPECT_LE(got.silentRoute.size(), 2u + 6u + 1u);  // header, at most six waits of 100 ms, the stop
    // Allows 400 ms of margin past the 600 ms limit.
    EXPECT_LT(got.silentTook, 600ms + 400ms);

    // The target refuses: the route ends at the first hop, which says so.
    ASSERT_EQ(got.rejectedRoute.size(), 2u) << testing::PrintToString(got.rejectedRoute);
    EXPECT_EQ(got.rejectedRoute[1], std::string(" 1  ") + lab::kTargetRejects + "  unreachable");

    // The time runs out at the target: it answers the first hop.
    ASSERT_GE(got.beyondRoute.size(), 2u) << testing::PrintToString(got.beyondRoute);
    // The first hop answering from an address in 10.77.0. is the lab host where the TTL runs out,
    // not the address traced.
    EXPECT_EQ(got.beyondRoute[1].rfind(" 1  10.77.0.", 0), 0u) << got.beyondRoute[1];
    EXPECT_TRUE(got.beyondRoute[1].ends_with(" ms")) << got.beyondRoute[1];
}

}  // namespace
