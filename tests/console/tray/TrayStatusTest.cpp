// What the tray tells from the facts of a poll: which state wins, and where
// "not checking" begins.
#include <gtest/gtest.h>

#include "console/tray/TrayStatus.h"
#include "platform/ServiceManager.h"

namespace {

// A fixed clock, so each case's heartbeat age and mute end are exact offsets from it rather than
// from the real time.
constexpr std::int64_t kNow = 1'765'600'000;
// The service states are cast to the raw std::uint32_t that TrayFacts carries in ServiceState.
constexpr auto kRunning = static_cast<std::uint32_t>(platform::ServiceState::Running);
constexpr auto kStopped = static_cast<std::uint32_t>(platform::ServiceState::Stopped);
constexpr auto kStarting = static_cast<std::uint32_t>(platform::ServiceState::StartPending);

// Builds the facts of one poll around kNow, with Checks fixed at 10; heartbeatAge is how many
// seconds before kNow the last cycle ended, and nullopt leaves LastCycleEnd as TrayFacts sets it,
// which the "no heartbeat yet" case expects to read as Running.
TrayFacts Facts(std::uint32_t service, std::optional<std::int64_t> heartbeatAge, int pause, int down = 0,
                int unacknowledged = 0, std::int64_t muteUntil = 0, bool tables = true) {
    TrayFacts f;
    f.ServiceState = service;
    f.AlertTables = tables;
    f.Checks = 10;
    f.Down = down;
    f.DownUnacknowledged = unacknowledged;
    // For example, an age of 180 gives LastCycleEnd = kNow - 180.
    if (heartbeatAge) f.LastCycleEnd = kNow - *heartbeatAge;
    f.PauseMinutes = pause;
    f.MuteUntil = muteUntil;
    return f;
}

// Read together, the cases give the order of precedence: Stopped over NotChecking over Down over
// Acknowledged over Running. They also put the limit of a fresh heartbeat at 2 × pause + 60 s: 180
// s for one minute, 660 s for five.
TEST(TrayStatusTest, TheStateThatWins) {
    const struct {
        const char* What;
        TrayFacts Facts;
        TrayState State;
        bool Muted;
    } cases[] = {
        {"heartbeat exactly twice the pause plus a minute old", Facts(kRunning, 180, 1), TrayState::Running, false},
        {"a second older", Facts(kRunning, 181, 1), TrayState::NotChecking, false},
        {"five minutes' pause: 660 s", Facts(kRunning, 660, 5), TrayState::Running, false},
        {"five minutes' pause: 661 s", Facts(kRunning, 661, 5), TrayState::NotChecking, false},
        {"no heartbeat yet", Facts(kRunning, std::nullopt, 1), TrayState::Running, false},
        {"not checking wins over checks down", Facts(kRunning, 4000, 1, 3, 3), TrayState::NotChecking, false},
        {"stopped wins over an old heartbeat", Facts(kStopped, 4000, 1, 3, 3), TrayState::Stopped, false},
        {"a start still pending is not running", Facts(kStarting, 0, 1), TrayState::Stopped, false},
        {"one of two down not acknowledged", Facts(kRunning, 0, 1, 2, 1), TrayState::Down, false},
        {"both acknowledged", Facts(kRunning, 0, 1, 2, 0), TrayState::Acknowledged, false},
        {"muted until a second from now", Facts(kRunning, 0, 1, 0, 0, kNow + 1), TrayState::Running, true},
        {"a mute that has just ended", Facts(kRunning, 0, 1, 0, 0, kNow), TrayState::Running, false},
        {"a store without the tables is never muted", Facts(kRunning, 0, 1, 0, 0, kNow + 60, false),
         TrayState::Running, false},
    };
    for (const auto& c : cases) {
        // The same kNow is passed as the present, so the ages built by Facts are measured against
        // the clock they were built from.
        const TrayStatus status = DescribeTray(c.Facts, kNow);
        EXPECT_EQ(status.State, c.State) << c.What;
        EXPECT_EQ(status.Muted, c.Muted) << c.What;
        // The tooltip must mention "muted until" exactly when Muted is set. The mute cases show a
        // mute holds only while MuteUntil is later than now: kNow + 1 is muted, kNow is not.
        EXPECT_EQ(status.ToolTip.contains("muted until"), c.Muted) << c.What;
    }
}

}  // namespace
