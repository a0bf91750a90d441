// ReadReply on a connection that is gone returns at once instead of turning
// round until the idle limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>

#include "LoopbackPeer.h"
#include "net/MSockets.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread only, user plus system, in microseconds, so the peer's thread is
// not counted. For example, 1 s and 250 us gives 1'000'250.
long long ThreadCpuUs() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    auto us = [](const timeval& t) { return t.tv_sec * 1'000'000LL + t.tv_usec; };
    return us(r.ru_utime) + us(r.ru_stime);
}

TEST(ReadReplyEnds, OnAClosedClientAtOnceAndWithoutSpinning) {
    LoopbackPeer peer({Send("220 hello\r\n")});
    TMTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = peer.Port();
    client.SetClientType(TClientType::ctBlocking);
    client.TimeOut = 3000;
    client.Open();
    ASSERT_TRUE(client.Connected());
    // The client closes its own side before ReadReply, so the read faces a connection that is
    // already gone.
    client.Close();

    const long long cpuBefore = ThreadCpuUs();
    const auto start = Clock::now();
    EXPECT_EQ(client.ReadReply(), "");
    const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const long long cpuUs = ThreadCpuUs() - cpuBefore;
    // 1500 ms is half of the 3000 ms TimeOut, so waiting out the idle limit fails here.
    EXPECT_LT(wallMs, 1500) << "returned only after the idle limit";
    // 200 ms of CPU time is an upper bound that a read loop spinning until the idle limit would
    // exceed.
    EXPECT_LT(cpuUs, 200'000) << "cpu " << cpuUs << " us over " << wallMs << " ms";
}

}  // namespace
