// The real orvane-agent program over real sockets on loopback, with real files.
#include "tests/agent/AgentTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <cstdint>
#include <random>

namespace fs = std::filesystem;

namespace {

// Every connection in this file uses this port. The agents start without --port, and the
// bad-command-line case expects "port 6282" in its message, so this is the agent's default.
constexpr int kPort = 6282;

// Space available to unprivileged users (f_bavail blocks of f_frsize bytes), shifted right by 30
// into whole gigabytes rounded down; for example, 10.7 GiB gives 10. EXPECT lets the test
// continue, with info still zeroed, if statvfs fails.
std::uint64_t FreeGigabytes(const fs::path& path)
{
    struct statvfs info {};
    EXPECT_EQ(::statvfs(path.c_str(), &info), 0);
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize >> 30;
}

// The number the agent sent, or -1 when the answer is not a bare number.
long long Number(const std::string& answer)
{
    // Anything but digits gives -1: a sign, a decimal point, a line end, or an empty answer. An
    // agent's "-1" therefore also reads as -1.
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(answer);
}

// True when the answer is a load in percent as the agent writes it: "37.5".
bool IsPercent(const std::string& answer)
{
    // Exactly one digit must follow the point, because point + 2 must equal the length. "37.5"
    // passes, while "37.50", "37." and ".5" fail.
    const auto point = answer.find('.');
    if (point == std::string::npos || point == 0 || point + 2 != answer.size() ||
        answer.find_first_not_of("0123456789.") != std::string::npos) {
        return false;
    }
    const double value = std::stod(answer);
    // 0 and 100 are both valid loads.
    return value >= 0.0 && value <= 100.0;
}

} // namespace

// Kilobytes are rounded up, so each byte past a boundary adds one: 0→0, 1→1, 1024→1, 1025→2,
// 5000→5.
TEST(AgentProgram, AnswersRealSizesInTheDocumentedUnits)
{
    TempFolder temp;
    struct FileCase {
        const char* name;
        std::size_t bytes;
        const char* kilobytes;
    };
    const FileCase files[] = {{"empty", 0, "0"}, {"one", 1, "1"}, {"exact", 1024, "1"}, {"over", 1025, "2"},
                              {"five", 5000, "5"}};
    for (const auto& file : files) {
        temp.WriteFile(std::string("files/") + file.name, file.bytes);
    }
    // 3 MiB and one byte spread over nested folders: 4 megabytes, rounded up.
    temp.WriteFile("tree/a.bin", 1 << 20);
    temp.WriteFile("tree/sub/b.bin", 1 << 20);
    temp.WriteFile("tree/sub/deeper/c.bin", (1 << 20) + 1);
    fs::create_symlink(temp.Path() / "files", temp.Path() / "tree/link-not-followed");

    AgentProcess agent({"--listen", "127.0.62.10", "--root", temp.Path().string()});
    ASSERT_TRUE(agent.Listening()) << agent.Log();

    for (const auto& file : files) {
        // Each file is asked on a fresh connection, because the agent answers one request and then
        // closes.
        const auto talk = Talk("127.0.62.10", kPort, "GetFileSize(" + (temp.Path() / "files" / file.name).string() + ")\r\n");
        EXPECT_EQ(talk.greeting, "Kestrane RMA orvane-agent 1.0 ready\r\n");
        EXPECT_EQ(talk.answer, file.kilobytes) << file.name;
        EXPECT_TRUE(talk.closedByAgent);
    }

    EXPECT_EQ(Talk("127.0.62.10", kPort, "GetFolderSize(" + (temp.Path() / "tree").string() + ")\r\n").answer, "4");
    // A bare LF also ends the request. deeper holds 1 MiB plus one byte, which rounds up to 2
    // megabytes.
    EXPECT_EQ(Talk("127.0.62.10", kPort, "GetFolderSize(" + (temp.Path() / "tree/sub/deeper").string() + ")\n").answer,
              "2");

    // Free space is sampled on both sides of the request, and the answer must lie between the
    // samples, so other writers to the disk in between do not break the check.
    const std::uint64_t before = FreeGigabytes(temp.Path());
    const long long free = Number(Talk("127.0.62.10", kPort, "GetDiskFreeSize(" + temp.Path().string() + ")\r\n").answer);
    const std::uint64_t after = FreeGigabytes(temp.Path());
    EXPECT_GE(free, static_cast<long long>(std::min(before, after)));
    EXPECT_LE(free, static_cast<long long>(std::max(before, after)));

    const std::string cpu = Talk("127.0.62.10", kPort, "GetCPUUsage\r\n").answer;
    EXPECT_TRUE(IsPercent(cpu)) << cpu;

    // Stop must yield a wait status, and the agent must exit on its own with code 0.
    const auto status = agent.Stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// Each answer must arrive within 900 ms, leaving margin under a one-second probe timeout. Both a
// CPU sample and a folder walk are covered.
TEST(AgentProgram, AnswersWithinTheProbesSecond)
{
    TempFolder temp;
    temp.WriteFile("f", 10);
    AgentProcess agent({"--listen", "127.0.62.15", "--root", temp.Path().string()});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    for (const std::string& request : std::vector<std::string>{"GetCPUUsage\r\n", "GetFolderSize(" + temp.Path().string() + ")\r\n"}) {
        const auto start = std::chrono::steady_clock::now();
        const auto talk = Talk("127.0.62.15", kPort, request);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms) << request;
        EXPECT_TRUE(Number(talk.answer) >= 0 || IsPercent(talk.answer)) << talk.answer;
    }
}

