/*
 * These tests cover how a job record becomes one text line and back again. BuildJobLine writes the
 * fourteen fields from ActiveCheck to CheckReceived, joined by "##", taking them either from a
 * TJobsInfo or from the current row of a prepared query. ParseJobLine reads such a line into a
 * TJobsInfo. The tests check exact output for plain values, round trips for values that contain
 * hashes or backslashes, NULL columns, numbers stored from quoted text, strict decimal parsing,
 * and lines that are cut short.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "store/Database.h"
#include "store/Installer.h"
#include "store/JobLine.h"
#include "tests/support/TestInstallation.h"

namespace {

// One job with every field set and no '#' in any value, so the expected line in the first test can
// be written out by hand.
TJobsInfo SampleJob() {
    TJobsInfo j;
    j.ActiveCheck = 1;
    j.Host = "web1";
    j.IP = "10.0.0.5";
    j.TimeOut = 5;
    j.SendEmail = 1;
    j.SendEmailTo = "ops@example.org";
    j.RunExternal = 0;
    j.RunPath = "/usr/bin/logger down";
    j.UserPlugin = 0;
    j.PluginName = "";
    j.CheckType = "HTTP";
    j.CheckPort = 8080;
    j.CheckSend = "";
    j.CheckReceived = "";
    return j;
}

// Compares all fourteen fields one by one, so a failure names the field that moved rather than
// just saying the records differ.
void ExpectSameJob(const TJobsInfo& a, const TJobsInfo& b) {
    EXPECT_EQ(a.ActiveCheck, b.ActiveCheck);
    EXPECT_EQ(a.Host, b.Host);
    EXPECT_EQ(a.IP, b.IP);
    EXPECT_EQ(a.TimeOut, b.TimeOut);
    EXPECT_EQ(a.SendEmail, b.SendEmail);
    EXPECT_EQ(a.SendEmailTo, b.SendEmailTo);
    EXPECT_EQ(a.RunExternal, b.RunExternal);
    EXPECT_EQ(a.RunPath, b.RunPath);
    EXPECT_EQ(a.UserPlugin, b.UserPlugin);
    EXPECT_EQ(a.PluginName, b.PluginName);
    EXPECT_EQ(a.CheckType, b.CheckType);
    EXPECT_EQ(a.CheckPort, b.CheckPort);
    EXPECT_EQ(a.CheckSend, b.CheckSend);
    EXPECT_EQ(a.CheckReceived, b.CheckReceived);
}

TEST(JobLine, OrdinaryValuesGiveTheFourteenFieldsJoinedByDoubleHash) {
    // The empty PluginName gives the "####" between "0" and "HTTP", and the empty CheckSend and
    // CheckReceived give the trailing "####": fourteen fields always have thirteen separators.
    EXPECT_EQ(BuildJobLine(SampleJob()),
              "1##web1##10.0.0.5##5##1##ops@example.org##0##/usr/bin/logger down##0####HTTP##8080####");
}

// Each case changes only the four text fields and checks that a build-then-parse round trip
// returns every field unchanged, including the integers after them.
TEST(JobLine, ValuesWithHashesAndBackslashesKeepTheLaterFieldsInPlace) {
    struct Case { const char* name; std::string host, runPath, checkSend, checkReceived; };
    const Case cases[] = {
        {"double hash in a middle field", "web1", "run ## now", "", ""},
        {"single and triple hashes", "a#b", "###", "#", "x#"},
        {"backslashes as in a Windows path", "web1", "C:\\Tools\\alert.exe", "C:\\", "\\"},
        {"hash at a field's end before a separator", "web#", "#", "D:\\#", "##"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = SampleJob();
        job.Host = c.host;
        job.RunPath = c.runPath;
        job.CheckSend = c.checkSend;
        job.CheckReceived = c.checkReceived;
        TJobsInfo parsed;
        ParseJobLine(BuildJobLine(job), parsed);
        ExpectSameJob(parsed, job);
    }
}

// The inserted row has fifteen values, but the expected line starts at ActiveCheck, so Folder is
// not part of it. Each NULL integer column reads as 0 and each NULL text column as empty.
TEST(JobLine, RowWithNullsReadsZerosAndEmptyTexts) {
    TestInstallation install;
    install.Sql(kJobsDatabaseFile,
                "INSERT INTO Jobs VALUES ('Folders\\',1,'h',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'TCP',NULL,NULL,NULL);");
    auto db = Database::Open((install.Folder() / kJobsDatabaseFile).string());
    auto q = db.Prepare("SELECT * FROM 'Jobs' WHERE ActiveCheck=1;");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(BuildJobLine(q), "1##h####0##0####0####0####TCP##0####");
}

// SQLite's INTEGER affinity stores text such as '-3' as a number. That is also why the query's
// ActiveCheck=1 matches the quoted '1'.
TEST(JobLine, IntegersWrittenAsQuotedDigitsComeBackAsNumbers) {
    TestInstallation install;
    // The console writes every value between quotes; INTEGER columns store numbers.
    install.Sql(kJobsDatabaseFile,
                "INSERT INTO 'Jobs' (Folder,ActiveCheck,Host,IP,TimeOut,SendEmail,SendEmailTo,RunExternal,RunPath,"
                "UserPlugin,PluginName,CheckType,CheckPort,CheckSend,CheckReceived)VALUES ('Folders\\','1','db','10.1.1.1',"
                "'-3','1','','1','/bin/true','0','','MySql','3306','','');");
    auto db = Database::Open((install.Folder() / kJobsDatabaseFile).string());
    auto q = db.Prepare("SELECT * FROM 'Jobs' WHERE ActiveCheck=1;");
    ASSERT_TRUE(q.Step());
    TJobsInfo parsed;
    ParseJobLine(BuildJobLine(q), parsed);
    EXPECT_EQ(parsed.TimeOut, -3);
    EXPECT_EQ(parsed.CheckPort, 3306);
    EXPECT_EQ(parsed.RunExternal, 1);
    EXPECT_EQ(parsed.CheckType, "MySql");
}

// Each text is put in the fourth field (TimeOut) of a six-field line. Only an optional single sign
// followed by decimal digits that fit in 32 bits gives a number. Everything else, including
// surrounding spaces, hex, exponents and 2147483648 (one past INT32_MAX), gives 0.
TEST(JobLine, IntegerFieldsReadAsDecimalNumbersOrElseZero) {
    struct Case { const char* text; std::int32_t value; };
    const Case cases[] = {
        {"42", 42}, {"+42", 42}, {"-42", -42}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"+-1", 0}, {"-+1", 0}, {"++1", 0}, {"+", 0}, {"-", 0}, {"", 0}, {" 1", 0}, {"1 ", 0},
        {"2147483648", 0}, {"0x10", 0}, {"1e3", 0},
    };
    for (const auto& c : cases) {
        TJobsInfo parsed;
        ParseJobLine(std::string("1##h##ip##") + c.text + "##0##", parsed);
        EXPECT_EQ(parsed.TimeOut, c.value) << '"' << c.text << '"';
    }
}

// Host starts as "old" to show that the parsed "h" replaces it. The line has only four fields, so
// CheckType and CheckPort are never reached.
TEST(JobLine, ShortOrMalformedLinesLeaveTheMissingFieldsEmpty) {
    TJobsInfo parsed;
    parsed.Host = "old";
    ParseJobLine("1##h##1.2.3.4##x", parsed);
    EXPECT_EQ(parsed.ActiveCheck, 1);
    EXPECT_EQ(parsed.Host, "h");
    EXPECT_EQ(parsed.TimeOut, 0);  // not a number
    EXPECT_EQ(parsed.CheckType, "");
    EXPECT_EQ(parsed.CheckPort, 0);
}

}  // namespace
