// The tray's poll of new failures on a real errors database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/tray/FailureStore.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/support/TestInstallation.h"

namespace {

class FailureStoreTest : public ::testing::Test {
protected:
    void Failure(const std::string& host, const std::string& date, const char* checked = "0") {
        m_install.Sql(kErrorsDatabaseFile, InsertSql(host, date, checked));
    }
    static std::string InsertSql(const std::string& host, const std::string& date, const char* checked) {
        return "INSERT INTO 'Errors' VALUES ('" + SqlText(host) + "','10.0.0.1','TCP','80','TCP Server Error.','" +
               date + "','" + checked + "');";
    }
    int Unseen() const {
        return std::stoi(m_install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors WHERE Checked='0';"));
    }

    TestInstallation m_install;
    FailureStore m_store{m_install.Info().EDatabasePath};
};

TEST_F(FailureStoreTest, HandsOnTheUnseenFailuresInStoredOrderAndMarksThemSeen) {
    Failure("old", "2026-12-01 10:00:00", "1");
    Failure("web1", "2026-12-12 10:00:00");
    Failure("o'brien", "2026-12-12 10:00:01");
    std::vector<std::string> shown;
    EXPECT_EQ(m_store.PollNewFailures([&](const FailureRow& row) {
        shown.push_back(row.Host + "|" + row.IPAddress + "|" + row.ScanType + "|" + row.Port + "|" + row.ErrorText +
                        "|" + row.ErrorDate);
    }),
              2);
    EXPECT_EQ(shown, (std::vector<std::string>{"web1|10.0.0.1|TCP|80|TCP Server Error.|2026-12-12 10:00:00",
                                               "o'brien|10.0.0.1|TCP|80|TCP Server Error.|2026-12-12 10:00:01"}));
    EXPECT_EQ(Unseen(), 0);
    EXPECT_EQ(m_store.PollNewFailures([](const FailureRow&) { FAIL() << "shown twice"; }), 0);
}

// The service records a failure of the same host, check and second while the
// poll shows the earlier ones: it is not marked with them, so the next poll
// shows it.
TEST_F(FailureStoreTest, AFailureRecordedWhileThePollShowsIsShownByTheNextPoll) {
    Failure("web1", "2026-12-12 10:00:00");
    Failure("web2", "2026-12-12 10:00:00");
    int shown = 0;
    m_store.PollNewFailures([&](const FailureRow&) {
        if (shown++ == 0) Database::Open(m_install.Info().EDatabasePath).Execute(InsertSql("web2", "2026-12-12 10:00:00", "0"));
    });
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Unseen(), 1);
    std::vector<std::string> next;
    EXPECT_EQ(m_store.PollNewFailures([&](const FailureRow& row) { next.push_back(row.Host); }), 1);
    EXPECT_EQ(next, std::vector<std::string>{"web2"});
}

// An outage of thousands of jobs: every new failure is handed on once, in
// order, among many seen ones (the bench mainwindow_bench times this poll).
TEST_F(FailureStoreTest, AnOutageOfThousandsIsHandedOnWhole) {
    constexpr int kSeen = 20000;
    constexpr int kNew = 5000;
    {
        auto db = Database::Open(m_install.Info().EDatabasePath);
        db.Execute("BEGIN;");
        for (int i = 0; i < kSeen; ++i) db.Execute(InsertSql("old" + std::to_string(i), "2026-12-01 10:00:00", "1"));
        for (int i = 0; i < kNew; ++i) db.Execute(InsertSql("h" + std::to_string(i), "2026-12-12 10:00:00", "0"));
        db.Execute("COMMIT;");
    }
    int next = 0;
    bool inOrder = true;
    EXPECT_EQ(m_store.PollNewFailures([&](const FailureRow& row) { inOrder = inOrder && row.Host == "h" + std::to_string(next++); }),
              kNew);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(Unseen(), 0);
    EXPECT_EQ(m_install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors WHERE Checked='1';"),
              std::to_string(kSeen + kNew));
}

}  // namespace
