// The problems view's store commands on a real errors database whose outages
// the service's own planning and writer made: the list, its order and its
// states; acknowledging and taking back as the service then reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/problems/ProblemsModel.h"
#include "console/problems/ProblemsStore.h"
#include "store/AlertControl.h"
#include "store/Installer.h"
#include "tests/console/problems/ServiceCycles.h"
#include "tests/support/TestInstallation.h"

namespace {

constexpr std::int64_t kT0 = 1'765'000'000;
constexpr std::int64_t kHour = 3600;

const CheckKey kWeb{"web1", "HTTP", "80"};
const CheckKey kDb{"db1", "MySql", "3306"};
const CheckKey kNas{"nas", "Free Disk Space", "/srv"};
const CheckKey kOld{"old", "TCP", "22"};
const CheckKey kMail{"mail", "SMTP", "25"};

CheckResult Failed(const CheckKey& key, std::string message = "TCP Server Error.") {
    return {key, CheckResultKind::Failed, std::move(message)};
}
CheckResult Healthy(const CheckKey& key) { return {key, CheckResultKind::Healthy, ""}; }
CheckResult Unknown(const CheckKey& key, std::string reason) {
    return {key, CheckResultKind::Unknown, std::move(reason)};
}

std::vector<std::string> Hosts(const std::vector<ProblemRow>& rows) {
    std::vector<std::string> hosts;
    for (const auto& r : rows) hosts.push_back(r.Key.Host);
    return hosts;
}

class ProblemsStoreTest : public ::testing::Test {
protected:
    CheckStateRow State(const CheckKey& key) const {
        for (const auto& s : m_control.States())
            if (s.Key == key) return s;
        ADD_FAILURE() << "no state row for " << key.Host;
        return {};
    }
    ProblemList List(std::int64_t now) const {
        auto list = m_store.List(now);
        EXPECT_TRUE(list.has_value());
        return list.value_or(ProblemList{});
    }

