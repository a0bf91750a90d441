// The agent probes against stand-in agents that play the conversation's edge
// cases, and against the real orvane-agent.
#include "probes/AgentProbes.h"
#include "protocol/AgentConversation.h"
#include "probes/AgentAnswer.h"
#include "tests/agent/AgentTestSupport.h"
#include "tests/agent/ScriptedAgent.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace {

// Selects which of the four probe functions RunProbe calls, so one table of cases can cover all of
// them.
enum class Probe { Cpu, Disk, Folder, File };

// Calls the chosen probe with the same value 10 in each call. The CPU probe takes its limit as
// int, with the target last, so the limit is narrowed on that path only.
int RunProbe(Probe probe, const std::string& address, const std::string& target, std::int64_t limit)
{
    switch (probe) {
    case Probe::Cpu:
        return CheckCpuUsage(address, static_cast<int>(limit), 10, target);
    case Probe::Disk:
        return CheckDiskFree(address, target, limit, 10);
    case Probe::Folder:
        return CheckFolderSize(address, target, limit, 10);
    case Probe::File:
        return CheckFileSize(address, target, limit, 10);
    }
    // Reached only for a value outside the four enumerators. -99 matches none of the results the
    // table expects (1, 0, -1), so such a case fails visibly.
    return -99;
}

struct ProbeCase {
    const char* name;
    Probe probe;
    std::string target;
    std::int64_t limit;
    AgentScript script;
    // As the table shows: 1 when the reading passes the limit (above it, or below it for free
    // disk), 0 at the limit or when no usable number arrives, and -1 for a negative number from
    // the agent.
    int result;
    std::string request; // the line the agent must have received; empty: none sent
};

// A script whose agent sends only this answer. Every other field keeps AgentScript's defaults.
AgentScript Answering(std::string answer)
{
    AgentScript script;
    script.answer = std::move(answer);
    return script;
}

// Delays the greeting and the answer. With 1500 ms the table expects 0 either way. A late greeting
// also means no request is sent, so the probe gives up before asking.
AgentScript Late(AgentScript script, std::chrono::milliseconds greetAfter, std::chrono::milliseconds answerAfter)
{
    script.greetAfter = greetAfter;
    script.answerAfter = answerAfter;
    return script;
}

// Replaces the default greeting. The table shows the probe looks for the mark case-sensitively
// anywhere in the greeting text. "hello Kestrane RMA 2.0" with a following line is accepted, while
// "Welcome to RMA" and lowercase "kestrane rma" get no request.
AgentScript Greeting(std::string greeting, std::string answer)
{
    AgentScript script = Answering(std::move(answer));
    script.greeting = std::move(greeting);
    return script;
}

// The agent's answer for a folder it could not read all of.
std::string PartlyMeasured(const std::string& megabytes)
{
    // Built from the two shared constants, so these cases follow whatever exact text the agent and
    // AgentFolderLowerBound agree on.
    return std::string(kErrorPartialPrefix) + megabytes + std::string(kErrorPartialSuffix);
}

