// The settings dialog's store commands on a real options database.
#include <gtest/gtest.h>

#include "console/settings/OptionsStore.h"
#include "console/settings/ServiceStartOptions.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/support/TestInstallation.h"

namespace {

// Only four fields are set; the rest keep their TOptionInfo defaults. The expected SQL below shows
// those defaults are zero or empty. It is also used as a Load target, so any field Load did not
// fill would keep a zero and fail ExpectSame.
TOptionInfo AllZero() {
    TOptionInfo o;
    o.MonitorStatus = o.AutoUpdate = o.ScanTimeOut = o.DaysDeleteReport = 0;
    return o;
}

// Sets each of the 22 base fields to a value that can be told apart. Single quotes in ProxyUser,
// ProxyPass and SMTPPasswd test the SQL quoting. ProxyPass already holds doubled quotes, so
// escaping applied twice, or undone on read, would change it.
TOptionInfo Distinct() {
    TOptionInfo o;
    o.MonitorStatus = 0;
    o.AutoUpdate = 0;
    o.ManualUpdate = 1;
    o.UserProxy = 1;
    o.AutoProxy = 0;
    o.ManualProxy = 1;
    o.ProxyAddress = "proxy.example";
    o.ProxyPort = 3128;
    o.ProxyAuth = 1;
    o.ProxyUser = "o'neil";
    o.ProxyPass = "it's ''quoted''";
    o.DeleteReport = 1;
    o.RunService = 1;
    o.DaysDeleteReport = 45;
    o.SMTPServer = "127.0.0.1:2525";
    o.SMTPAuth = 1;
    o.SMTPUser = "alert";
    o.SMTPPasswd = "p'w";
    o.SMTPFrom = "orvane@example.org";
    o.SMTPTo = "admin@example.org";
    o.SMTPTimeOut = 1500;
    o.ScanTimeOut = 7;
    return o;
}

// Compares only the 22 base fields; the alerting fields are checked on their own where a test sets
// them.
void ExpectSame(const TOptionInfo& a, const TOptionInfo& b) {
    EXPECT_EQ(a.MonitorStatus, b.MonitorStatus);
    EXPECT_EQ(a.AutoUpdate, b.AutoUpdate);
    EXPECT_EQ(a.ManualUpdate, b.ManualUpdate);
    EXPECT_EQ(a.UserProxy, b.UserProxy);
    EXPECT_EQ(a.AutoProxy, b.AutoProxy);
    EXPECT_EQ(a.ManualProxy, b.ManualProxy);
    EXPECT_EQ(a.ProxyAddress, b.ProxyAddress);
    EXPECT_EQ(a.ProxyPort, b.ProxyPort);
    EXPECT_EQ(a.ProxyAuth, b.ProxyAuth);
    EXPECT_EQ(a.ProxyUser, b.ProxyUser);
    EXPECT_EQ(a.ProxyPass, b.ProxyPass);
    EXPECT_EQ(a.DeleteReport, b.DeleteReport);
    EXPECT_EQ(a.RunService, b.RunService);
    EXPECT_EQ(a.DaysDeleteReport, b.DaysDeleteReport);
    EXPECT_EQ(a.SMTPServer, b.SMTPServer);
    EXPECT_EQ(a.SMTPAuth, b.SMTPAuth);
    EXPECT_EQ(a.SMTPUser, b.SMTPUser);
    EXPECT_EQ(a.SMTPPasswd, b.SMTPPasswd);
    EXPECT_EQ(a.SMTPFrom, b.SMTPFrom);
    EXPECT_EQ(a.SMTPTo, b.SMTPTo);
    EXPECT_EQ(a.SMTPTimeOut, b.SMTPTimeOut);
    EXPECT_EQ(a.ScanTimeOut, b.ScanTimeOut);
}

// m_install is declared first, so it is built before m_store, whose initializer reads the database
// path from it.
class OptionsStoreTest : public ::testing::Test {
protected:
    TestInstallation m_install;
    OptionsStore m_store{m_install.Info().ODatabasePath};
};

TEST_F(OptionsStoreTest, TheAllZeroSaveWritesZerosAndEmptyTexts) {
    // SMTPTimeOut and ScanTimeOut go out as quoted text. The UPDATE has no WHERE clause, so it
    // writes every row of the table.
    EXPECT_EQ(OptionsStore::UpdateSql(AllZero()),
              "UPDATE  'Options' SET MonitorStatus =0,AutoUpdate =0,ManualUpdate=0,UserProxy=0,AutoProxy=0,"
              "ManualProxy=0,ProxyAddress='',ProxyPort=0,ProxyAuth=0,ProxyUser='',ProxyPass='',DeleteReport=0,"
              "RunService=0,SMTPServer='',SMTPAuth=0,SMTPUser='',SMTPPasswd='',SMTPFrom='',SMTPTo='',"
              "SMTPTimeOut='0',ScanTimeOut='0',DaysDeleteReport=0");
    // Saving Distinct first means the zero save must overwrite real values rather than find zeros
    // already there.
    m_store.Save(Distinct());
    m_store.Save(AllZero());
    // One row, every number an integer 0 (the quoted two included), every text empty.
    EXPECT_EQ(m_install.QueryText(kOptionsDatabaseFile,
                                  "SELECT COUNT(*), typeof(SMTPTimeOut), typeof(ScanTimeOut), "
                                  "MonitorStatus||AutoUpdate||ManualUpdate||UserProxy||AutoProxy||ManualProxy||"
                                  "ProxyPort||ProxyAuth||DeleteReport||RunService||DaysDeleteReport||SMTPAuth||"
                                  "SMTPTimeOut||ScanTimeOut, ProxyAddress||ProxyUser||ProxyPass||SMTPServer||"
                                  "SMTPUser||SMTPPasswd||SMTPFrom||SMTPTo FROM 'Options';"),
              "1|integer|integer|00000000000000|");
}

TEST_F(OptionsStoreTest, EveryValueComesBackAsSavedQuotesIncluded) {
    m_store.Save(Distinct());
    TOptionInfo read = AllZero();
    m_store.Load(read);
    ExpectSame(read, Distinct());
    // The raw column holds the password exactly as given, so quotes are escaped once on write and
    // not stored doubled.
    EXPECT_EQ(m_install.QueryText(kOptionsDatabaseFile, "SELECT ProxyPass, SMTPPasswd FROM 'Options';"),
              "it's ''quoted''|p'w");
}

TEST_F(OptionsStoreTest, ATableWithoutItsRowIsAnErrorNotASilentSave) {
    // With the row gone, an UPDATE would change nothing without complaint, so Save must report it
    // as a StoreError.
    m_install.Sql(kOptionsDatabaseFile, "DELETE FROM 'Options';");
    try {
        m_store.Save(Distinct());
        FAIL() << "no error";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("holds no row"), std::string::npos) << error.what();
    }
}