    TestInstallation m_install;
    std::string m_errors = m_install.Info().EDatabasePath;
    ServiceCycles m_cycles{m_errors};
    ProblemsStore m_store{m_errors};
    AlertControl m_control{m_errors};
};

TEST_F(ProblemsStoreTest, OpenOutagesNewestFirstAndTheRecoveriesOfTheLastDay) {
    const std::int64_t t1 = kT0, t2 = kT0 + 600, t3 = kT0 + 25 * kHour;
    m_cycles.Run(t1, {Failed(kWeb, "HTTP Server Error: Service Unavailable."), Healthy(kDb), Healthy(kNas),
                      Failed(kOld), Failed(kMail)});
    m_cycles.Run(t2, {Failed(kWeb), Healthy(kDb), Failed(kNas, "Free Disk Space: 97 %"), Healthy(kOld),
                      Failed(kMail)});
    m_cycles.Run(t3, {Failed(kWeb, "HTTP Server Error: Bad Gateway."), Failed(kDb, "Connection refused"),
                      Unknown(kNas, "no agent on port 6282"), Healthy(kOld), Healthy(kMail)});

    const ProblemList list = List(t3 + 100);
    // db1 went down last, web1 first; nas is still down, though not measured now.
    EXPECT_EQ(Hosts(list.Open), (std::vector<std::string>{"db1", "nas", "web1"}));
    // old recovered 25 hours ago: no longer shown; mail recovered at the last cycle.
    EXPECT_EQ(Hosts(list.Recovered), (std::vector<std::string>{"mail"}));

    const ProblemRow& db = list.Open[0];
    EXPECT_EQ(db.Key, kDb);
    EXPECT_EQ(db.State, "down");
    EXPECT_EQ(db.Started, t3);
    EXPECT_EQ(db.FailedChecks, 1);
    EXPECT_EQ(db.LastMessage, "Connection refused");
    EXPECT_FALSE(db.Ended.has_value());
    const ProblemRow& nas = list.Open[1];
    EXPECT_EQ(nas.State, "unknown");
    EXPECT_EQ(nas.LastMessage, "no agent on port 6282");  // why it is not measured
    EXPECT_EQ(nas.Started, t2);
    const ProblemRow& web = list.Open[2];
    EXPECT_EQ(web.State, "down");
    EXPECT_EQ(web.Started, t1);
    EXPECT_EQ(web.FailedChecks, 3);
    EXPECT_EQ(web.LastMessage, "HTTP Server Error: Bad Gateway.");
    EXPECT_EQ(web.IPAddress, "127.0.0.1");
    const ProblemRow& mail = list.Recovered[0];
    EXPECT_EQ(mail.State, "recovered");
    EXPECT_EQ(mail.Started, t1);
    EXPECT_EQ(mail.Ended, t3);
    EXPECT_EQ(mail.FailedChecks, 2);

    // What the list shows of them.
    EXPECT_EQ(ProblemsModel::CellText(web, ProblemsModel::Check, t3 + 100).toStdString(), "HTTP 80");
    EXPECT_EQ(ProblemsModel::CellText(web, ProblemsModel::Duration, t3 + 100).toStdString(), "1 d 1 h");
    EXPECT_EQ(ProblemsModel::CellText(mail, ProblemsModel::Duration, t3 + 100 + 5 * kHour).toStdString(),
              "1 d 1 h");  // an ended outage's duration stays
    EXPECT_EQ(ProblemsModel::CellText(nas, ProblemsModel::Check, 0).toStdString(), "Free Disk Space /srv");
}

TEST_F(ProblemsStoreTest, AcknowledgementHoldsBackTheServicesRemindersUntilTakenBack) {
    const std::int64_t t1 = kT0;
    ASSERT_EQ(CountNotices(m_cycles.Run(t1, {Failed(kWeb), Healthy(kDb)}), NoticeKind::Down), 1);
    // Without an acknowledgement the service reminds after the hour.
    ASSERT_EQ(CountNotices(m_cycles.Run(t1 + 2 * kHour, {Failed(kWeb), Healthy(kDb)}), NoticeKind::Reminder), 1);

    ASSERT_TRUE(m_store.Acknowledge(kWeb, "alice", "disk replaced tonight", std::nullopt, t1 + 2 * kHour + 10));
    const CheckStateRow acked = State(kWeb);
    EXPECT_TRUE(acked.Acknowledged(t1 + 100 * kHour));
    EXPECT_EQ(acked.AckBy, "alice");
    EXPECT_EQ(acked.AckNote, "disk replaced tonight");
    EXPECT_FALSE(acked.AckUntil.has_value());
    const ProblemList list = List(t1 + 2 * kHour + 20);
    ASSERT_EQ(list.Open.size(), 1u);
    EXPECT_TRUE(list.Open[0].Acknowledged);
    EXPECT_EQ(list.Open[0].AckBy, "alice");
    EXPECT_EQ(list.Open[0].AckNote, "disk replaced tonight");
    EXPECT_EQ(ProblemsModel::CellText(list.Open[0], ProblemsModel::State, 0).toStdString(), "acknowledged");
    EXPECT_EQ(ProblemsModel::CellText(list.Open[0], ProblemsModel::AcknowledgedBy, 0).toStdString(),
              "alice, until recovery");

    // Hours later: no reminder while acknowledged.
    for (std::int64_t at : {t1 + 4 * kHour, t1 + 6 * kHour})
        EXPECT_EQ(CountNotices(m_cycles.Run(at, {Failed(kWeb), Healthy(kDb)}), NoticeKind::Reminder), 0) << at;
    EXPECT_TRUE(State(kWeb).Acknowledged(t1 + 6 * kHour));  // the cycles kept it

    ASSERT_TRUE(m_store.Unacknowledge(kWeb));
    EXPECT_FALSE(State(kWeb).AckTime.has_value());
    EXPECT_TRUE(State(kWeb).AckBy.empty());
    EXPECT_FALSE(List(t1 + 6 * kHour).Open[0].Acknowledged);
    EXPECT_EQ(CountNotices(m_cycles.Run(t1 + 7 * kHour, {Failed(kWeb), Healthy(kDb)}), NoticeKind::Reminder), 1);

    // Nothing to act on: a check that is up, one never seen, no acknowledgement to take back.
    EXPECT_FALSE(m_store.Acknowledge(kDb, "alice", "", std::nullopt, t1 + 7 * kHour));
    EXPECT_FALSE(m_store.Acknowledge({"nohost", "TCP", "1"}, "alice", "", std::nullopt, t1 + 7 * kHour));
    EXPECT_FALSE(m_store.Unacknowledge(kWeb));
    EXPECT_FALSE(State(kDb).AckTime.has_value());

    // Acknowledged, the recovery is still mailed, and the acknowledgement ends with the outage.
    ASSERT_TRUE(m_store.Acknowledge(kWeb, "alice", "", std::nullopt, t1 + 7 * kHour));
    EXPECT_EQ(CountNotices(m_cycles.Run(t1 + 8 * kHour, {Healthy(kWeb), Healthy(kDb)}), NoticeKind::Recovery), 1);
    EXPECT_FALSE(State(kWeb).AckTime.has_value());
    const ProblemList after = List(t1 + 8 * kHour);
    EXPECT_TRUE(after.Open.empty());
    ASSERT_EQ(after.Recovered.size(), 1u);
    EXPECT_FALSE(after.Recovered[0].Acknowledged);
}

TEST_F(ProblemsStoreTest, AcknowledgementUntilATimeEndsByItself) {
    m_cycles.Options.RemindMinutes = 30;
    const std::int64_t t1 = kT0;
    m_cycles.Run(t1, {Failed(kWeb)});
    ASSERT_TRUE(m_store.Acknowledge(kWeb, "bob", "maintenance window", t1 + kHour, t1 + 10));
    EXPECT_EQ(State(kWeb).AckUntil, t1 + kHour);

    const ProblemList during = List(t1 + 100);
    ASSERT_EQ(during.Open.size(), 1u);
    EXPECT_TRUE(during.Open[0].Acknowledged);
    EXPECT_EQ(during.Open[0].AckUntil, t1 + kHour);
    EXPECT_EQ(ProblemsModel::CellText(during.Open[0], ProblemsModel::AcknowledgedBy, 0),
              "bob, until " + ProblemsModel::FormatTime(t1 + kHour));
    // A reminder is due after half an hour, but the acknowledgement holds.
    EXPECT_EQ(CountNotices(m_cycles.Run(t1 + 40 * 60, {Failed(kWeb)}), NoticeKind::Reminder), 0);
    // Past its time the service reminds again, and the list no longer shows it acknowledged.
    EXPECT_EQ(CountNotices(m_cycles.Run(t1 + kHour + 60, {Failed(kWeb)}), NoticeKind::Reminder), 1);
    EXPECT_FALSE(List(t1 + kHour + 60).Open[0].Acknowledged);
    EXPECT_FALSE(List(t1 + kHour).Open[0].Acknowledged);  // "until" is the first second it no longer holds
}

TEST_F(ProblemsStoreTest, StoreWithoutTheAlertingTablesGivesNoList) {
    m_install.Sql(kErrorsDatabaseFile, "DROP TABLE CheckState; DROP TABLE Outages; DROP TABLE MonitorState;");
    EXPECT_FALSE(m_store.List(kT0).has_value());
}

TEST(ProblemsModelText, Durations) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "0 s"},          {0, "0 s"},           {59, "59 s"},          {60, "1 min"},
        {3599, "59 min"},     {3600, "1 h 00 min"}, {3 * 3600 + 5 * 60, "3 h 05 min"},
        {86399, "23 h 59 min"}, {86400, "1 d 0 h"}, {9 * 86400 + 23 * 3600 + 3599, "9 d 23 h"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ProblemsModel::FormatDuration(seconds).toStdString(), text) << seconds;
}

}  // namespace
