// The host list's state of each check, read from real errors databases made by
// the installer and written by the test as the service writes them.
#include <gtest/gtest.h>

#include <ctime>

#include "console/mainwindow/CheckStateStore.h"
#include "console/mainwindow/FolderStore.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/support/TestInstallation.h"

namespace {

// Fixed clock passed to every StateOf call. Since, acknowledgement expiry and mute times are all
// set relative to it, so results don't depend on the wall clock.
constexpr std::int64_t kNow = 1'800'000'000;

// Builds the jobs row that StateOf is asked about. Only host, check type, port, enabled flag and
// send text vary, and the address is the same loopback one the State rows use.
HostRow Job(const std::string& host, const std::string& checkType, int port, bool enabled = true,
            const std::string& checkSend = "") {
    HostRow row;
    row.Host = host;
    row.CheckType = checkType;
    row.IP = "127.0.0.1";
    row.Enabled = enabled;
    row.CheckPort = port;
    row.CheckSend = checkSend;
    return row;
}

class CheckStateStoreTest : public ::testing::Test {
protected:
    // Path of the errors database inside the installation. The CheckStateStore under test reads
    // it, and the State and Heartbeat helpers write it.
    std::string Errors() const { return (m_install.Folder() / kErrorsDatabaseFile).string(); }
    // One CheckState row; `rest` names further columns and values, e.g. ",AckBy", ",'ann'".
    void State(const std::string& host, const std::string& type, const std::string& port, const std::string& state,
               std::int64_t since, int failCount, const std::string& message, const std::string& columns = "",
               const std::string& values = "") const {
        // The INSERT is built by concatenation and only the message goes through SqlText, so host,
        // type, port and state must hold no quote. `values` must begin with a comma and match
        // `columns` in count and order.
        m_install.Sql(kErrorsDatabaseFile,
                      "INSERT INTO CheckState (Host,IPAddress,ScanType,Port,State,Since,FailCount,LastMessage" +
                          columns + ") VALUES ('" + host + "','127.0.0.1','" + type + "','" + port + "','" + state +
                          "'," + std::to_string(since) + "," + std::to_string(failCount) + ",'" + SqlText(message) +
                          "'" + values + ");");
    }
    // Sets the end of the service's last cycle, which StateOf reports as LastCheck. It also mutes
    // the monitor as 'ann' until an hour past kNow, so Monitor().Muted(kNow) is true.
    void Heartbeat(std::int64_t end) const {
        m_install.Sql(kErrorsDatabaseFile, "UPDATE MonitorState SET LastCycleEnd=" + std::to_string(end) +
                                               ", MuteUntil=" + std::to_string(kNow + 3600) + ", MutedBy='ann';");
    }

