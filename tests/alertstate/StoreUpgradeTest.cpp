// A store made with the original schema (no alerting tables, Options without
// the appended columns), with rows in every table: not upgraded, the service
// alerts at every failure as it always did; upgraded by orvane-setup, every row
// is kept and the alerting is there to switch on. And orvane-ctl over it.
#include <gtest/gtest.h>

#include "service/TJobModule.h"
#include "store/Installer.h"
#include "store/TOptionInfo.h"
#include "tests/alertstate/AlertFixture.h"
#include "tests/service/CycleFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

// The Options columns of the original schema, in their original order. Dump selects only these,
// and the upgrade test checks they stay first.
constexpr const char* kOriginalOptionColumns =
    "MonitorStatus,AutoUpdate,ManualUpdate,UserProxy,AutoProxy,ManualProxy,ProxyAddress,ProxyPort,ProxyAuth,"
    "ProxyUser,ProxyPass,DeleteReport,RunService,DaysDeleteReport,SMTPServer,SMTPUser,SMTPPasswd,SMTPAuth,"
    "SMTPFrom,SMTPTo,SMTPTimeOut,ScanTimeOut";

// Turns a fresh installation into one of the original schema, with rows.
void MakeOriginalStore(const TestInstallation& install, int port) {
    // Dropping the three state tables and every appended Options column turns a fresh store back
    // into the original schema. ALTER TABLE ... DROP COLUMN needs SQLite 3.35 or later.
    install.Sql(kErrorsDatabaseFile, "DROP TABLE CheckState;");
    install.Sql(kErrorsDatabaseFile, "DROP TABLE Outages;");
    install.Sql(kErrorsDatabaseFile, "DROP TABLE MonitorState;");
    for (const auto& column : kAlertOptionColumns)
        install.Sql(kOptionsDatabaseFile, std::string("ALTER TABLE Options DROP COLUMN ") + column.Name + ";");
    for (const auto& column : kHistoryOptionColumns)
        install.Sql(kOptionsDatabaseFile, std::string("ALTER TABLE Options DROP COLUMN ") + column.Name + ";");
    // One row goes into every table, so Dump has content from each one to compare.
    install.AddJob("web1", "127.0.0.1", "TCP", port);
    install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET SendEmail=1;");
    install.Sql(kJobsDatabaseFile, "INSERT INTO Folders (Name) VALUES ('Folders\\Servers');");
    install.Sql(kErrorsDatabaseFile, "INSERT INTO 'Errors' ( Host, IPAddress,ScanType,Port,ErrorDate,ErrorText) VALUES "
                                     "('old','10.0.0.1','SSH','22','2026-01-02 03:04:05','SSH Server Error.');");
    // Non-default values (SMTPTo, ScanTimeOut 7) let a reset to defaults show up in the dump.
    install.Sql(kOptionsDatabaseFile, "UPDATE 'Options' SET SMTPTo='kept@example.test', ScanTimeOut=7;");
    install.Sql(kUpdateDatabaseFile, "UPDATE 'Update' SET UpdateKey=0;");
}

// Concatenates every original table's rows. Options is limited to the original columns, so columns
// added by the upgrade leave the dump unchanged. Equal dumps before and after the upgrade
// therefore mean every old row survived.
std::string Dump(const TestInstallation& install) {
    return install.QueryText(kJobsDatabaseFile, "SELECT * FROM Jobs;") + "\n" +
           install.QueryText(kJobsDatabaseFile, "SELECT * FROM Folders;") + "\n" +
           install.QueryText(kErrorsDatabaseFile, "SELECT * FROM Errors;") + "\n" +
           install.QueryText(kOptionsDatabaseFile, std::string("SELECT ") + kOriginalOptionColumns + " FROM Options;") +
           "\n" + install.QueryText(kUpdateDatabaseFile, "SELECT * FROM 'Update';");
}

// Uses ADD_FAILURE rather than ASSERT because ASSERT_* cannot be used in a constructor. Each test
// then asserts that server is set before going on.
struct MailSink {
    MailSink() {
        std::string failure;
        server = SmtpTestServer::Start({}, failure);
        if (!server) ADD_FAILURE() << failure;
    }
    std::unique_ptr<SmtpTestServer> server;
};

// Dereferences server, so call it only after the test has asserted that the server started.
void UseSink(Cycle& c, const MailSink& sink) {
    MailTo(c.options, *sink.server);
}

