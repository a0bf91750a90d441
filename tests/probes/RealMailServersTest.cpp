// The SMTP check against real mail servers that the test starts on loopback:
// Postfix (which does not implement HELP) and aiosmtpd (which answers 250).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "probes/NetworkProbes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A loopback port free at this moment, for a server about to be started.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, so bind lets the kernel pick a free loopback port, and getsockname
    // reads that choice back into a.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot bind a port on loopback");
    ::close(fd);
    // Closing the socket gives the port back, so the server started next can bind it.
    return ntohs(a.sin_port);
}

// A successful connect on loopback shows that a started server is already listening; WaitUntil
// polls this until it does or the limit passes.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A Postfix instance of its own: configuration, queue and log in a scratch
// folder, listening on one loopback port, nothing delivered anywhere.
class PostfixOnLoopback {
public:
    // The port is chosen first because master.cf, written below, names it on the smtpd line.
    explicit PostfixOnLoopback(const fs::path& dir) : m_dir(dir), m_port(FreeLoopbackPort()) {
        fs::create_directories(dir / "conf");
        fs::create_directories(dir / "queue");
        fs::create_directories(dir / "data");
        // Postfix's daemons run as the user postfix and must reach the queue.
        for (const auto& d : {dir.parent_path(), dir})
            fs::permissions(d, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // If the data folder cannot be handed to the postfix user, the constructor stops here:
        // m_master stays empty, Running() stays false and the destructor has nothing to stop.
        if (::chown((dir / "data").c_str(), PostfixUid(), static_cast<gid_t>(-1)) != 0) return;
        const std::string d = dir.string();
        // Postfix listens on IPv4 loopback only, mydestination is empty so no address counts as
        // local, and its log goes to the scratch folder.
        std::ofstream(dir / "conf/main.cf")
            << "compatibility_level = 3.6\nqueue_directory = " << d << "/queue\ndata_directory = " << d
            << "/data\ncommand_directory = /usr/sbin\ndaemon_directory = /usr/lib/postfix/sbin\n"
               "meta_directory = /etc/postfix\nshlib_directory = /usr/lib/postfix\nmail_owner = postfix\n"
               "setgid_group = postdrop\ninet_interfaces = 127.0.0.1\ninet_protocols = ipv4\n"
               "myhostname = orvane.test\nmydestination =\nmaillog_file_prefixes = "
            << d << "\nmaillog_file = " << d << "/maillog\nsmtpd_banner = $myhostname ESMTP\n";
        // Besides the smtpd listener, only the services it relies on are declared, each in the
        // master.cf column layout.
        std::ofstream(dir / "conf/master.cf")
            << "127.0.0.1:" << m_port << " inet n - n - - smtpd\n"
            << "anvil unix - - n - 1 anvil\npostlog unix-dgram n - n - 1 postlogd\n"
               "proxymap unix - - n - - proxymap\nrewrite unix - - n - - trivial-rewrite\n"
               "cleanup unix n - n - 0 cleanup\n";
        // start-fg keeps the master process in the foreground as this child, and its output is
        // captured in postfix.out.
        m_master = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/sbin/postfix", "-c", d + "/conf", "start-fg"}, dir / "postfix.out");
        // Running() becomes true only once the port accepts connections within 20 seconds.
        m_running = WaitUntil([&] { return Accepts(m_port); }, 20s);
    }
    ~PostfixOnLoopback() {
        if (!m_master) return;
        // Postfix is asked to stop through its own command first, and then the foreground master
        // is given time to exit.
        RunProgram({"/usr/sbin/postfix", "-c", (m_dir / "conf").string(), "stop"}, 30s);
        m_master->WaitFor(30s);
    }
    bool Running() const { return m_running; }
    int Port() const { return m_port; }
    std::string Log() const {
        std::ifstream in(m_dir / "maillog");
        // The maillog and the master's output are joined so that a failed assertion shows both.
        return std::string(std::istreambuf_iterator<char>(in), {}) + (m_master ? m_master->Output() : "");
    }

private:
    static uid_t PostfixUid() {
        const auto r = RunProgram({"/usr/bin/id", "-u", "postfix"}, 10s);
        // If id fails, the uid falls back to 0.
        return r.ExitCode == 0 ? static_cast<uid_t>(std::stoul(r.Output)) : 0;
    }
    fs::path m_dir;
    int m_port;
    std::unique_ptr<ChildProcess> m_master;
    bool m_running = false;
};

TEST(RealMailServers, PostfixWhichDoesNotImplementHelpIsHealthy) {
    if (!fs::exists("/usr/sbin/postfix")) GTEST_SKIP() << "postfix is not installed (scripts/install-deps.sh)";
    ScratchFolder scratch;
    PostfixOnLoopback postfix(scratch.Path() / "postfix");
    ASSERT_TRUE(postfix.Running()) << postfix.Log();
    // The expected 0 is the healthy result, even though Postfix answers HELP with 502.
    EXPECT_EQ(CheckSmtp("127.0.0.1", postfix.Port(), 10), 0) << postfix.Log();
}

TEST(RealMailServers, AiosmtpdWhichAnswersHelpWith250IsHealthy) {
    ScratchFolder scratch;
    const int port = FreeLoopbackPort();
    ChildProcess server({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port)},
                        scratch.Path() / "aiosmtpd.out");
    // aiosmtpd is started on a free port and only probed once it accepts connections.
    ASSERT_TRUE(WaitUntil([&] { return Accepts(port); }, 20s)) << server.Output();
    EXPECT_EQ(CheckSmtp("127.0.0.1", port, 10), 0) << server.Output();
    // SIGTERM asks the server to end, and the wait collects it before the scratch folder goes
    // away.
    server.Signal(SIGTERM);
    server.WaitFor(10s);
}

}  // namespace