// Each row becomes its own test, identified by its index and named by its first field, so names
// must stay unique and valid as test names. An empty request column means the probe must close
// before sending anything. "12,5" passing limit 12 shows a comma is read as a decimal point.
const ProbeCase kCases[] = {
    {"CpuAboveLimit", Probe::Cpu, "C:", 90, Answering("91"), 1, "GetCPUUsage\r\n"},
    {"CpuAtLimit", Probe::Cpu, "", 90, Answering("90"), 0, "GetCPUUsage\r\n"},
    {"CpuFractionAboveLimit", Probe::Cpu, "", 90, Answering("90.1"), 1, "GetCPUUsage\r\n"},
    {"CpuFractionWithComma", Probe::Cpu, "", 12, Answering("12,5"), 1, "GetCPUUsage\r\n"},
    {"DiskBelowLimit", Probe::Disk, "/srv", 1, Answering("0"), 1, "GetDiskFreeSize(/srv)\r\n"},
    {"DiskAtLimit", Probe::Disk, "/srv", 1, Answering("1"), 0, "GetDiskFreeSize(/srv)\r\n"},
    {"DiskNegative", Probe::Disk, "/srv", 1, Answering("-1"), -1, "GetDiskFreeSize(/srv)\r\n"},
    {"FolderAboveLimit", Probe::Folder, "/var/log", 100, Answering("101"), 1, "GetFolderSize(/var/log)\r\n"},
    {"FolderAtLimit", Probe::Folder, "/var/log", 100, Answering("100"), 0, "GetFolderSize(/var/log)\r\n"},
    {"FolderNegative", Probe::Folder, "/var/log", 100, Answering("-1"), -1, "GetFolderSize(/var/log)\r\n"},
    {"FileAboveLimit", Probe::File, "/srv/a (1).log", 4, Answering("5"), 1, "GetFileSize(/srv/a (1).log)\r\n"},
    {"FileNegative", Probe::File, "/srv/a.log", 4, Answering("-7"), -1, "GetFileSize(/srv/a.log)\r\n"},
    {"BigNumbers", Probe::File, "/f", 5'000'000'000, Answering("5000000001"), 1, "GetFileSize(/f)\r\n"},
    {"GreetingWithTextAround", Probe::Cpu, "", 50, Greeting("hello Kestrane RMA 2.0\r\nready\r\n", "75"), 1,
     "GetCPUUsage\r\n"},
    {"GreetingLate", Probe::Cpu, "", 50, Late(Answering("99"), std::chrono::milliseconds(1500), {}), 0, ""},
    {"AnswerLate", Probe::Cpu, "", 50, Late(Answering("99"), {}, std::chrono::milliseconds(1500)), 0,
     "GetCPUUsage\r\n"},
    {"GreetingWithoutMark", Probe::Folder, "/x", 1, Greeting("Welcome to RMA\r\n", "99"), 0, ""},
    {"GreetingMarkInOtherCase", Probe::Folder, "/x", 1, Greeting("kestrane rma\r\n", "99"), 0, ""},
    {"NoAnswer", Probe::Disk, "/x", 1, AgentScript{}, 0, "GetDiskFreeSize(/x)\r\n"},
    {"ErrorAnswer", Probe::Disk, "/x", 1, Answering("ERROR: path not allowed\r\n"), 0, "GetDiskFreeSize(/x)\r\n"},
    {"NumberWithLineEnd", Probe::Folder, "/x", 1, Answering("2\r\n"), 1, "GetFolderSize(/x)\r\n"},
    {"NumberWithText", Probe::Folder, "/x", 1, Answering("2 MB"), 0, "GetFolderSize(/x)\r\n"},
    {"NumberTooLarge", Probe::File, "/x", 1, Answering("99999999999999999999"), 0, "GetFileSize(/x)\r\n"},
    {"CpuNotANumber", Probe::Cpu, "", 1, Answering("nan"), 0, "GetCPUUsage\r\n"},
    // A folder the agent could not read all of: only what it counted above the
    // limit is a failure, and only for the folder check.
    {"FolderAtLeastAboveLimit", Probe::Folder, "/srv", 100, Answering(PartlyMeasured("101")), 1,
     "GetFolderSize(/srv)\r\n"},
    {"FolderAtLeastAtLimit", Probe::Folder, "/srv", 100, Answering(PartlyMeasured("100")), 0,
     "GetFolderSize(/srv)\r\n"},
    {"DiskGivenAtLeast", Probe::Disk, "/srv", 100, Answering(PartlyMeasured("5")), 0, "GetDiskFreeSize(/srv)\r\n"},
    {"FileGivenAtLeast", Probe::File, "/srv/a", 1, Answering(PartlyMeasured("5")), 0, "GetFileSize(/srv/a)\r\n"},
    {"CpuGivenAtLeast", Probe::Cpu, "", 1, Answering(PartlyMeasured("5")), 0, "GetCPUUsage\r\n"},
};

// The parameter is an index into kCases rather than the row itself, so the instance name and the
// per-case loopback address can both be derived from it.
class AgentProbeScript : public ::testing::TestWithParam<std::size_t> {};

} // namespace

