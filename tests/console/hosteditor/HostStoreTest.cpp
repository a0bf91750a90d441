// The host commands' store side on a real installation, without a window: the
// rows written for the editor's values, the orders of the two commands, the
// replacement of an edited host, quoting, and failures that must lose nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>

#include "console/hosteditor/HostStore.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/support/TestInstallation.h"

namespace {

// A folder value with a trailing backslash; the store keeps it exactly as given, as the Folder
// column in the expected rows shows.
constexpr const char* kOffice = "Folders\\Office\\";

// Builds editor values for an active host with a TimeOut of 1. Every field left alone keeps its
// default, which is why stored rows show SendEmail 0, empty mail and program, and the plugin
// "SMS".
HostEditorValues Values(const std::string& host, std::vector<HostCheck> checks) {
    HostEditorValues values;
    values.ActiveCheck = 1;
    values.Host = host;
    values.IP = "192.0.2.1";
    values.TimeOut = 1;
    values.Checks = std::move(checks);
    return values;
}

class HostStoreTest : public ::testing::Test {
protected:
    // The jobs database of the test installation, the same file that the fixture's store and the
    // lock tests' second connection open.
    std::string JobsFile() const { return (m_install.Folder() / kJobsDatabaseFile).string(); }
    // "CheckType|CheckPort|CheckSend" of the host's rows in stored order.
    std::string Checks(const std::string& host) const {
        // QueryText joins columns with "|" and rows with a newline, so "TCP|8080|\nSSH|22|" means
        // two rows with empty send text. The host goes into a quoted literal through SqlText.
        return m_install.QueryText(kJobsDatabaseFile,
                                   "SELECT CheckType,CheckPort,CheckSend FROM Jobs WHERE Host='" + SqlText(host) + "'");
    }
    // The whole table as text, compared before and after a failed command to show that nothing
    // changed.
    std::string AllRows() const { return m_install.QueryText(kJobsDatabaseFile, "SELECT * FROM Jobs"); }