TEST(StoreUpgrade, AStoreNotUpgradedAlertsAtEveryFailureAsBefore) {
    MailSink sink;
    ASSERT_TRUE(sink.server);
    TestInstallation install;
    TogglePort port;
    MakeOriginalStore(install, port.Port());
    TOptionInfo read;
    // Columns missing from an original Options row read as defaults (AlertMode 0, AlertRetries 0,
    // AlertRetryDelay 10). ScanTimeOut keeps the stored 7.
    ReadOptions(install.Info().ODatabasePath, read);
    EXPECT_EQ(read.AlertMode, 0);
    EXPECT_EQ(read.AlertRetries, 0);
    EXPECT_EQ(read.AlertRetryDelay, 10);
    EXPECT_EQ(read.ScanTimeOut, 7);

    // Even with the options asking for it, no state tables means no state.
    FakeAlertClock clock(std::chrono::system_clock::now());
    Cycle c(install);
    UseSink(c, sink);
    c.options.AlertMode = 1;
    c.options.RemindMinutes = 60;
    c.module.Clock = &clock;
    for (int i = 0; i < 3; ++i) {
        c.module.MainCheck();
        EXPECT_FALSE(c.module.LastCycle().StateKept);
        clock.Advance(60s);
    }
    // "3|3": with no state tables, each of the three failures is a new Errors row with
    // Checked='0', and each sends its own alert.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*), SUM(Checked='0') FROM Errors WHERE Host='web1';"),
              "3|3");
    EXPECT_EQ(Subjects(*sink.server), std::vector<std::string>(3, "Orvane Alert"));
}

TEST(StoreUpgrade, OrvaneSetupKeepsEveryRowAndAddsTheAlerting) {
    MailSink sink;
    ASSERT_TRUE(sink.server);
    TestInstallation install;
    TogglePort port;
    MakeOriginalStore(install, port.Port());
    const std::string before = Dump(install);

    // The second run must find everything already in place and add nothing.
    for (int run = 0; run < 2; ++run) {  // and again: nothing doubles
        const auto result = RunProgram({ORVANE_SETUP, "--path", install.Folder().string()});
        ASSERT_EQ(result.ExitCode, 0) << result.Output;
        if (run == 0) {
            // Only the first run adds AlertMode, so only its output reports doing so.
            EXPECT_NE(result.Output.find("added the Options column AlertMode"), std::string::npos) << result.Output;
        }
    }
    EXPECT_EQ(Dump(install), before);
    // The original columns stay first and in their order; the new ones follow.
    std::string expected = kOriginalOptionColumns;
    for (const auto& column : kAlertOptionColumns) expected += std::string(",") + column.Name;
    for (const auto& column : kHistoryOptionColumns) expected += std::string(",") + column.Name;
    EXPECT_EQ(install.QueryText(kOptionsDatabaseFile, "SELECT group_concat(name) FROM pragma_table_info('Options');"),
              expected);
    EXPECT_EQ(install.QueryText(kOptionsDatabaseFile, "SELECT AlertMode, AlertRetryDelay, ConnectivityHost FROM Options;"),
              "0|10|");
    // The upgrade creates exactly one MonitorState row, with MuteUntil 0.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*), MuteUntil FROM MonitorState;"), "1|0");
    // An upgraded store that lost its Options row gets it back, with the defaults.
    install.Sql(kOptionsDatabaseFile, "DELETE FROM Options;");
    const auto again = RunProgram({ORVANE_SETUP, "--path", install.Folder().string()});
    ASSERT_EQ(again.ExitCode, 0) << again.Output;
    // ScanTimeOut comes back as 1, not the earlier 7: the recreated row holds defaults, not the
    // lost values.
    EXPECT_EQ(install.QueryText(kOptionsDatabaseFile, "SELECT COUNT(*), ScanTimeOut, AlertMode, AlertRetryDelay FROM Options;"),
              "1|1|0|10");

    // Switched on in the store, read by the service, acted on by the cycle.
    install.Sql(kOptionsDatabaseFile, "UPDATE Options SET AlertMode=1, RecoveryNotice=1;");
    FakeAlertClock clock(std::chrono::system_clock::now());
    Cycle c(install);
    // AlertMode is read from the store here rather than set on c.options, so the cycle acts on
    // what the upgraded store holds.
    ReadOptions(install.Info().ODatabasePath, c.options);
    EXPECT_EQ(c.options.AlertMode, 1);
    UseSink(c, sink);
    c.module.Clock = &clock;
    for (int i = 0; i < 3; ++i) {
        c.module.MainCheck();
        EXPECT_TRUE(c.module.LastCycle().StateKept);
        clock.Advance(60s);
    }
    port.Open();
    c.module.MainCheck();
    // Three failing cycles make one alert, and opening the port makes one recovery.
    EXPECT_EQ(Subjects(*sink.server), (std::vector<std::string>{"Orvane Alert", "Orvane Recovery"}));
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*), SUM(Checked='0') FROM Errors WHERE Host='web1';"),
              "3|1");
}