TEST_F(OptionsStoreTest, AlertingFieldsAreStoredInTheirColumnsAndReadBack) {
    TOptionInfo o = Distinct();
    o.AlertMode = 1;
    o.AlertRetries = 2;
    o.AlertRetryDelay = 15;
    o.RemindMinutes = 240;
    o.RecoveryNotice = 1;
    o.GroupMail = 1;
    o.UnknownAfter = 3;
    // The quote in ConnectivityHost checks that the alerting texts are escaped the same way as the
    // base ones.
    o.ConnectivityHost = "gw'1";
    EXPECT_TRUE(m_store.HasAlertColumns());
    m_store.Save(o);
    EXPECT_EQ(m_install.QueryText(kOptionsDatabaseFile,
                                  "SELECT AlertMode, AlertRetries, AlertRetryDelay, RemindMinutes, RecoveryNotice, "
                                  "GroupMail, UnknownAfter, ConnectivityHost, SMTPServer FROM 'Options';"),
              "1|2|15|240|1|1|3|gw'1|127.0.0.1:2525");
    TOptionInfo read = AllZero();
    m_store.Load(read);
    ExpectSame(read, o);
    EXPECT_EQ(read.AlertRetries, 2);
    EXPECT_EQ(read.ConnectivityHost, "gw'1");
}