// The same paths are refused whether the kernel resolves them beneath the
// root (openat2) or, where a sandbox refuses openat2, the agent walks them
// itself one component at a time.
class AgentPathEscapes : public testing::TestWithParam<const char*> {};

// The parameter is "" to leave openat2 usable. ENOSYS or EPERM is the error RefusingOpenat2 makes
// openat2 fail with, forcing the agent's own walk.
TEST_P(AgentPathEscapes, NeverAnswersForAPathOutsideItsRoots)
{
    TempFolder temp;
    const fs::path root = temp.Path() / "root";
    const fs::path outside = temp.Path() / "outside";
    temp.WriteFile("root/inside.txt", 2048);
    temp.WriteFile("root/folder/x", 10);
    temp.WriteFile("root/folder/deeper/y", 3000);
    temp.WriteFile("outside/secret.txt", 4096);
    // Links leaving the root: absolute to a file, absolute to a folder, relative, and one climbing
    // two levels from a subfolder.
    fs::create_symlink(outside / "secret.txt", root / "file-link");
    fs::create_symlink(outside, root / "folder-link");
    fs::create_symlink("../outside/secret.txt", root / "relative-link");
    fs::create_symlink("../../outside", root / "folder/climbing-link");
    // Links that stay inside the root, which must keep working.
    fs::create_symlink("inside.txt", root / "inner-link");
    fs::create_symlink("folder/deeper", root / "inner-folder-link");
    // Two links pointing at each other, so resolving either never ends.
    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");
    // A FIFO is neither file nor folder, which checks the disk-free request's refusal of other
    // file types.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

    const std::string refusal = GetParam();
    // A root in /proc, whose links (cwd, root, exe, fd/N) lead anywhere.
    const std::vector<std::string> args{"--listen", "127.0.62.11", "--root", root.string(), "--root", "/proc/self"};
    // An empty vector starts the agent directly. Otherwise RefusingOpenat2 supplies the wrapper
    // that makes openat2 fail with the chosen error.
    AgentProcess agent(args, refusal.empty() ? std::vector<std::string>{} : RefusingOpenat2(refusal));
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    if (!refusal.empty()) {
        // The filter took hold, and the agent saw it.
        EXPECT_TRUE(agent.WaitForLog("one component at a time", 2s)) << agent.Log();
    }

    struct PathCase {
        std::string request;
        std::string answer;
    };
    const std::string r = root.string();
    // The refusals include "/../root/inside.txt", which resolves back inside but still climbs
    // above the root, and "-sibling", whose name merely starts with the root. The expected numbers
    // follow from rounding up to kilobytes: 2048→2, 10→1, 3000→3. The whole root folder, at 5058
    // bytes, gives 1 megabyte. /proc files report size 0.
    const PathCase cases[] = {
        {"GetFileSize(" + (outside / "secret.txt").string() + ")", "ERROR: path not allowed\r\n"},
        {"GetFileSize(/etc/passwd)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(" + r + "/../outside/secret.txt)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(" + r + "/folder/../../outside/secret.txt)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(" + r + "/../root/inside.txt)", "ERROR: path not allowed\r\n"},
        {"GetFolderSize(" + r + "/..)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(" + r + "/file-link)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(" + r + "/folder-link/secret.txt)", "ERROR: path not allowed\r\n"},
        {"GetFolderSize(" + r + "/folder-link)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(" + r + "/relative-link)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(" + r + "/folder/climbing-link/secret.txt)", "ERROR: path not allowed\r\n"},
        {"GetDiskFreeSize(" + r + "/folder-link)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(" + r + "/loop-a)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(" + r + "-sibling/secret.txt)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(outside/secret.txt)", "ERROR: path not allowed\r\n"},
        {"GetFolderSize(/proc/self/cwd)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(/proc/self/root/etc/passwd)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(/proc/self/fd/0)", "ERROR: path not allowed\r\n"},
        {"GetFileSize(" + r + "/missing.txt)", "ERROR: path not found\r\n"},
        {"GetFileSize(" + r + "/inside.txt/more)", "ERROR: path not found\r\n"},
        {"GetFileSize(" + r + "/folder)", "ERROR: not a file\r\n"},
        {"GetFolderSize(" + r + "/inside.txt)", "ERROR: not a folder\r\n"},
        {"GetDiskFreeSize(" + r + "/fifo)", "ERROR: name a folder or file on the disk\r\n"},
        // Inside the root everything works, also through a link that stays inside.
        {"GetFileSize(" + r + "/inner-link)", "2"},
        {"GetFileSize(" + r + "//./inside.txt)", "2"},
        {"GetFileSize(" + r + "/folder/../inside.txt)", "2"},
        {"GetFileSize(" + r + "/inner-folder-link/../x)", "1"},
        {"GetFileSize(" + r + "/inner-folder-link/y)", "3"},
        {"GetFolderSize(" + r + "/)", "1"},
        {"GetFileSize(/proc/self/status)", "0"},
    };
    // Each request runs on its own connection, which the agent must close after answering.
    for (const auto& c : cases) {
        const auto talk = Talk("127.0.62.11", kPort, c.request + "\r\n");
        EXPECT_EQ(talk.answer, c.answer) << c.request;
        EXPECT_TRUE(talk.closedByAgent) << c.request;
    }
    // The first refusal is logged with the path and why; the burst after it
    // is held back and counted.
    EXPECT_TRUE(agent.WaitForLog("refused path \"" + (outside / "secret.txt").string() + "\": outside every root", 2s))
        << agent.Log();
    const std::string log = agent.Log();
    std::size_t refusalLines = 0;
    // Restarts the search one past each hit, so every "refused path" line is counted once.
    for (auto at = log.find("refused path \""); at != std::string::npos; at = log.find("refused path \"", at + 1)) {
        ++refusalLines;
    }
    // The cases produce many refusals, but only the first may be logged line by line.
    EXPECT_EQ(refusalLines, 1u) << log;
    // With roots given, the no-root warning must not appear.
    EXPECT_EQ(log.find("no --root"), std::string::npos) << log;
}