    TestInstallation m_install;
};

// One row of the derivation table. Host keys both the State row written beforehand and the Job
// asked about, Enabled goes into the Job, and Expected is what StateOf must return at kNow.
struct DeriveCase {
    const char* Name;
    const char* Host;
    bool Enabled;
    CheckDisplayState Expected;
};

TEST_F(CheckStateStoreTest, EveryDisplayStateFromTheRowsTheServiceWrites) {
    // Extra columns for the acknowledged rows. The matching values list sets who acknowledged,
    // when, a note and the end time.
    const std::string ack = ",AckBy,AckTime,AckNote,AckUntil";
    State("up", "HTTP", "80", "up", kNow - 900, 0, "");
    State("failing", "HTTP", "80", "up", kNow - 900, 2, "HTTP Server Error: Service Unavailable.");
    State("down", "HTTP", "80", "down", kNow - 600, 3, "Connection refused");
    // AckUntil is NULL, so the acknowledgement has no end time and lasts until the check recovers.
    State("acked", "HTTP", "80", "down", kNow - 600, 3, "Connection refused", ack,
          ",'ann'," + std::to_string(kNow - 60) + ",'on it',NULL");
    // AckUntil is kNow + 60, still ahead of kNow, so this row is expected to read Acknowledged.
    State("acked-until-later", "HTTP", "80", "down", kNow - 600, 3, "x", ack,
          ",'ann'," + std::to_string(kNow - 60) + ",''," + std::to_string(kNow + 60));
    // AckUntil is kNow - 1, one second past, so this row is expected to read plain Down even
    // though AckBy is set.
    State("ack-ran-out", "HTTP", "80", "down", kNow - 600, 3, "x", ack,
          ",'ann'," + std::to_string(kNow - 600) + ",''," + std::to_string(kNow - 1));
    State("unknown", "HTTP", "80", "unknown", kNow - 300, 0, "No route to the agent");
    // The row itself says down, but this host's Job is built with Enabled false, so the expected
    // result is NotChecked.
    State("disabled", "HTTP", "80", "down", kNow - 600, 3, "x");
    Heartbeat(kNow - 30);

    // "new-host" has no CheckState row at all and must come out NotChecked.
    const DeriveCase cases[] = {
        {"up, no failed try", "up", true, CheckDisplayState::Up},
        {"up with failed tries not yet confirmed", "failing", true, CheckDisplayState::Failing},
        {"down", "down", true, CheckDisplayState::Down},
        {"down, acknowledged until the recovery", "acked", true, CheckDisplayState::Acknowledged},
        {"down, acknowledged until a later time", "acked-until-later", true, CheckDisplayState::Acknowledged},
        {"down, acknowledgement ran out", "ack-ran-out", true, CheckDisplayState::Down},
        {"unknown", "unknown", true, CheckDisplayState::Unknown},
        {"host's Enable check off", "disabled", false, CheckDisplayState::NotChecked},
        {"no state row yet", "new-host", true, CheckDisplayState::NotChecked},
    };
    CheckStateStore store(Errors());
    // Load must succeed before StateOf can report anything from the rows written above.
    ASSERT_TRUE(store.Load());
    for (const DeriveCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(store.StateOf(Job(c.Host, "HTTP", 80, c.Enabled), kNow).State, c.Expected);
    }

    const CheckView down = store.StateOf(Job("down", "HTTP", 80), kNow);
    EXPECT_EQ(down.Since, kNow - 600);
    EXPECT_EQ(down.LastMessage, "Connection refused");
    EXPECT_EQ(down.LastCheck, std::optional<std::int64_t>(kNow - 30));  // the cycle's heartbeat
    const CheckView acked = store.StateOf(Job("acked", "HTTP", 80), kNow);
    EXPECT_EQ(acked.AckBy, "ann");
    EXPECT_EQ(acked.AckNote, "on it");
    EXPECT_FALSE(acked.AckUntil.has_value());
    EXPECT_EQ(store.StateOf(Job("failing", "HTTP", 80), kNow).FailCount, 2);
    // A disabled job gets no LastCheck even though a heartbeat was written.
    EXPECT_FALSE(store.StateOf(Job("disabled", "HTTP", 80, false), kNow).LastCheck.has_value());
    // Heartbeat set MuteUntil to kNow + 3600, which is still ahead of kNow.
    EXPECT_TRUE(store.Monitor().Muted(kNow));
    EXPECT_EQ(store.Monitor().MutedBy, "ann");
}

// Rows are keyed by host, type and either port or, for agent checks, the CheckSend target. Several
// rows can exist for one host and type.
TEST_F(CheckStateStoreTest, AChecksRowIsFoundByItsPortOrAgentTargetAndNeverByAnotherChecks) {
    State("web", "TCP", "80", "down", kNow, 1, "port 80");
    State("web", "TCP", "443", "up", kNow, 0, "");
    State("srv", "Free Disk Space", "C:", "down", kNow, 1, "Free Disk Error.");
    // Stored on port 2222 while the Job below asks about 22. It is still matched because it is the
    // host's only SSH row.
    State("moved", "SSH", "2222", "down", kNow, 1, "the port was edited since");
    CheckStateStore store(Errors());
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.StateOf(Job("web", "TCP", 80), kNow).LastMessage, "port 80");
    EXPECT_EQ(store.StateOf(Job("web", "TCP", 443), kNow).State, CheckDisplayState::Up);
    // Two rows of the pair, neither on this port: neither is taken.
    EXPECT_EQ(store.StateOf(Job("web", "TCP", 8080), kNow).State, CheckDisplayState::NotChecked);
    // Agent checks are named by their disk, folder or file.
    EXPECT_EQ(store.StateOf(Job("srv", "Free Disk Space", 6282, true, "C:"), kNow).State, CheckDisplayState::Down);
    // The only row of its host and type.
    EXPECT_EQ(store.StateOf(Job("moved", "SSH", 22), kNow).State, CheckDisplayState::Down);
    // Names compare exactly.
    EXPECT_EQ(store.StateOf(Job("WEB", "TCP", 80), kNow).State, CheckDisplayState::NotChecked);
    // Same host and target as the Free Disk Space row but a different type, so nothing is matched.
    EXPECT_EQ(store.StateOf(Job("srv", "Folder Size", 6282, true, "C:"), kNow).State, CheckDisplayState::NotChecked);
}

TEST_F(CheckStateStoreTest, AStoreWithoutTheAlertingTablesHasNoState) {
    // Removes the alerting tables but keeps the file, so the database opens yet holds no check
    // state.
    m_install.Sql(kErrorsDatabaseFile, "DROP TABLE CheckState; DROP TABLE Outages; DROP TABLE MonitorState;");
    CheckStateStore store(Errors());
    EXPECT_FALSE(store.Load());
    EXPECT_FALSE(store.Available());
    EXPECT_EQ(store.StateOf(Job("web", "TCP", 80), kNow).State, CheckDisplayState::NotChecked);
}

TEST_F(CheckStateStoreTest, AMissingDatabaseIsAStoreErrorAndLeavesNoStateBehind) {
    State("web", "TCP", "80", "down", kNow, 1, "x");
    CheckStateStore store(Errors());
    ASSERT_TRUE(store.Load());
    // The file is deleted after a successful Load. The second Load must throw and drop the state
    // the first one had loaded.
    std::filesystem::remove(Errors());
    EXPECT_THROW(store.Load(), StoreError);
    EXPECT_FALSE(store.Available());
    EXPECT_EQ(store.StateOf(Job("web", "TCP", 80), kNow).State, CheckDisplayState::NotChecked);
}

// Up and NotChecked are the only states not counted as problems.
TEST(CheckDisplayStateTest, ProblemsAreEveryStateButUpAndNotChecked) {
    EXPECT_FALSE(IsProblem(CheckDisplayState::Up));
    EXPECT_FALSE(IsProblem(CheckDisplayState::NotChecked));
    for (auto s : {CheckDisplayState::Failing, CheckDisplayState::Down, CheckDisplayState::Acknowledged,
                   CheckDisplayState::Unknown})
        EXPECT_TRUE(IsProblem(s)) << CheckDisplayStateName(s);
}

}  // namespace