    TestInstallation m_install;
    // m_install is declared first and so is built first. JobsFile reads its folder in this
    // initializer, so the two members must keep that order.
    HostStore m_store{JobsFile()};
};

// A Ping row carries the check's own time-out (3) in CheckPort, while the host TimeOut (1) has its
// own column. The expected row lists the fifteen columns in the order InsertRowSql writes them.
TEST_F(HostStoreTest, PingOnlyStoresOneRowWithTheTimeOutAsPort) {
    const auto written = m_store.AddHost(kOffice, Values("web1", {{"Ping", 3, ""}}));
    // The return lists the check types that were written, in writing order.
    EXPECT_EQ(written, std::vector<std::string>{"Ping"});
    EXPECT_EQ(AllRows(), "Folders\\Office\\|1|web1|192.0.2.1|1|0||0||0|SMS|Ping|3||");
}

// The limit 5 goes to CheckPort and the disk "C:" goes to CheckSend.
TEST_F(HostStoreTest, FreeDiskSpaceStoresTheLimitAsPortAndTheDiskAsSendText) {
    m_store.AddHost(kOffice, Values("fs1", {{"Free Disk Space", 5, "C:"}}));
    EXPECT_EQ(Checks("fs1"), "Free Disk Space|5|C:");
}

// Every add-order type is given with port 7 and fed in reverse. Both commands write in their own
// fixed order, whatever the input order, and the add and edit orders differ.
TEST_F(HostStoreTest, AddWritesTheAddOrderAndEditTheEditOrder) {
    std::vector<HostCheck> all;
    for (const char* type : kAddOrder) all.push_back({type, 7, ""});
    std::reverse(all.begin(), all.end());  // the order the values come in does not matter

    const auto added = m_store.AddHost(kOffice, Values("web1", all));
    EXPECT_EQ(added, std::vector<std::string>(std::begin(kAddOrder), std::end(kAddOrder)));
    std::string expected;
    for (const char* type : kAddOrder) expected += std::string(expected.empty() ? "" : "\n") + type;
    // There is no ORDER BY, so the rows come back in the order they went in, which is the order
    // being checked.
    EXPECT_EQ(m_install.QueryText(kJobsDatabaseFile, "SELECT CheckType FROM Jobs"), expected);

    // Replacing with the same checks must leave exactly the edit-order rows; none of the add's
    // rows survives beside them.
    const auto edited = m_store.ReplaceHost("web1", kOffice, Values("web1", all));
    EXPECT_EQ(edited, std::vector<std::string>(std::begin(kEditOrder), std::end(kEditOrder)));
    expected.clear();
    for (const char* type : kEditOrder) expected += std::string(expected.empty() ? "" : "\n") + type;
    EXPECT_EQ(m_install.QueryText(kJobsDatabaseFile, "SELECT CheckType FROM Jobs"), expected);
}

TEST_F(HostStoreTest, TcpAndHttpEditedToTcpAndSshLeavesExactlyThoseRows) {
    m_store.AddHost(kOffice, Values("web1", {{"TCP", 8080, ""}, {"HTTP", 80, ""}}));
    m_store.AddHost(kOffice, Values("web2", {{"HTTP", 80, ""}}));

    // ReadHost returns one row per check. The edit passes on the folder of the last row, as the
    // edit command does.
    const auto rows = m_store.ReadHost("web1");
    ASSERT_EQ(rows.size(), 2u);
    const auto written = m_store.ReplaceHost("web1", rows.back().Folder, Values("web1", {{"SSH", 22, ""}, {"TCP", 8080, ""}}));

    // TCP comes first although SSH was given first, because the edit order puts TCP before SSH.
    EXPECT_EQ(written, (std::vector<std::string>{"TCP", "SSH"}));
    EXPECT_EQ(Checks("web1"), "TCP|8080|\nSSH|22|");
    // Every new row of web1 keeps the old folder, and web2's row is left untouched.
    EXPECT_EQ(m_install.QueryText(kJobsDatabaseFile, "SELECT DISTINCT Folder FROM Jobs WHERE Host='web1'"), kOffice);
    EXPECT_EQ(Checks("web2"), "HTTP|80|");
}

TEST_F(HostStoreTest, NoEnabledCheckWritesNothingOnAddAndRemovesTheHostOnEdit) {
    // With no check, AddHost inserts nothing and returns an empty list.
    EXPECT_TRUE(m_store.AddHost(kOffice, Values("web1", {})).empty());
    EXPECT_EQ(AllRows(), "");

    m_store.AddHost(kOffice, Values("web1", {{"TCP", 1, ""}, {"Ping", 2, ""}}));
    m_store.AddHost(kOffice, Values("web2", {{"TCP", 1, ""}}));
    // With no check, ReplaceHost deletes the host's rows and writes none, so the host is gone
    // while web2 stays.
    EXPECT_TRUE(m_store.ReplaceHost("web1", kOffice, Values("web1", {})).empty());
    EXPECT_EQ(Checks("web1"), "");
    EXPECT_FALSE(m_store.HostExists("web1"));
    EXPECT_EQ(Checks("web2"), "TCP|1|");
}

TEST_F(HostStoreTest, FileSizeRowIsReadButDroppedByTheEdit) {
    // AddJob puts rows in directly, here a File Size row that the editor's values cannot produce.
    m_install.AddJob("web1", "192.0.2.1", "File Size", 10, 1, "/var/log/syslog");
    m_install.AddJob("web1", "192.0.2.1", "TCP", 22);
    const auto rows = m_store.ReadHost("web1");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].CheckType, "File Size");
    EXPECT_EQ(rows[0].CheckSend, "/var/log/syslog");

    // The editor knows no File Size check: its values hold only the TCP check.
    m_store.ReplaceHost("web1", rows[0].Folder, Values("web1", {{"TCP", 22, ""}, {"File Size", 10, "/x"}}));
    // The File Size check given in the values is not written either; only the TCP row comes back.
    EXPECT_EQ(Checks("web1"), "TCP|22|");
}