// Three instances, named Allowed, RefusedWithENOSYS and RefusedWithEPERM.
INSTANTIATE_TEST_SUITE_P(Openat2, AgentPathEscapes, testing::Values("", "ENOSYS", "EPERM"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             const std::string name = info.param;
                             return name.empty() ? std::string("Allowed") : "RefusedWith" + name;
                         });

TEST(AgentProgram, AnswersNoPathWithoutRootsAndSaysSoAtStart)
{
    AgentProcess agent({"--listen", "127.0.62.16"});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    // Said before it listens, so that it is in the log as soon as the agent answers.
    const std::string log = agent.Log();
    EXPECT_NE(log.find("no --root given: every disk, folder and file request will be refused"), std::string::npos)
        << log;
    // The warning must come before "listening on". If it were missing, find would return npos, the
    // largest value, and this check would fail too.
    EXPECT_LT(log.find("no --root given"), log.find("listening on")) << log;
    // Without roots, every path request is refused, while the CPU request is still answered.
    EXPECT_EQ(Talk("127.0.62.16", kPort, "GetDiskFreeSize(/)\r\n").answer, "ERROR: path not allowed\r\n");
    EXPECT_TRUE(IsPercent(Talk("127.0.62.16", kPort, "GetCPUUsage\r\n").answer));
}