TEST_P(AgentProbeScript, GivesTheResultOfTheConversation)
{
    const ProbeCase& c = kCases[GetParam()];
    // Each case has a loopback address of its own, so cases may run side by side.
    const std::string address = "127.0.63." + std::to_string(10 + GetParam());
    ScriptedAgent agent(address, c.script);
    ASSERT_TRUE(agent.Listening());
    EXPECT_EQ(RunProbe(c.probe, address, c.target, c.limit), c.result);
    EXPECT_EQ(agent.Request(), c.request);
}

// Range covers every index of kCases, and the lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(Cases, AgentProbeScript, ::testing::Range<std::size_t>(0, std::size(kCases)),
                         [](const auto& info) { return std::string(kCases[info.param].name); });

TEST(AgentProbes, GiveZeroWhenNoAgentListens)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CheckCpuUsage("127.0.63.250", -1, 10, ""), 0);
    EXPECT_EQ(CheckDiskFree("127.0.63.250", "/", 1'000'000, 10), 0);
    EXPECT_EQ(CheckFolderSize("127.0.63.250", "/", -5, 10), 0);
    EXPECT_EQ(CheckFileSize("127.0.63.250", "/", -5, 10), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s); // refused at once, no pauses
}

// The file holds 5000 bytes, reported as 5 kilobytes rounded up, so limit 4 fails and 5 passes.
// The folder holds 3 MiB plus 5000 bytes, reported as 4 megabytes, so limit 3 fails and 4 passes.
TEST(AgentProbes, MeasureThroughTheRealAgent)
{
    TempFolder temp;
    const std::string file = temp.WriteFile("data/app.log", 5000).string(); // 5 kilobytes
    temp.WriteFile("data/sub/big.bin", 3 << 20);                              // folder: 4 megabytes
    const std::string folder = (temp.Path() / "data").string();
    const std::string address = "127.0.63.200";
    AgentProcess agent({"--listen", address, "--root", temp.Path().string()});
    ASSERT_TRUE(agent.Listening()) << agent.Log();

    struct RealCase {
        std::function<int()> probe;
        int result;
    };
    // Disk limit 0 can never be undercut, giving 0, while 1 << 40 exceeds any free space, giving
    // 1. CPU limit -1 is passed by any load and 100 by none. /etc/passwd is outside the agent's
    // root, so it gets a refusal instead of a number.
    const std::vector<RealCase> cases = {
        {[&] { return CheckFileSize(address, file, 4, 10); }, 1},
        {[&] { return CheckFileSize(address, file, 5, 10); }, 0},
        {[&] { return CheckFolderSize(address, folder, 3, 10); }, 1},
        {[&] { return CheckFolderSize(address, folder, 4, 10); }, 0},
        {[&] { return CheckDiskFree(address, folder, 0, 10); }, 0},
        {[&] { return CheckDiskFree(address, folder, std::int64_t{1} << 40, 10); }, 1},
        {[&] { return CheckCpuUsage(address, -1, 10, ""); }, 1},
        {[&] { return CheckCpuUsage(address, 100, 10, ""); }, 0},
        {[&] { return CheckFileSize(address, "/etc/passwd", -5, 10); }, 0}, // refused: no number
    };
    // All at once, each on its own connection, as the workers of a cycle do.
    std::vector<std::future<int>> results;
    // std::launch::async forces a thread per probe, so the agent sees all nine connections
    // overlap. The futures are read in table order so a failure names its case index.
    for (const auto& c : cases) {
        results.push_back(std::async(std::launch::async, c.probe));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i].get(), cases[i].result) << "case " << i;
    }
}

