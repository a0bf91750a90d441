// Draws the text of a real alert mail with its evidence, for
// scripts/screenshots.sh: a web server on 127.0.0.1 answers 503, the HTTP
// probe measures it, the mail goes to a real SMTP server on 127.0.0.1 and the
// text it received is shown as a mail reader would show it.
//   mail-pictures OUTPUT_FOLDER
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "alerting/AlertMail.h"
#include "probes/NetworkProbes.h"
#include "probes/Traceroute.h"
#include "store/HistoryStore.h"
#include "tests/alerting/SmtpTestServer.h"

namespace {

// One connection: reads the request, answers 503 and closes.
class UnavailableWebServer {
public:
    // Binds an ephemeral loopback port with a backlog of 1. If any step fails, m_port stays 0 and
    // no thread starts.
    UnavailableWebServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 1) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        // Serves one connection only and then the thread ends.
        m_thread = std::thread([this] {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            char request[1024];
            (void)::recv(c, request, sizeof request, 0);
            const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
            (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    ~UnavailableWebServer() {
        // The shutdown lets an accept still waiting for a client return, so the join cannot hang.
        // The descriptor is closed only after the thread is done with it.
        if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mail-pictures OUTPUT_FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    std::string failure;
    auto smtp = SmtpTestServer::Start({}, failure);
    if (!smtp) {
        std::fprintf(stderr, "mail-pictures: no SMTP server: %s\n", failure.c_str());
        return 1;
    }
    AlertEvidence evidence;
    int result = 0;
    {
        // Scoping the server ends it, and joins its thread, as soon as the probe has its answer.
        UnavailableWebServer web;
        if (web.Port() == 0) return 1;
        result = measuring::CheckHttp("127.0.0.1", web.Port(), 10, &evidence.Measured);
    }
    // The history below is made up, one result every 300 s, newest first.
    evidence.HasMeasurement = true;
    // The check's earlier tries, as the history would give them (newest first).
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::vector<HistoryResult> results;
    // The newest entry is the real probe, with TotalUs converted to milliseconds.
    results.push_back({now, kHistoryFailed, evidence.Measured.TotalUs / 1000, evidence.Measured.Evidence});
    for (int i = 1; i < 10; ++i)
        results.push_back({now - 300 * i, i <= 2 ? kHistoryFailed : kHistoryHealthy, 40 + 7 * i, {}});
    evidence.LastResults = FormatLastResults(results);
    evidence.Traceroute = TraceRoute("127.0.0.1");

    // A status of 500 or above gets the more specific message.
    const std::string message = result >= 500 ? "HTTP Server Error: Service Unavailable." : "HTTP Server Error.";
    SendAlertMail("web1", "127.0.0.1", "HTTP", 80, message, smtp->Address(), "", "", 0, "monitor@example.org",
                  "admin@example.org", 5000, evidence);
    const auto mails = smtp->Received();
    if (mails.empty()) {
        std::fprintf(stderr, "mail-pictures: the SMTP server received no mail\n");
        return 1;
    }
    QPlainTextEdit reader;
    reader.setObjectName(QStringLiteral("MailText"));
    reader.setWindowTitle(QStringLiteral("Alert mail as received"));
    reader.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // CRs are stripped so that each CRLF line break shows once in the widget.
    reader.setPlainText(QString::fromStdString(mails.front().content).remove(QLatin1Char('\r')));
    reader.resize(860, 640);
    reader.show();
    // Lets the widget lay itself out and paint before grab renders it.
    QApplication::processEvents();
    const std::string file = std::string(argv[1]) + "/alert-mail.png";
    // The .png suffix in the file name selects the image format that save writes.
    if (!reader.grab().save(QString::fromStdString(file))) {
        std::fprintf(stderr, "mail-pictures: %s NOT SAVED\n", file.c_str());
        return 1;
    }
    std::printf("screenshots: %s\n", file.c_str());
    return 0;
}