TEST(AgentProgram, AnswersMalformedAndUnknownRequestsClearlyAndCloses)
{
    TempFolder temp;
    AgentProcess agent({"--listen", "127.0.62.12", "--root", temp.Path().string()});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    struct RequestCase {
        std::string request;
        std::string answer;
    };
    // Names are case-sensitive. GetCPUUsage takes no argument, and the size requests need a
    // non-empty, closed one. A tab, a NUL or non-text bytes make a request malformed. The explicit
    // length 22 keeps the NUL and "/x)\r\n" in the string.
    const RequestCase cases[] = {
        {"GetMemoryUsage\r\n", "ERROR: unknown request\r\n"},
        {"getcpuusage\r\n", "ERROR: unknown request\r\n"},
        {"\r\n", "ERROR: unknown request\r\n"},
        {"GetCPUUsage(now)\r\n", "ERROR: malformed request\r\n"},
        {"GetFileSize\r\n", "ERROR: malformed request\r\n"},
        {"GetFileSize()\r\n", "ERROR: malformed request\r\n"},
        {"GetFolderSize(/tmp\r\n", "ERROR: malformed request\r\n"},
        {"GetFileSize(/tmp/a\tb)\r\n", "ERROR: malformed request\r\n"},
        {std::string("GetFileSize(/tmp\0/x)\r\n", 22), "ERROR: malformed request\r\n"},
        {"\xff\xfe\x01\x02\r\n", "ERROR: malformed request\r\n"},
    };
    for (const auto& c : cases) {
        const auto talk = Talk("127.0.62.12", kPort, c.request);
        EXPECT_EQ(talk.answer, c.answer) << c.request;
        EXPECT_TRUE(talk.closedByAgent) << c.request;
    }
    // A request line followed by more bytes: the answer still arrives whole.
    EXPECT_TRUE(IsPercent(Talk("127.0.62.12", kPort, "GetCPUUsage\r\nGetCPUUsage\r\n" + std::string(5000, 'z')).answer));
    EXPECT_TRUE(agent.Running());
}