TEST(OrvaneCtl, ListsStatesAcknowledgesAndMutes) {
    TestInstallation install;
    TogglePort port;
    install.AddJob("web1", "127.0.0.1", "TCP", port.Port());
    // Port 1 unless TogglePort's own port is 1, in which case 2, so web2 never shares web1's port.
    install.AddJob("web2", "127.0.0.1", "TCP", port.Port() == 1 ? 2 : 1);  // a port nothing listens on
    Cycle c(install);
    c.options.AlertMode = 1;
    // No SMTP is configured here. The cycle only records check state for orvane-ctl to read.
    c.module.MainCheck();
    const std::string portText = std::to_string(port.Port());

    auto status = RunProgram({ORVANE_CTL, "status"});
    ASSERT_EQ(status.ExitCode, 0) << status.Output;
    EXPECT_NE(status.Output.find("down\tweb1\tTCP\t" + portText), std::string::npos) << status.Output;
    EXPECT_NE(status.Output.find("not muted"), std::string::npos) << status.Output;
    EXPECT_NE(status.Output.find("2 jobs, 2 failed"), std::string::npos) << status.Output;
    auto outages = RunProgram({ORVANE_CTL, "outages"});
    EXPECT_NE(outages.Output.find("web1\tTCP\t" + portText), std::string::npos) << outages.Output;

    auto ack = RunProgram({ORVANE_CTL, "ack", "web1", "TCP", portText, "--note", "disk replaced tonight", "--by", "ann"});
    EXPECT_EQ(ack.ExitCode, 0) << ack.Output;
    // AckUntil is NULL because no end time was given to ack.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT AckBy, AckNote, AckUntil IS NULL FROM CheckState WHERE Host='web1';"),
              "ann|disk replaced tonight|1");
    // Port 9 is not the port of either job, so no down check matches and ack exits with 1.
    auto notDown = RunProgram({ORVANE_CTL, "ack", "web1", "TCP", "9"});
    EXPECT_EQ(notDown.ExitCode, 1) << notDown.Output;
    EXPECT_NE(notDown.Output.find("is not down"), std::string::npos) << notDown.Output;
    // Taken back, and then there is nothing to take back.
    auto unack = RunProgram({ORVANE_CTL, "unack", "web1", "TCP", portText});
    EXPECT_EQ(unack.ExitCode, 0) << unack.Output;
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT AckBy IS NULL, AckNote IS NULL FROM CheckState WHERE Host='web1';"),
              "1|1");
    // A second unack finds no acknowledgement and exits 1, like ack on a check that is not down.
    auto again = RunProgram({ORVANE_CTL, "unack", "web1", "TCP", portText});
    EXPECT_EQ(again.ExitCode, 1) << again.Output;
    EXPECT_NE(again.Output.find("has no acknowledgement"), std::string::npos) << again.Output;

    auto mute = RunProgram({ORVANE_CTL, "mute", "90", "--by", "ann"});
    EXPECT_EQ(mute.ExitCode, 0) << mute.Output;
    // "90" is read as minutes: 90 × 60 = 5400 s. The 5390..5410 window allows for the clock moving
    // between the mute and this query.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT MuteUntil - strftime('%s','now') BETWEEN 5390 AND 5410, MutedBy FROM MonitorState;"),
              "1|ann");
    EXPECT_NE(RunProgram({ORVANE_CTL, "status"}).Output.find("muted until"), std::string::npos);
    EXPECT_EQ(RunProgram({ORVANE_CTL, "unmute"}).ExitCode, 0);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT MuteUntil FROM MonitorState;"), "0");
    // A malformed argument and an unknown command both exit with 2, apart from the 1 used when the
    // store refuses the request.
    EXPECT_EQ(RunProgram({ORVANE_CTL, "mute", "soon"}).ExitCode, 2);
    EXPECT_EQ(RunProgram({ORVANE_CTL, "frobnicate"}).ExitCode, 2);

    // Not upgraded: said plainly.
    install.Sql(kErrorsDatabaseFile, "DROP TABLE CheckState;");
    auto old = RunProgram({ORVANE_CTL, "status"});
    EXPECT_EQ(old.ExitCode, 1);
    EXPECT_NE(old.Output.find("run orvane-setup"), std::string::npos) << old.Output;
}

}  // namespace
