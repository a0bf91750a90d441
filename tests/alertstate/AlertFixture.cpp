/*
 * Helpers for the alerting tests. FakeAlertClock's time moves only when the test advances it, and
 * its Sleep returns at once after counting and running an optional hook, which tests use to open a
 * port during a retry pause. TogglePort holds a bound loopback socket whose listen call decides
 * between refusing and accepting connections. ProgramMarkers writes a shell script whose every run
 * drops a .done file of ORVANE_ variables, and WaitFor collects those files.
 */
#include "tests/alertstate/AlertFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The count is atomic and needs no lock; the mutex keeps the hook from being replaced while it
// runs.
void FakeAlertClock::Sleep(std::chrono::milliseconds) {
    ++m_sleeps;
    std::lock_guard lock(m_mutex);
    if (m_hook) m_hook();
}

void FakeAlertClock::OnSleep(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

// The zeroed address has port 0, so bind lets the kernel pick a free port, which getsockname reads
// back.
TogglePort::TogglePort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
}

TogglePort::~TogglePort() {
    if (m_fd >= 0) ::close(m_fd);
}

void TogglePort::Open() {
    if (::listen(m_fd, 64) != 0) throw std::runtime_error("listen");
}

// Each run writes to a unique temp file and renames it to .done only after env has been written,
// so WaitFor never reads a half-written file.
ProgramMarkers::ProgramMarkers(const std::filesystem::path& folder) : m_folder(folder / "runs"), m_script(folder / "mark.sh") {
    std::filesystem::create_directories(m_folder);
    std::ofstream(m_script) << "#!/bin/sh\n"
                               "f=$(mktemp '" << m_folder.string() << "/run.XXXXXX') || exit 1\n"
                               "env | grep '^ORVANE_' > \"$f\" && mv \"$f\" \"$f.done\"\n";
}

std::string ProgramMarkers::CommandLine() const { return "/bin/sh " + m_script.string(); }

std::vector<std::map<std::string, std::string>> ProgramMarkers::WaitFor(std::size_t count) const {
    const auto done = [this] {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(m_folder))
            if (e.path().extension() == ".done") files.push_back(e.path());
        return files;
    };
    // Polls every 20 ms until count files exist or 10 s pass; a run still missing at the deadline
    // just leaves fewer entries.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done().size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Any run beyond the expected ones would have come by now as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::map<std::string, std::string>> runs;
    for (const auto& file : done()) {
        std::map<std::string, std::string> vars;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            // Splits at the first '=', so a value may itself contain '='; lines without one are
            // skipped.
            if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
        }
        runs.push_back(std::move(vars));
    }
    return runs;
}

std::vector<std::string> Subjects(const SmtpTestServer& server) {
    std::vector<std::string> subjects;
    for (const auto& mail : server.Received()) {
        std::istringstream in(mail.content);
        std::string line;
        std::string subject = "(none)";
        // Only the header part is scanned: a trailing CR is stripped and the first empty line ends
        // it. The last Subject header wins, and a mail without one reads "(none)".
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) break;
            if (line.rfind("Subject: ", 0) == 0) subject = line.substr(9);
        }
        subjects.push_back(subject);
    }
    return subjects;
}

void MailTo(TOptionInfo& options, const SmtpTestServer& server) {
    options.SMTPServer = server.Address();
    options.SMTPFrom = "orvane@example.test";
    options.SMTPTo = "admin@example.test";
}