TEST(AgentProgram, RefusesOverLongRequests)
{
    TempFolder temp;
    AgentProcess agent({"--listen", "127.0.62.13", "--max-request", "64", "--root", temp.Path().string()});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    // "GetFolderSize(" + path + ")" + CR LF exactly 64 bytes is still served.
    const std::string root = temp.Path().string();
    ASSERT_LT(root.size(), 40u);
    // "GetFolderSize(" (14) plus ")" (1) plus CR LF (2) makes 17. With the root and one slash, the
    // run of 'p' fills the line to exactly 64; a 20-character root gives 26. The ASSERT_LT above
    // keeps this count from wrapping around as size_t.
    const std::string path = root + "/" + std::string(64 - 17 - root.size() - 1, 'p');
    const std::string exact = "GetFolderSize(" + path + ")\r\n";
    ASSERT_EQ(exact.size(), 64u);
    // Exactly 64 bytes is parsed and looked up, hence "path not found". One byte more is refused
    // unread.
    EXPECT_EQ(Talk("127.0.62.13", kPort, exact).answer, "ERROR: path not found\r\n");

    const std::string longer = "GetFolderSize(" + path + "q)\r\n";
    EXPECT_EQ(Talk("127.0.62.13", kPort, longer).answer, "ERROR: request too long\r\n");

    // 100000 bytes with no line end get the same refusal, and the connection is closed.
    const auto endless = Talk("127.0.62.13", kPort, std::string(100'000, 'A'));
    EXPECT_EQ(endless.answer, "ERROR: request too long\r\n");
    EXPECT_TRUE(endless.closedByAgent);
    EXPECT_TRUE(agent.Running());
}

TEST(AgentProgram, GivesUpOnASilentClient)
{
    AgentProcess agent({"--listen", "127.0.62.14", "--request-timeout-ms", "300"});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    HeldConnection silent("127.0.62.14", kPort);
    EXPECT_EQ(silent.ReadLine(), "Kestrane RMA orvane-agent 1.0 ready\r\n");
    // After the greeting, nothing is sent. Within 2 s the timeout message must arrive, then the
    // close within 3 s.
    EXPECT_EQ(silent.ReadLine(2s), "ERROR: no request in time\r\n");
    EXPECT_TRUE(silent.PeerClosed(3s));
}

TEST(AgentProgram, AnswersOnlyAllowedClients)
{
    // One single address and one /24 network are allowed.
    AgentProcess agent({"--listen", "127.0.62.20", "--allow", "127.0.62.21", "--allow", "127.0.64.0/24"});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    struct ClientCase {
        const char* source;
        bool answered;
    };
    const ClientCase clients[] = {
        {"127.0.62.21", true}, {"127.0.64.9", true}, {"127.0.64.255", true},
        {"127.0.62.22", false}, {"127.0.65.1", false}, {"127.0.0.1", false},
    };
    for (const auto& client : clients) {
        // The fourth argument binds the client's source address before connecting.
        const auto talk = Talk("127.0.62.20", kPort, "GetCPUUsage\r\n", client.source);
        ASSERT_TRUE(talk.connected) << client.source;
        if (client.answered) {
            EXPECT_EQ(talk.greeting, "Kestrane RMA orvane-agent 1.0 ready\r\n") << client.source;
            EXPECT_TRUE(IsPercent(talk.answer)) << client.source << ": " << talk.answer;
        } else {
            EXPECT_EQ(talk.greeting, "") << client.source;
            EXPECT_EQ(talk.answer, "") << client.source;
            EXPECT_TRUE(talk.closedByAgent) << client.source;
        }
    }
    EXPECT_TRUE(agent.WaitForLog("refused 127.0.62.22", 2s)) << agent.Log();
}

TEST(AgentProgram, AnswersLoopbackOnlyByDefault)
{
    AgentProcess agent({"--listen", "127.0.62.23"});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    EXPECT_EQ(Talk("127.0.62.23", kPort, "GetCPUUsage\r\n", "127.0.0.5").greeting,
              "Kestrane RMA orvane-agent 1.0 ready\r\n");

    AgentProcess agent6({"--listen", "::1"});
    ASSERT_TRUE(agent6.Listening()) << agent6.Log();
    const auto talk = Talk("::1", kPort, "GetCPUUsage\r\n");
    EXPECT_EQ(talk.greeting, "Kestrane RMA orvane-agent 1.0 ready\r\n");
    EXPECT_TRUE(IsPercent(talk.answer)) << talk.answer;
}

TEST(AgentProgram, LimitsConcurrentConnections)
{
    AgentProcess agent({"--listen", "127.0.62.30", "--max-connections", "2"});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    // Held in a unique_ptr so the first connection can be closed mid-test by reset.
    auto first = std::make_unique<HeldConnection>("127.0.62.30", kPort);
    HeldConnection second("127.0.62.30", kPort);
    EXPECT_EQ(first->ReadLine(), "Kestrane RMA orvane-agent 1.0 ready\r\n");
    EXPECT_EQ(second.ReadLine(), "Kestrane RMA orvane-agent 1.0 ready\r\n");

    HeldConnection third("127.0.62.30", kPort);
    // The connection over the limit gets this line and is then closed.
    EXPECT_EQ(third.ReadLine(), "ERROR: too many connections\r\n");
    EXPECT_TRUE(third.PeerClosed());

    // Once a connection ends, a new client is served again.
    first.reset();
    bool servedAgain = false;
    // Retries up to 30 times, 100 ms apart, rather than expecting the freed slot to be usable at
    // once.
    for (int attempt = 0; attempt < 30 && !servedAgain; ++attempt) {
        HeldConnection next("127.0.62.30", kPort);
        servedAgain = next.ReadLine() == "Kestrane RMA orvane-agent 1.0 ready\r\n";
        if (!servedAgain) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_TRUE(servedAgain);
}

TEST(AgentProgram, AnswersALargeFolderInTimeAndCompletesItInTheBackground)
{
    TempFolder temp;
    // 300 files of 8 KiB each, spread over ten subfolders d0 to d9.
    for (int i = 0; i < 300; ++i) {
        temp.WriteFile("big/d" + std::to_string(i % 10) + "/f" + std::to_string(i), 8 * 1024);
    }
    const std::string full = "3"; // 300 × 8 KiB = 2.34 MiB
    // With no budget at all every answer comes from the background walk.
    AgentProcess agent({"--listen", "127.0.62.40", "--folder-budget-ms", "0", "--root", temp.Path().string()});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    const std::string request = "GetFolderSize(" + (temp.Path() / "big").string() + ")\r\n";

    const auto start = std::chrono::steady_clock::now();
    // With budget 0, the first answer may be partial: anything from 0 up to the full 3.
    const long long first = Number(Talk("127.0.62.40", kPort, request).answer);
    // No budget: the answer does not wait for the walk (with room for a busy machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 3);

    std::string later;
    // Polls up to 50 times, 100 ms apart, until the background walk has finished and the full size
    // is reported.
    for (int attempt = 0; attempt < 50 && later != full; ++attempt) {
        std::this_thread::sleep_for(100ms);
        later = Talk("127.0.62.40", kPort, request).answer;
    }
    EXPECT_EQ(later, full);
}

TEST(AgentProgram, SurvivesRandomInput)
{
    AgentProcess agent({"--listen", "127.0.62.50", "--max-request", "256", "--request-timeout-ms", "200"});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    // A fixed seed sends the same 150 inputs on every run.
    std::mt19937 random(6282);
    const std::string alphabet = "GetCPUsagDiskFreSzoldl()/.\\\r\n \x01\xff";
    for (int i = 0; i < 150; ++i) {
        // Lengths run from 0 to 299. Each byte is taken from the alphabet or drawn at random, with
        // equal odds. An empty draw is sent as a lone LF.
        std::string request(random() % 300, '\0');
        for (char& c : request) {
            c = (random() % 2) != 0 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
        }
        // Only the connection is checked here, with a 2 s limit; the answers themselves are not.
        const auto talk = Talk("127.0.62.50", kPort, request.empty() ? "\n" : request, {}, 2s);
        ASSERT_TRUE(talk.connected) << "request " << i;
    }
    EXPECT_TRUE(agent.Running());
    // After the random input, the agent still answers a proper request. It has no root, so the
    // path is refused.
    EXPECT_EQ(Talk("127.0.62.50", kPort, "GetFileSize(/x)\r\n").answer, "ERROR: path not allowed\r\n");
}

TEST(AgentProgram, RejectsABadCommandLine)
{
    AgentProcess busy({"--listen", "127.0.62.60"});
    ASSERT_TRUE(busy.Listening()) << busy.Log();
    struct CommandCase {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Exit code 2 means the options themselves are wrong. Exit code 1 means the values failed when
    // the agent applied them.
    const CommandCase cases[] = {
        {{"--bogus"}, 2, "unknown option \"--bogus\""},
        {{"--port", "70000"}, 2, "--port needs a whole number from 0 to 65535"},
        {{"--port"}, 2, "--port needs a value"},
        {{"--listen", "127.0.62.61", "--allow", "300.1.1.1/8"}, 1, "not an IP address or network: 300.1.1.1/8"},
        {{"--listen", "127.0.62.61", "--allow", "10.0.0.0/33"}, 1, "bad network prefix length: 33"},
        {{"--listen", "127.0.62.61", "--root", "/no/such/folder"}, 1, "cannot open root folder \"/no/such/folder\""},
        {{"--listen", "localhost"}, 1, "--listen needs a numeric IP address"},
        {{"--listen", "127.0.62.60"}, 1, "cannot listen on 127.0.62.60 port 6282"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The built binary becomes argv[0] in front of each case's options.
        args.insert(args.begin(), AgentBinary());
        const RunResult run = RunProgram(args);
        EXPECT_EQ(run.ExitCode, c.exitCode) << run.Output;
        EXPECT_NE(run.Output.find(c.message), std::string::npos) << run.Output;
    }
    const RunResult help = RunProgram({AgentBinary(), "--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Output.find("--allow ADDRESS[/BITS]"), std::string::npos);
}

TEST(AgentProgram, SystemdUnitVerifies)
{
    // Fails rather than skips when systemd-analyze is missing.
    ASSERT_EQ(RunProgram({"/bin/sh", "-c", "command -v systemd-analyze"}).ExitCode, 0)
        << "systemd-analyze not found: it comes with the Debian package systemd";
    // The unit names the installed program; point it at the one just built.
    TempFolder temp;
    const fs::path unit = temp.Path() / "orvane-agent.service";
    // sed swaps the installed program path in the unit for the built binary. The paths are wrapped
    // in single quotes, so they must not contain one.
    const RunResult copy = RunProgram(
        {"/bin/sh", "-c",
         "sed 's#/usr/local/sbin/orvane-agent#" + AgentBinary() + "#' '" + AgentUnitFile() + "' > '" + unit.string() + "'"});
    ASSERT_EQ(copy.ExitCode, 0) << copy.Output;
    // grep -c prints the number of matching lines, so "0\n" means the swap did not happen.
    ASSERT_NE(RunProgram({"/bin/grep", "-c", AgentBinary(), unit.string()}).Output, "0\n");
    const RunResult verify = RunProgram({"/bin/sh", "-c", "systemd-analyze verify '" + unit.string() + "' 2>&1"});
    EXPECT_EQ(verify.ExitCode, 0);
    // stderr is merged into the output, so any warning from verify fails the test.
    EXPECT_EQ(verify.Output, "");
}
