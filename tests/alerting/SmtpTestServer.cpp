/*
 * Runs a Python SMTP test server as a child process for one test and reads back what it received.
 * Start builds the command line from the options, making a self-signed certificate first when
 * STARTTLS is offered. It then spawns the script with its standard output on a pipe and takes the
 * first output line as the listening port. Received reads numbered envelope and content files from
 * the shared scratch folder. The destructor terminates and reaps the child.
 */
#include "SmtpTestServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// How long Start waits for the port line before giving up.
constexpr auto kStartTimeOut = std::chrono::seconds(15);

bool MakeCertificate(const std::filesystem::path& folder, std::string& failure) {
    // Runs through the shell with the paths single-quoted and all output discarded, so only the
    // exit status tells success.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout '" +
                                (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) return true;
    failure = "openssl could not make a certificate";
    return false;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::unique_ptr<SmtpTestServer> SmtpTestServer::Start(const Options& options, std::string& failure) {
    std::unique_ptr<SmtpTestServer> server(new SmtpTestServer);
    const auto& folder = server->m_folder.Path();
    if (folder.empty()) {
        failure = "no temporary folder";
        return nullptr;
    }
    // Each option adds its flag only when set: an empty string or a zero delay leaves the script's
    // own default.
    std::vector<std::string> args = {"/usr/bin/python3", ORVANE_SMTP_TEST_SERVER, "--out", folder.string()};
    if (!options.auth.empty()) args.insert(args.end(), {"--auth", options.auth});
    if (!options.refuseRcpt.empty()) args.insert(args.end(), {"--refuse-rcpt", options.refuseRcpt});
    if (options.slowAnswersMs > 0)
        args.insert(args.end(), {"--slow-answers-ms", std::to_string(options.slowAnswersMs)});
    if (options.offerStartTls) {
        if (!MakeCertificate(folder, failure)) return nullptr;
        args.insert(args.end(), {"--tls", (folder / "cert.pem").string(), (folder / "key.pem").string()});
    }
    // The argv entries point into the strings of args, so args must not change until posix_spawn
    // has run; the trailing null ends the list.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps the pipe out of other children, while the dup2 below hands the server the
    // write end as stdout, where the close-on-exec flag does not follow.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        failure = "pipe failed";
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&server->m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        // With m_pid back at -1, the destructor sends no signal when the returned null frees the
        // object.
        server->m_pid = -1;
        failure = "cannot start /usr/bin/python3";
        return nullptr;
    }

    // The first line of its output is the port.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeOut;
    // Reads until a newline arrives or 15 s pass. poll wakes every 100 ms to recheck the deadline,
    // and end of file or a read error stops early.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{out[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        char buffer[64];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    // atoi takes the leading digits, so "2525\n" gives 2525; no output, or text without digits,
    // gives 0 and counts as a failed start. Returning null then destroys the server, whose
    // destructor stops the child.
    server->m_port = std::atoi(line.c_str());
    if (server->m_port <= 0) {
        failure = "the SMTP server did not start (is python3-aiosmtpd installed?)";
        return nullptr;
    }
    return server;
}

SmtpTestServer::~SmtpTestServer() {
    // Only a spawned child, with a positive pid, is signalled.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    // waitpid reaps the child so no zombie is left, and is retried when a signal interrupts it.
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::vector<ReceivedMail> SmtpTestServer::Received() const {
    std::vector<ReceivedMail> mails;
    // Messages are numbered from 1, and the first number without an .env file ends the list.
    for (int n = 1;; ++n) {
        const auto base = m_folder.Path() / ("message-" + std::to_string(n));
        if (!std::filesystem::exists(base.string() + ".env")) break;
        ReceivedMail mail;
        std::istringstream envelope(ReadFile(base.string() + ".env"));
        for (std::string line; std::getline(envelope, line);) {
            // Each envelope line is key=value. Every to= line adds one recipient, and tls counts
            // only when its value is exactly 1.
            if (line.rfind("from=", 0) == 0) mail.mailFrom = line.substr(5);
            if (line.rfind("to=", 0) == 0) mail.rcptTo.push_back(line.substr(3));
            if (line.rfind("login=", 0) == 0) mail.login = line.substr(6);
            if (line.rfind("tls=", 0) == 0) mail.tls = line.substr(4) == "1";
        }
        mail.content = ReadFile(base.string() + ".eml");
        mails.push_back(std::move(mail));
    }
    return mails;
}