TEST_F(HostStoreTest, EveryValueIsWrittenAsQuotedText) {
    TJobsInfo row;
    row.Folder = "Folders\\";
    row.ActiveCheck = 1;
    row.Host = "web1";
    row.IP = "192.0.2.1";
    row.TimeOut = 1;
    row.SendEmailTo = "ops@example.org";
    row.PluginName = "SMS";
    row.CheckType = "HTTP";
    row.CheckPort = 80;
    // Every value, numbers included, is put in single quotes, and the folder's backslash goes in
    // as it is.
    EXPECT_EQ(HostStore::InsertRowSql(row),
              "INSERT INTO 'Jobs' (Folder,ActiveCheck,Host,IP,TimeOut,SendEmail,SendEmailTo,RunExternal,RunPath,"
              "UserPlugin,PluginName,CheckType,CheckPort,CheckSend,CheckReceived)VALUES ('Folders\\','1','web1',"
              "'192.0.2.1','1','0','ops@example.org','0','','0','SMS','HTTP','80','','');");

    // The quoted numbers land as numbers: the service's job query finds the row.
    m_store.AddHost(kOffice, Values("web1", {{"HTTP", 80, ""}}));
    // This row is inactive, so the query can only match web1's quoted '1'.
    m_install.AddJob("web2", "192.0.2.2", "HTTP", 80, /*activeCheck=*/0);
    EXPECT_EQ(m_install.QueryText(kJobsDatabaseFile, "SELECT Host FROM 'Jobs' WHERE ActiveCheck=1;"), "web1");
}

TEST_F(HostStoreTest, QuotesInNamesAndValuesRoundTripAndTouchNoOtherHost) {
    // "o" is the part of "o'neil" before the apostrophe, and it has to survive the removal at the
    // end.
    m_store.AddHost(kOffice, Values("o", {{"TCP", 1, ""}}));
    HostEditorValues values = Values("o'neil", {{"Folder Size", 9, "/srv/bob's files"}});
    values.SendEmailTo = "it's@example.org";
    values.RunPath = "/opt/alert 'now'";
    values.PluginName = "SMS'";
    // The apostrophe appears in folder, name, mail, program, plugin and send text, and each is
    // read back unchanged.
    const std::string folder = "Folders\\Bob's\\";

    m_store.AddHost(folder, values);
    EXPECT_TRUE(m_store.HostExists("o'neil"));
    const auto rows = m_store.ReadHost("o'neil");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Folder, folder);
    EXPECT_EQ(rows[0].Host, "o'neil");
    EXPECT_EQ(rows[0].SendEmailTo, "it's@example.org");
    EXPECT_EQ(rows[0].RunPath, "/opt/alert 'now'");
    EXPECT_EQ(rows[0].PluginName, "SMS'");
    EXPECT_EQ(rows[0].CheckType, "Folder Size");
    EXPECT_EQ(rows[0].CheckPort, 9);
    EXPECT_EQ(rows[0].CheckSend, "/srv/bob's files");
    EXPECT_EQ(rows[0].CheckReceived, "");

    // With no check, the edit removes every row of "o'neil" and nothing of "o".
    m_store.ReplaceHost("o'neil", folder, Values("o'neil", {}));
    EXPECT_FALSE(m_store.HostExists("o'neil"));
    EXPECT_EQ(Checks("o"), "TCP|1|");
}

TEST_F(HostStoreTest, HostExistsMatchesTheWholeNameExactlyInAnyFolder) {
    m_install.AddJob("web1", "192.0.2.1", "TCP", 1);  // filed under Folders\ .
    EXPECT_TRUE(m_store.HostExists("web1"));
    // Case, prefix, trailing blank, empty name and the LIKE wildcards % and _ must all miss, so
    // the name is compared as a whole.
    for (const char* other : {"WEB1", "web", "web1 ", "web%", "", "web_"}) EXPECT_FALSE(m_store.HostExists(other)) << other;
}

