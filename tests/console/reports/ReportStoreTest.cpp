// The reports window's listing and delete statements on a real errors database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/reports/ReportStore.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/support/TestInstallation.h"

namespace {

// Each test gets a fresh installation and a store on its errors database. m_install is declared
// before m_store, so it is built first and m_store can read its path.
class ReportStoreTest : public ::testing::Test {
protected:
    // Writes one failure row with raw SQL. Every text value goes through SqlText before it is
    // spliced into the statement, and the case with an apostrophe in the host name relies on that
    // row being stored as written.
    void Failure(const std::string& host, const std::string& type, const std::string& date,
                 const std::string& text = "TCP Server Error.") {
        m_install.Sql(kErrorsDatabaseFile,
                      "INSERT INTO 'Errors' ( Host, IPAddress,ScanType,Port,ErrorDate,ErrorText) VALUES ('" +
                          SqlText(host) + "','10.0.0.1','" + SqlText(type) + "','80','" + SqlText(date) + "','" +
                          SqlText(text) + "');");
    }
    // Returns what is left of the table as text, in insertion (rowid) order, one row per line with
    // columns joined by "|". The delete tests compare this against exactly the rows they expect to
    // survive.
    std::string Rows() const {
        return m_install.QueryText(kErrorsDatabaseFile, "SELECT Host, ScanType, ErrorDate FROM Errors ORDER BY rowid;");
    }
    // Keeps only the dates, so one expectation checks both which rows were listed and their order.
    static std::vector<std::string> Dates(const std::vector<ReportRow>& rows) {
        std::vector<std::string> dates;
        for (const auto& row : rows) dates.push_back(row.ErrorDate);
        return dates;
    }

    TestInstallation m_install;
    ReportStore m_store{m_install.Info().EDatabasePath};
};

// List takes a host and an inclusive first and last day. A failure at the midnight after the last
// day is left out, and a first day after the last gives nothing. The host must match whole: "web"
// finds none of web1's rows.
TEST_F(ReportStoreTest, ListsTheHostsFailuresOfTheDayRange) {
    Failure("web1", "HTTP", "2026-12-09 23:59:59");
    Failure("web1", "HTTP", "2026-12-10 00:00:00");
    Failure("web1", "HTTP", "2026-12-11 23:59:59");
    Failure("web1", "HTTP", "2026-12-12 00:00:00");  // the midnight after the last day
    Failure("web2", "HTTP", "2026-12-10 12:00:00");
    Failure("o'hara", "SMTP", "2026-12-10 12:00:00");
    struct Case {
        const char* host;
        const char* first;
        const char* last;
        std::vector<std::string> dates;
    };
    const Case cases[] = {
        {"web1", "2026-12-10", "2026-12-11", {"2026-12-10 00:00:00", "2026-12-11 23:59:59"}},
        {"web1", "2026-12-11", "2026-12-11", {"2026-12-11 23:59:59"}},
        {"web1", "2026-12-12", "2026-12-10", {}},  // first day after the last
        {"web1", "2026-12-01", "2026-12-31",
         {"2026-12-09 23:59:59", "2026-12-10 00:00:00", "2026-12-11 23:59:59", "2026-12-12 00:00:00"}},
        {"web", "2026-12-01", "2026-12-31", {}},
        {"o'hara", "2026-12-10", "2026-12-10", {"2026-12-10 12:00:00"}},
    };
    // Besides the dates, every listed row must belong to the host that was asked for.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.first + ".." + c.last);
        const auto rows = m_store.List(c.host, c.first, c.last);
        EXPECT_EQ(Dates(rows), c.dates);
        for (const auto& row : rows) EXPECT_EQ(row.Host, c.host);
    }
    const auto one = m_store.List("o'hara", "2026-12-10", "2026-12-10");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].ErrorText, "TCP Server Error.");
    // A positive RowId shows that listed rows carry the rowid that Delete later uses.
    EXPECT_GT(one[0].RowId, 0);
}

// Both rows share host and second, so Delete must pick by rowid to spare the FTP row. Deleting the
// same stale row again must neither throw nor touch the survivor.
TEST_F(ReportStoreTest, DeletingOneOfTwoFailuresOfTheSameSecondKeepsTheOther) {
    Failure("web1", "HTTP", "2026-12-10 08:00:00", "HTTP Server Error.");
    Failure("web1", "FTP", "2026-12-10 08:00:00", "FTP Server Error.");
    auto rows = m_store.List("web1", "2026-12-10", "2026-12-10");
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].ErrorText, "HTTP Server Error.");
    m_store.Delete({rows[0]});
    EXPECT_EQ(Rows(), "web1|FTP|2026-12-10 08:00:00");
    // Deleting the same row again finds nothing to delete.
    m_store.Delete({rows[0]});
    EXPECT_EQ(Rows(), "web1|FTP|2026-12-10 08:00:00");
}

// Delete still needs host and date to match the stored row. A copy whose date was moved one second
// leaves the real row in place.
TEST_F(ReportStoreTest, ARowIsDeletedOnlyWhileHostAndDateStillMatch) {
    Failure("web1", "HTTP", "2026-12-10 08:00:00");
    auto rows = m_store.List("web1", "2026-12-10", "2026-12-10");
    ASSERT_EQ(rows.size(), 1u);
    ReportRow other = rows[0];
    other.ErrorDate = "2026-12-10 08:00:01";
    m_store.Delete({other});
    EXPECT_EQ(Rows(), "web1|HTTP|2026-12-10 08:00:00");
}

// The trigger aborts deleting the FTP row. Delete must throw StoreError, and the HTTP row before
// it must survive too, so all the deletes of one call stand or fall together.
TEST_F(ReportStoreTest, AFailedDeleteLeavesEveryRow) {
    Failure("web1", "HTTP", "2026-12-10 08:00:00");
    Failure("web1", "FTP", "2026-12-10 08:00:01");
    Failure("web1", "SSH", "2026-12-10 08:00:02");
    m_install.Sql(kErrorsDatabaseFile, "CREATE TRIGGER KeepFtp BEFORE DELETE ON Errors WHEN old.ScanType='FTP' "
                                       "BEGIN SELECT RAISE(ABORT,'kept'); END;");
    const auto rows = m_store.List("web1", "2026-12-10", "2026-12-10");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_THROW(m_store.Delete(rows), StoreError);
    EXPECT_EQ(Rows(), "web1|HTTP|2026-12-10 08:00:00\nweb1|FTP|2026-12-10 08:00:01\nweb1|SSH|2026-12-10 08:00:02");
}

// An empty range lists nothing, and deleting that empty list leaves the unrelated row alone.
TEST_F(ReportStoreTest, ClearingAnEmptyListDeletesNothing) {
    Failure("web1", "HTTP", "2026-12-10 08:00:00");
    const auto rows = m_store.List("web1", "2026-12-11", "2026-12-11");
    ASSERT_TRUE(rows.empty());
    m_store.Delete(rows);
    EXPECT_EQ(Rows(), "web1|HTTP|2026-12-10 08:00:00");
}

// SQLite's failure reaches the caller as a StoreError whose text carries SQLite's own message.
TEST_F(ReportStoreTest, AMissingTableIsAStoreError) {
    m_install.Sql(kErrorsDatabaseFile, "DROP TABLE Errors;");
    try {
        m_store.List("web1", "2026-12-10", "2026-12-10");
        FAIL() << "no error";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("no such table"), std::string::npos) << error.what();
    }
}

}  // namespace
