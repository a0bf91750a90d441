// The alert mail against a real SMTP server on loopback.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/LoopbackListener.h"
#include "SmtpTestServer.h"
#include "alerting/AlertMail.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kFrom = "orvane@monitor.test";
constexpr const char* kTo = "admin@example.test";

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function. Callers
// assert on the returned pointer.
std::unique_ptr<SmtpTestServer> StartServer(const SmtpTestServer::Options& options = {}) {
    std::string failure;
    auto server = SmtpTestServer::Start(options, failure);
    EXPECT_TRUE(server) << failure;
    return server;
}

// Header lines come before the first empty line; body lines come after it.
struct SplitMail {
    std::vector<std::string> headers;
    std::vector<std::string> bodyLines;
    bool onlyCrLf = true;
};

// Splits at CR LF; onlyCrLf is false when a line ends any other way.
SplitMail Split(const std::string& content) {
    SplitMail mail;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For example, "A: b\r\n\r\nx\r\n" gives the lines "A: b", "" and "x". A final CR LF adds no
    // empty line because start reaches the end of the content.
    while (start < content.size()) {
        const auto end = content.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start));
            mail.onlyCrLf = false;
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    for (const std::string& line : lines) {
        // A lone CR or LF left inside a line also counts as a wrong line ending.
        if (line.find_first_of("\r\n") != std::string::npos) mail.onlyCrLf = false;
    }
    std::size_t i = 0;
    for (; i < lines.size() && !lines[i].empty(); ++i) mail.headers.push_back(lines[i]);
    // The body starts after the empty separator. If there is no empty line, i equals the line
    // count and the body is empty.
    mail.bodyLines.assign(lines.begin() + static_cast<long>(std::min(i + 1, lines.size())), lines.end());
    return mail;
}

std::string Header(const SplitMail& mail, const std::string& name) {
    for (const std::string& header : mail.headers) {
        // Matches "Name: " at the start of a line, and the first match wins. "<missing>" makes an
        // absent header visible in the failure message.
        if (header.rfind(name + ": ", 0) == 0) return header.substr(name.size() + 2);
    }
    return "<missing>";
}

// "ErrorDate :" and a date as yyyy-MM-dd HH:mm:ss.
bool LooksLikeErrorDateLine(const std::string& line) {
    const std::string prefix = "ErrorDate :";
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    // The line must be exactly 11 + 19 = 30 characters long. In the shape, each 'd' accepts any
    // digit and every other character must match literally.
    if (line.size() != prefix.size() + shape.size() || line.rfind(prefix, 0) != 0) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = line[prefix.size() + i];
        if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
    }
    return true;
}

// Defaults: no login, the fixed sender and recipient, and a 5000 ms time-out.
int Send(const SmtpTestServer& server, int smtpAuth = 0, const std::string& user = "",
         const std::string& password = "", const std::string& to = kTo) {
    return SendAlertMail("web1", "10.0.0.7", "Folder Size", 500, "Folder Size Error.", server.Address(), user,
                         password, smtpAuth, kFrom, to, 5000);
}

TEST(AlertMail, TheServerReceivesTheWholeAlert) {
    auto server = StartServer();
    ASSERT_TRUE(server);
    EXPECT_EQ(Send(*server), 0);

    const auto mails = server->Received();
    ASSERT_EQ(mails.size(), 1U);
    const ReceivedMail& got = mails[0];
    EXPECT_EQ(got.mailFrom, kFrom);
    EXPECT_EQ(got.rcptTo, std::vector<std::string>{kTo});
    EXPECT_EQ(got.login, "");

    const SplitMail mail = Split(got.content);
    EXPECT_TRUE(mail.onlyCrLf) << got.content;
    EXPECT_EQ(Header(mail, "Subject"), "Orvane Alert");
    EXPECT_EQ(Header(mail, "X-Mailer"), "Orvane (https://www.orvane.example)");
    EXPECT_EQ(Header(mail, "From"), kFrom);
    EXPECT_EQ(Header(mail, "To"), kTo);

    // There are 12 body lines. The seventh (index 6) holds the current date, so the loop skips it
    // and it is checked only by its shape.
    ASSERT_EQ(mail.bodyLines.size(), 12U) << got.content;
    const std::vector<std::string> expected = {
        "Hello, ", "", "Host :web1", "IP :10.0.0.7", "CheckType :Folder Size", "Port :500",
        "(date)", "Error Description :Folder Size Error.", "", "", "Best regards.", "https://www.orvane.example",
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i == 6) continue;
        EXPECT_EQ(mail.bodyLines[i], expected[i]) << "body line " << i + 1;
    }
    EXPECT_TRUE(LooksLikeErrorDateLine(mail.bodyLines[6])) << mail.bodyLines[6];
}

