#pragma once
// A real SMTP server (aiosmtpd, run by smtp_server.py) on 127.0.0.1 and an
// ephemeral port, started for one test and stopped with this object, plus the
// messages it accepted.
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/ScratchFolder.h"

struct ReceivedMail {
    std::string mailFrom;
    std::vector<std::string> rcptTo;
    std::string login;     // empty when the client did not log in
    bool tls = false;
    std::string content;   // exactly as received: headers, blank line, body
};

class SmtpTestServer {
public:
    struct Options {
        std::string auth;         // "user:password": a login is then required
        std::string refuseRcpt;   // answered with 550
        bool offerStartTls = false;
        int slowAnswersMs = 0;    // every answer, the greeting too, comes this late
    };

    // Null with the reason when the server did not come up.
    static std::unique_ptr<SmtpTestServer> Start(const Options& options, std::string& failure);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    int Port() const { return m_port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::vector<ReceivedMail> Received() const;

private:
    SmtpTestServer() = default;
    ScratchFolder m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
};

// The login the test servers that want one accept.
inline constexpr const char* kTestLogin = "alert";
inline constexpr const char* kTestPassword = "s3cret";

inline SmtpTestServer::Options LoginRequired(bool offerStartTls = false) {
    SmtpTestServer::Options options;
    options.auth = std::string(kTestLogin) + ":" + kTestPassword;
    options.offerStartTls = offerStartTls;
    return options;
}

inline SmtpTestServer::Options RefusingRecipient(const std::string& address) {
    SmtpTestServer::Options options;
    options.refuseRcpt = address;
    return options;
}