// What the folder check reads from an agent's answer besides a number.
TEST(AgentAnswer, ReadsTheLowerBoundOfAPartlyMeasuredFolderStrictly)
{
    // Each answer is paired with the bound AgentFolderLowerBound must return, or nullopt.
    // Accepted: whitespace around the whole answer, leading zeros, and values up to INT64_MAX.
    // Rejected: one past INT64_MAX, signs, inner spaces, fractions, hex, an embedded NUL, another
    // unit, missing or trailing text, and lowercase "error".
    const struct {
        std::string answer;
        std::optional<std::int64_t> megabytes;
    } cases[] = {
        {PartlyMeasured("152"), 152},
        {"ERROR: cannot measure all of it: at least 152 MB, some folders could not be read", 152},
        {" \t" + PartlyMeasured("0") + "\n", 0},
        {PartlyMeasured("007"), 7},
        {PartlyMeasured("9223372036854775807"), INT64_MAX},
        // Malformed bounds.
        {PartlyMeasured("9223372036854775808"), std::nullopt},
        {PartlyMeasured("123456789012345678901234567890"), std::nullopt},
        {PartlyMeasured(""), std::nullopt},
        {PartlyMeasured("+5"), std::nullopt},
        {PartlyMeasured("-5"), std::nullopt},
        {PartlyMeasured(" 5"), std::nullopt},
        {PartlyMeasured("5.5"), std::nullopt},
        {PartlyMeasured("5,5"), std::nullopt},
        {PartlyMeasured("0x10"), std::nullopt},
        {PartlyMeasured(std::string("5\0", 2)), std::nullopt},
        // Other texts around the bound.
        {"ERROR: cannot measure all of it: at least 5 GB, some folders could not be read", std::nullopt},
        {"ERROR: cannot measure all of it: at least 5 MB", std::nullopt},
        {"ERROR: cannot measure all of it: at least 5", std::nullopt},
        {PartlyMeasured("5") + "ERROR: cannot measure\r\n", std::nullopt},
        {"error: cannot measure all of it: at least 5 MB, some folders could not be read", std::nullopt},
        {"at least 5 MB, some folders could not be read", std::nullopt},
        // Plain numbers and the other answers.
        {"152", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"ERROR: cannot measure\r\n", std::nullopt},
        {"ERROR: permission denied\r\n", std::nullopt},
        {"ERROR: busy, ask again later\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // The answer is streamed in the failure message so a failing row can be identified.
        EXPECT_EQ(AgentFolderLowerBound(c.answer), c.megabytes) << "answer \"" << c.answer << '"';
        // No other reading sees a number in it: the other checks stay at no value.
        if (c.answer.starts_with("ERROR")) {
            EXPECT_EQ(AgentWholeNumber(c.answer), std::nullopt) << c.answer;
            EXPECT_EQ(AgentDecimalNumber(c.answer), std::nullopt) << c.answer;
        }
    }
}

TEST(AgentProbes, FolderTheAgentCannotReadAllOfFailsWhenWhatItCountedIsAboveTheLimit)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to take the agent's right to read every folder away";
    }
    TempFolder temp;
    temp.WriteFile("data/big.bin", 3 << 20);          // what the agent can count: 3 megabytes
    temp.WriteFile("data/locked/more.bin", 5 << 20);  // and what it cannot
    const std::filesystem::path locked = temp.Path() / "data" / "locked";
    // perms::none gives the locked folder mode 000, so its 5 MiB stays uncounted and the agent can
    // report at least 3.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const std::string folder = (temp.Path() / "data").string();
    const std::string address = "127.0.63.201";
    // Root without the capabilities that pass over file modes: like any user,
    // it cannot open a folder whose mode is 000.
    AgentProcess agent({"--listen", address, "--root", temp.Path().string()},
                       {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search",
                        "--inh-caps=-dac_override,-dac_read_search"});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    // Asks the agent directly first, so a setup that still reads the whole folder stops the test
    // with a clear message instead of wrong probe results.
    const Conversation talk = Talk(address, kAgentProbePort, "GetFolderSize(" + folder + ")\r\n");
    ASSERT_EQ(talk.answer, PartlyMeasured("3")) << "the agent must see the folder only in part";

    // The limits: below, at and above what was counted, checked at once.
    const std::int64_t limits[] = {2, 3, 100};
    // Against a bound of 3: limit 2 is exceeded, giving 1; limit 3 is not, giving 0. Limit 100
    // gives 0, because only a counted amount above the limit is a failure.
    const int results[] = {1, 0, 0};
    std::vector<std::future<int>> checks;
    for (const std::int64_t limit : limits) {
        // limit is captured by value because the loop variable changes. address and folder are
        // captured by reference and outlive every get below.
        checks.push_back(std::async(std::launch::async, [&, limit] { return CheckFolderSize(address, folder, limit, 10); }));
    }
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(checks[i].get(), results[i]) << "at least 3 megabytes against the limit " << limits[i];
    }
}