// Another program holds the jobs database: the command fails with the engine's
// message and what was stored stays as it was.
TEST_F(HostStoreTest, StoreHeldByAnotherConnectionFailsAndLosesNothing) {
    m_store.AddHost(kOffice, Values("web1", {{"TCP", 8080, ""}, {"HTTP", 80, ""}}));
    const std::string before = AllRows();

    // One way another connection can hold the database, named for the trace.
    struct Holder {
        const char* what;
        const char* begin;
        bool keepReading;  // a read in progress holds a shared lock until it ends
    };
    // Three SQLite locks another connection can hold: exclusive, reserved and shared. Each must
    // make both commands fail.
    for (const Holder& holder : {Holder{"exclusive writer", "BEGIN EXCLUSIVE;", false},
                                 Holder{"reserved writer", "BEGIN IMMEDIATE;", false},
                                 Holder{"reader", "BEGIN;", true}}) {
        SCOPED_TRACE(holder.what);
        // A second connection to the same file, holding its transaction until the rollback below.
        auto other = Database::Open(JobsFile());
        other.Execute(holder.begin);
        // Holds the stepped SELECT while the commands run; dropping it at the end of the round
        // ends the read.
        std::optional<Statement> reading;
        if (holder.keepReading) {
            reading.emplace(other.Prepare("SELECT * FROM Jobs"));
            // Step must return a row, which needs the web1 rows added above, for the read to be in
            // progress.
            ASSERT_TRUE(reading->Step());
        }

        // A short wait: the lock outlasts it (the console's own wait is tested apart).
        const HostStore store(JobsFile(), BusyWait{100});
        // Both commands are tried against the same held lock, and each must throw.
        for (int command = 0; command < 2; ++command) {
            try {
                if (command == 0)
                    store.ReplaceHost("web1", kOffice, Values("web1", {{"SSH", 22, ""}}));
                else
                    store.AddHost(kOffice, Values("web3", {{"SSH", 22, ""}}));
                // Reached only when the command did not throw.
                ADD_FAILURE() << "command " << command << " went through a held store";
            } catch (const StoreError& e) {
                // Busy marks a lock failure, and the engine's own text "database is locked"
                // reaches the message.
                EXPECT_TRUE(e.Busy()) << e.what();
                EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
            }
        }
        // The read ends before the rollback on the same connection, so the lock is given up before
        // the rows are compared.
        reading.reset();
        other.Execute("ROLLBACK;");
        // Unchanged rows show that neither command committed anything.
        EXPECT_EQ(AllRows(), before);
    }
}

TEST_F(HostStoreTest, RowRefusedHalfWayLeavesTheOldRows) {
    m_store.AddHost(kOffice, Values("web1", {{"TCP", 8080, ""}, {"HTTP", 80, ""}}));
    // A trigger that aborts any insert of an SSH row with its own message.
    m_install.Sql(kJobsDatabaseFile,
                  "CREATE TRIGGER refuse_ssh BEFORE INSERT ON Jobs WHEN NEW.CheckType='SSH' "
                  "BEGIN SELECT RAISE(ABORT, 'no SSH here'); END;");
    const std::string before = AllRows();

    // TCP comes before SSH in both orders, so the refusal comes after a row went in.
    for (int command = 0; command < 2; ++command) {
        try {
            if (command == 0)
                m_store.ReplaceHost("web1", kOffice, Values("web1", {{"TCP", 1, ""}, {"SSH", 22, ""}}));
            else
                m_store.AddHost(kOffice, Values("web3", {{"TCP", 1, ""}, {"SSH", 22, ""}}));
            // Reached only when the command did not throw.
            ADD_FAILURE() << "command " << command << " wrote a refused row";
        } catch (const StoreError& e) {
            // The trigger's message is carried in the StoreError.
            EXPECT_NE(std::string(e.what()).find("no SSH here"), std::string::npos) << e.what();
        }
        // The TCP row that went in first is gone again, and for the edit the deleted old rows are
        // back: each command writes all its rows or none.
        EXPECT_EQ(AllRows(), before);
    }
}

