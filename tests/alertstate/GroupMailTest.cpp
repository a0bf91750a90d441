// Grouped notices: a thousand checks going down in one cycle make one mail per
// recipient, counted at a real SMTP server.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "alerting/NoticeDelivery.h"
#include "service/TJobModule.h"
#include "service/TKestraneOrvane.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/alertstate/AlertFixture.h"
#include "tests/service/CycleFixture.h"
#include "tests/support/TestInstallation.h"

namespace {

// A port number that nobody can listen on while this object lives: bound on
// every address, never listening, so every 127.x.y.z refuses it.
class RefusedPortEverywhere {
public:
    // Port 0 lets the kernel choose a free port, and getsockname reads back which one. If socket
    // or bind fails, m_port stays 0, which the test treats as failure.
    RefusedPortEverywhere() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    // Closing the socket frees the port for anyone, so each object must outlive every cycle that
    // probes its port.
    ~RefusedPortEverywhere() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Counts lines that begin with prefix by searching for CRLF followed by prefix, so a match on the
// very first line of text is not counted. For example, "Subject: x\r\nDOWN a\r\nDOWN b" gives 2.
// Restarting at at + 2 skips only the CRLF, so the next search begins inside the prefix just
// found.
std::size_t CountLines(const std::string& text, const std::string& prefix) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\r\n" + prefix); at != std::string::npos; at = text.find("\r\n" + prefix, at + 2))
        ++count;
    return count;
}

TEST(GroupMail, AThousandChecksDownInOneCycleMakeOneMailPerRecipient) {
    RaiseOpenFileLimit();
    std::string failure;
    auto smtp = SmtpTestServer::Start({}, failure);
    ASSERT_TRUE(smtp) << failure;
    // Ten ports: the ten checks of each host differ by their port.
    RefusedPortEverywhere refused[10];
    // Zero here means that port could not be bound, and the checks on it would then not be refused
    // as planned.
    for (const auto& r : refused) ASSERT_NE(r.Port(), 0);
    TestInstallation install;
    constexpr int kChecks = 1000;
    {
        // The block ends the Database object before the cycle opens the same file.
        auto db = Database::Open((install.Folder() / kJobsDatabaseFile).string());
        // All thousand inserts go in one transaction and become visible together at COMMIT.
        db.Execute("BEGIN;");
        auto insert = db.Prepare("INSERT INTO Jobs VALUES ('Folders\\', 1, ?1, ?2, 0, 1, ?3, 0, '', 0, '', 'TCP', ?4, '', '');");
        for (int i = 0; i < kChecks; ++i) {
            // 100 hosts of ten checks each, each check on an address of its own;
            // the first host has an owner of its own.
            insert.Reset();
            // i / 10 gives ten checks per host: i = 0..9 is host0 and i = 990..999 is host99, so
            // 100 hosts.
            insert.Bind(1, "host" + std::to_string(i / 10));
            insert.Bind(2, "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200));
            // Only i < 10, the ten checks of host0, carry the owner address. All the others get an
            // empty string.
            insert.Bind(3, std::string(i < 10 ? "owner@example.test" : ""));
            // i % 10 puts each of a host's ten checks on a different refused port.
            insert.Bind(4, std::int64_t{refused[i % 10].Port()});
            insert.Run();
        }
        db.Execute("COMMIT;");
    }
    FakeAlertClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
    Cycle c(install);
    MailTo(c.options, *smtp);
    c.options.AlertMode = 1;
    c.options.GroupMail = 1;
    c.module.Clock = &clock;
    c.module.MainCheck();
    // Each of the thousand failed checks leaves exactly one Errors row.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), std::to_string(kChecks));

    const auto mails = smtp->Received();
    ASSERT_EQ(mails.size(), 2u);
    std::map<std::string, std::string> byRecipient;
    for (const auto& mail : mails) {
        ASSERT_EQ(mail.rcptTo.size(), 1u);
        // Keyed by recipient, so a second mail to the same address would overwrite the first here.
        // The size check above already rules that out.
        byRecipient[mail.rcptTo[0]] = mail.content;
    }
    const std::string& admin = byRecipient["admin@example.test"];
    EXPECT_NE(admin.find("Subject: Orvane: 1000 checks down on 100 hosts\r\n"), std::string::npos)
        << admin.substr(0, 400);
    EXPECT_EQ(CountLines(admin, "DOWN "), 1000u);
    const std::string& owner = byRecipient["owner@example.test"];
    EXPECT_NE(owner.find("Subject: Orvane: 10 checks down on 1 host\r\n"), std::string::npos) << owner.substr(0, 400);
    EXPECT_EQ(CountLines(owner, "DOWN host0 "), 10u);
    // Ten lines for host0 and ten lines in all means no other host's check reached the owner's
    // mail.
    EXPECT_EQ(CountLines(owner, "DOWN "), 10u);

    // The next cycle: still down, no reminders asked for: nothing more.
    clock.Advance(std::chrono::minutes(1));
    c.module.MainCheck();
    EXPECT_EQ(smtp->Received().size(), 2u);
    // The second cycle adds another row per check, giving 2000, yet only 1000 of all rows have
    // Checked='0'.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*), SUM(Checked='0') FROM Errors;"), "2000|1000");
}

// Five notices (i = 0, 5, 10, 15, 20) are reminders and eighteen are downs. The subject's 23
// therefore counts reminders as down. i % 9 spreads them over h0..h8, giving 9 hosts. The two
// recoveries on r0 and r1 are counted apart and do not raise the host count to 11.
TEST(GroupMail, SubjectCountsChecksHostsAndRecoveries) {
    std::vector<Notice> notices;
    for (int i = 0; i < 23; ++i) {
        Notice n;
        n.Kind = i % 5 == 0 ? NoticeKind::Reminder : NoticeKind::Down;
        n.Host = "h" + std::to_string(i % 9);
        notices.push_back(n);
    }
    for (int i = 0; i < 2; ++i) {
        Notice n;
        n.Kind = NoticeKind::Recovery;
        n.Host = "r" + std::to_string(i);
        notices.push_back(n);
    }
    std::vector<const Notice*> all;
    for (const auto& n : notices) all.push_back(&n);
    EXPECT_EQ(GroupedNoticeMail(all).Subject, "Orvane: 23 checks down on 9 hosts, 2 recovered");
    // all.back() is the recovery on r1 and all.front() is the reminder on h0. The singular "check"
    // and "host" appear for a count of one.
    EXPECT_EQ(GroupedNoticeMail({all.back()}).Subject, "Orvane: 1 check recovered");
    EXPECT_EQ(GroupedNoticeMail({all.front()}).Subject, "Orvane: 1 check down on 1 host");
}

// down keeps the Notice default Kind and is counted as down. The same unknown pointer passed twice
// below counts as two checks.
TEST(GroupMail, ChecksThatCannotBeMeasuredAreCountedApartWithTheirReason) {
    Notice down;
    down.Host = "h1";
    Notice unknown;
    unknown.Kind = NoticeKind::Unknown;
    unknown.Host = "h2";
    unknown.CheckType = "Folder Size";
    unknown.PortText = "/srv";
    unknown.Message = "the agent answered: ERROR: path not allowed";
    unknown.FailedChecks = 3;
    const auto both = GroupedNoticeMail({&down, &unknown});
    EXPECT_EQ(both.Subject, "Orvane: 1 check down on 1 host, 1 cannot be measured");
    EXPECT_NE(both.Body.find("\r\nCANNOT MEASURE h2 () Folder Size /srv: the agent answered: ERROR: path not allowed "
                             "(3 cycles)\r\n"),
              std::string::npos)
        << both.Body;
    EXPECT_EQ(GroupedNoticeMail({&unknown, &unknown}).Subject, "Orvane: 2 checks cannot be measured");
}

}  // namespace