TEST_F(OptionsStoreTest, AStoreWithoutTheAlertingColumnsSavesTheOthersAndKeepsItsShape) {
    // Rebuilds Options with only the 22 base columns (copy, drop, rename) to stand for a store
    // made before the alerting columns.
    m_install.Sql(kOptionsDatabaseFile,
                  "CREATE TABLE Old AS SELECT MonitorStatus, AutoUpdate, ManualUpdate, UserProxy, AutoProxy, "
                  "ManualProxy, ProxyAddress, ProxyPort, ProxyAuth, ProxyUser, ProxyPass, DeleteReport, RunService, "
                  "DaysDeleteReport, SMTPServer, SMTPUser, SMTPPasswd, SMTPAuth, SMTPFrom, SMTPTo, SMTPTimeOut, "
                  "ScanTimeOut FROM Options;");
    m_install.Sql(kOptionsDatabaseFile, "DROP TABLE Options;");
    m_install.Sql(kOptionsDatabaseFile, "ALTER TABLE Old RENAME TO Options;");
    EXPECT_FALSE(m_store.HasAlertColumns());
    TOptionInfo o = Distinct();
    o.AlertRetries = 5;
    m_store.Save(o);
    // Save must not add the missing columns; the table still has 22.
    EXPECT_EQ(m_install.QueryText(kOptionsDatabaseFile, "SELECT COUNT(*) FROM pragma_table_info('Options');"), "22");
    TOptionInfo read;
    m_store.Load(read);
    ExpectSame(read, o);
    // With no column to read from, Load leaves AlertRetries at its default even though 5 was
    // saved.
    EXPECT_EQ(read.AlertRetries, TOptionInfo{}.AlertRetries);
}

// ChangedServiceStartOptions gives the display name of each option that differs between two
// settings and that the service reads when it starts. Options it does not read give no name.
TEST(ServiceStartOptionsTest, NamesEachOptionTheServiceReadsAtItsStart) {
    struct Case {
        void (*change)(TOptionInfo&);
        const char* name;  // nullptr: the service does not read it
    };
    const Case cases[] = {
        {[](TOptionInfo& o) { o.ScanTimeOut = 5; }, "Check every"},
        {[](TOptionInfo& o) { o.SMTPServer = "m"; }, "SMTP-server"},
        {[](TOptionInfo& o) { o.SMTPAuth = 1; }, "Use authentification"},
        {[](TOptionInfo& o) { o.SMTPUser = "u"; }, "User name"},
        {[](TOptionInfo& o) { o.SMTPPasswd = "p"; }, "Password"},
        {[](TOptionInfo& o) { o.SMTPFrom = "f"; }, "Mail From"},
        {[](TOptionInfo& o) { o.SMTPTo = "t"; }, "Mail To"},
        {[](TOptionInfo& o) { o.SMTPTimeOut = 9; }, "TimeOut"},
        {[](TOptionInfo& o) { o.AlertMode = 1; }, "Notify on change"},
        {[](TOptionInfo& o) { o.AlertRetries = 1; }, "Retries"},
        {[](TOptionInfo& o) { o.AlertRetryDelay = 1; }, "Retry delay"},
        {[](TOptionInfo& o) { o.RemindMinutes = 1; }, "Remind every"},
        {[](TOptionInfo& o) { o.RecoveryNotice = 1; }, "Recovery notice"},
        {[](TOptionInfo& o) { o.GroupMail = 1; }, "One mail per cycle"},
        {[](TOptionInfo& o) { o.UnknownAfter = 1; }, "Unknown after"},
        {[](TOptionInfo& o) { o.ConnectivityHost = "gw"; }, "Connectivity address"},
        {[](TOptionInfo& o) { o.MonitorStatus = 0; }, nullptr},
        {[](TOptionInfo& o) { o.ProxyAddress = "proxy"; }, nullptr},
        {[](TOptionInfo& o) { o.DeleteReport = 1; }, nullptr},
        {[](TOptionInfo& o) { o.RunService = 1; }, nullptr},
        {[](TOptionInfo& o) { o.AutoUpdate = 0; }, nullptr},
    };
    const TOptionInfo before;
    for (const Case& c : cases) {
        // Each case starts from a default TOptionInfo, so only the one field the lambda sets can
        // differ.
        TOptionInfo after = before;
        c.change(after);
        const auto changed = ChangedServiceStartOptions(before, after);
        if (c.name == nullptr) {
            // The streamed message is only built when the check fails, that is when changed is not
            // empty, so front() has an element.
            EXPECT_TRUE(changed.empty()) << changed.front();
        } else {
            ASSERT_EQ(changed.size(), 1u) << c.name;
            EXPECT_EQ(changed[0], c.name);
        }
    }
    // Two changed fields give two names, expected in this order.
    TOptionInfo two = before;
    two.SMTPTo = "t";
    two.AlertRetries = 2;
    EXPECT_EQ(ChangedServiceStartOptions(before, two), (std::vector<std::string>{"Mail To", "Retries"}));
}

}  // namespace