// A line break inside a value must neither add body lines nor headers.
TEST(AlertMail, LineBreaksInsideValuesStayOnTheirLine) {
    auto server = StartServer();
    ASSERT_TRUE(server);
    // The expected lines show that each CR or LF inside a value became a blank. "web1\r\nBcc: …"
    // becomes "web1  Bcc: …" with two blanks, and "Ping Error.\n.\n" becomes "Ping Error. . ". So
    // the lone dot never stands on its own line, where SMTP would read it as the end of the data.
    EXPECT_EQ(SendAlertMail("web1\r\nBcc: other@example.test", "10.0.0.7", "Ping", 0, "Ping Error.\n.\n",
                            server->Address(), "", "", 0, kFrom, kTo, 5000),
              0);
    const auto mails = server->Received();
    ASSERT_EQ(mails.size(), 1U);
    // A single recipient shows that the injected Bcc became neither a recipient nor a header.
    EXPECT_EQ(mails[0].rcptTo, std::vector<std::string>{kTo});
    const SplitMail mail = Split(mails[0].content);
    ASSERT_EQ(mail.bodyLines.size(), 12U) << mails[0].content;
    EXPECT_EQ(mail.bodyLines[2], "Host :web1  Bcc: other@example.test");
    EXPECT_EQ(mail.bodyLines[7], "Error Description :Ping Error. . ");
    EXPECT_EQ(Header(mail, "Bcc"), "<missing>");
}

// The server wants a login. Only SMTPAuth 1 logs in; a refused login or no
// login at all still counts as connected (0), and no mail arrives.
TEST(AlertMail, LogsInOnlyWhenAskedTo) {
    struct Case {
        int smtpAuth;
        const char* user;
        const char* password;
        bool delivered;
    };
    // Only SMTPAuth 1 with the right password delivers. A wrong password, SMTPAuth 0 and SMTPAuth
    // 2 all still give 0 but leave no mail.
    const Case cases[] = {
        {1, "alert", "s3cret", true},
        {1, "alert", "wrong", false},
        {0, "alert", "s3cret", false},
        {2, "alert", "s3cret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("SMTPAuth " + std::to_string(c.smtpAuth) + ", password " + c.password);
        // Each case gets a fresh server so that the received lists do not mix.
        auto server = StartServer(LoginRequired());
        ASSERT_TRUE(server);
        EXPECT_EQ(Send(*server, c.smtpAuth, c.user, c.password), 0);
        const auto mails = server->Received();
        ASSERT_EQ(mails.size(), c.delivered ? 1U : 0U);
        if (c.delivered) {
            EXPECT_EQ(mails[0].login, "alert");
        }
    }
}

TEST(AlertMail, RefusedRecipientCountsAsConnected) {
    // The server refuses the recipient: the result is still 0, and no mail is stored.
    auto server = StartServer(RefusingRecipient(kTo));
    ASSERT_TRUE(server);
    EXPECT_EQ(Send(*server), 0);
    EXPECT_TRUE(server->Received().empty());
}

TEST(AlertMail, StartTlsIsUsedWhenOfferedAndTheLoginGoesOverIt) {
    // The mail must have come over TLS and with the login, so the login took place on the
    // encrypted connection.
    auto server = StartServer(LoginRequired(true));
    ASSERT_TRUE(server);
    EXPECT_EQ(Send(*server, 1, "alert", "s3cret"), 0);
    const auto mails = server->Received();
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_TRUE(mails[0].tls);
    EXPECT_EQ(mails[0].login, "alert");
}

// No connection: 1, and within the time-out (1000 ms here).
TEST(AlertMail, NoConnectionGivesOneWithinTheTimeOut) {
    LoopbackListener refusing(LoopbackListener::Kind::Refusing);
    LoopbackListener silent(LoopbackListener::Kind::Listening);
    ASSERT_GT(refusing.Port(), 0);
    ASSERT_GT(silent.Port(), 0);
    struct Case {
        std::string what;
        std::string server;
        std::string to;
        std::chrono::milliseconds atLeast;
    };
    // "refused" fails at once. "silent" connects but gets no greeting, so it waits out the 1000
    // ms, hence at least 900 ms. An empty host, port 0, and a recipient holding CR LF all fail
    // without waiting.
    const Case cases[] = {
        {"refused", "127.0.0.1:" + std::to_string(refusing.Port()), kTo, 0ms},
        {"silent", "127.0.0.1:" + std::to_string(silent.Port()), kTo, 900ms},
        {"no host", ":" + std::to_string(silent.Port()), kTo, 0ms},
        {"port 0", "127.0.0.1:0", kTo, 0ms},
        {"recipient with a line break", "127.0.0.1:" + std::to_string(silent.Port()), "a@b.test\r\nRCPT TO:<c@d.test>", 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = Clock::now();
        EXPECT_EQ(SendAlertMail("web1", "10.0.0.7", "TCP", 80, "TCP Server Error.", c.server, "", "", 0, kFrom, c.to,
                                1000),
                  1);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, c.atLeast);
        // The upper bound of 1800 ms is the time-out plus slack for a loaded machine.
        EXPECT_LT(took, 1800ms);
    }
}

}  // namespace