TEST_F(HostStoreTest, MissingDatabaseFailsEveryCommand) {
    // A path in the installation folder that holds no database.
    const HostStore missing((m_install.Folder() / "gone.db").string());
    EXPECT_THROW(missing.HostExists("web1"), StoreError);
    EXPECT_THROW(missing.ReadHost("web1"), StoreError);
    EXPECT_THROW(missing.AddHost(kOffice, Values("web1", {{"TCP", 1, ""}})), StoreError);
    EXPECT_THROW(missing.ReplaceHost("web1", kOffice, Values("web1", {})), StoreError);
    // No command creates the file while failing.
    EXPECT_FALSE(std::filesystem::exists(m_install.Folder() / "gone.db"));
}

}  // namespace

namespace {

// HostValuesProblem returns an empty string for values the store takes and the message to show
// otherwise. Quotes and a single '#' pass, while "##" is refused in every text field, with that
// field named.
TEST(HostValuesProblem, RefusesWhatTheStoreCannotCarry) {
    struct Case {
        const char* what;
        // A captureless lambda, so it converts to this function pointer.
        void (*change)(HostEditorValues&);
        const char* problem;  // empty: accepted
    };
    const Case cases[] = {
        {"plain values", [](HostEditorValues&) {}, ""},
        {"quotes", [](HostEditorValues& v) { v.Host = "o'neil"; v.RunPath = "it's"; }, ""},
        {"a single #", [](HostEditorValues& v) { v.SendEmailTo = "a#b"; }, ""},
        {"empty name", [](HostEditorValues& v) { v.Host.clear(); }, "Please enter the host name."},
        {"blank in name", [](HostEditorValues& v) { v.Host = "web 1"; }, "A host name cannot contain blanks."},
        {"tab in name", [](HostEditorValues& v) { v.Host = "web\t1"; }, "A host name cannot contain blanks."},
        {"## in name", [](HostEditorValues& v) { v.Host = "we##b"; }, "\"##\" is not allowed in the host name."},
        {"## in address", [](HostEditorValues& v) { v.IP = "1##2"; }, "\"##\" is not allowed in the IP address."},
        {"## in mail", [](HostEditorValues& v) { v.SendEmailTo = "##"; }, "\"##\" is not allowed in the e-mail address."},
        {"## in program", [](HostEditorValues& v) { v.RunPath = "/a##"; }, "\"##\" is not allowed in the program to run."},
        {"## in plugin", [](HostEditorValues& v) { v.PluginName = "S##"; }, "\"##\" is not allowed in the plugin name."},
        {"## in a check", [](HostEditorValues& v) { v.Checks.push_back({"Free Disk Space", 5, "C:##"}); },
         "\"##\" is not allowed in the settings of the Free Disk Space check."},
    };
    for (const Case& c : cases) {
        // Each case changes one field of the same valid values, so its message is the only
        // problem.
        HostEditorValues values = Values("web1", {{"TCP", 80, ""}});
        c.change(values);
        EXPECT_EQ(HostValuesProblem(values), c.problem) << c.what;
    }
}

}  // namespace

namespace {

// Accepted: IPv4 with four parts up to 255, IPv6, and host names whose labels are letters, digits
// and inner hyphens of at most 63 characters. Refused: empty labels, underscores and blanks.
TEST(IsHostAddress, TakesAddressesAndHostNamesOnly) {
    // One character over the 63 accepted below.
    const std::string longLabel(64, 'a');
    const std::pair<std::string, bool> cases[] = {
        {"192.0.2.1", true},        {"127.0.0.1", true},      {"::1", true},
        {"2001:db8::7", true},      {"web1", true},           {"mail.example.org", true},
        {"xn--bcher-kva.example", true}, {"db-1.office", true}, {std::string(63, 'a') + ".example", true},
        {"", false},                {"999.999.1.1", false},   {"256.1.1.1", false},
        {"1.2.3", false},           {"ad ip here", false},    {"-web", false},
        {"web-", false},            {"a..b", false},          {"web_1", false},
        {longLabel + ".example", false}, {"2001:db8::g", false}, {"web1 ", false},
    };
    // The address is quoted in the failure text so that blanks stay visible.
    for (const auto& [address, valid] : cases) EXPECT_EQ(IsHostAddress(address), valid) << "\"" << address << "\"";
}

}  // namespace
