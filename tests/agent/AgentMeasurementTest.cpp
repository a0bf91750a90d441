// What the agent checks measured: against the real orvane-agent, a stand-in
// agent that greets wrongly or never answers, and no agent at all.
#include "probes/AgentAnswer.h"
#include "probes/AgentProbes.h"
#include "tests/agent/AgentTestSupport.h"
#include "tests/agent/ScriptedAgent.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kPauseUs = 1'000'000;  // each of the conversation's two pauses

TEST(AgentMeasurement, TheRealAgentsAnswerAndItsTimes)
{
    TempFolder temp;
    const std::string file = temp.WriteFile("data/app.log", 5000).string();  // 5 kilobytes
    const std::string address = "127.0.63.202";
    // Each test uses its own loopback address, so agents of different tests do not meet on port
    // 6282.
    AgentProcess agent({"--listen", address, "--root", temp.Path().string()});
    ASSERT_TRUE(agent.Listening()) << agent.Log();

    ProbeMeasurement file4;
    // 5 kilobytes exceed the limit of 4, so the check gives 1, and its evidence is the size in
    // kilobytes, "5".
    EXPECT_EQ(CheckFileSize(address, file, 4, 10, nullptr, &file4), 1);
    EXPECT_EQ(file4.Evidence, "5");
    EXPECT_EQ(file4.ResolveUs, -1);
    EXPECT_GE(file4.ConnectUs, 0);
    EXPECT_GE(file4.FirstByteUs, 0);
    EXPECT_LT(file4.FirstByteUs, kPauseUs / 2);  // the answer comes well before the pause ends
    // The total covers the whole conversation with both pauses, so it is at least 2 s.
    EXPECT_GE(file4.TotalUs, 2 * kPauseUs);

    ProbeMeasurement cpu;
    std::string notMeasured = "stale";
    // A limit of 100 percent is not exceeded, so 0 is expected; notMeasured starts as "stale" to
    // show the check clears it when it measures.
    EXPECT_EQ(CheckCpuUsage(address, 100, 10, "", &notMeasured, &cpu), 0);
    EXPECT_TRUE(notMeasured.empty()) << notMeasured;
    EXPECT_TRUE(AgentDecimalNumber(cpu.Evidence).has_value()) << cpu.Evidence;
}

struct NoValueCase {
    const char* name;
    std::optional<AgentScript> script;  // none: nothing listens
    std::string evidence;
    bool connected;
    // True only for an agent that greets but never answers, which makes the probe wait through
    // both pauses.
    bool pausesTwice;
};

// The agent greets with the given text and would answer "7", so only the greeting can make the
// check fail.
AgentScript Greeting(std::string greeting)
{
    AgentScript script;
    script.greeting = std::move(greeting);
    script.answer = "7";
    return script;
}

TEST(AgentMeasurement, WhyThereWasNoValue)
{
    const NoValueCase cases[] = {
        {"NoAgent", std::nullopt, "no agent answered on port 6282: connection refused", true, false},
        {"WrongGreeting", Greeting("Welcome to RMA\r\n"), "no agent greeting on port 6282 (received: Welcome to RMA)",
         true, false},
        {"NoAnswer", AgentScript{}, "the agent did not answer within 1.0 s", true, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases use .210, .211 and .212, so a listener left from one case cannot answer the
        // next.
        const std::string address = "127.0.63." + std::to_string(210 + index++);
        std::optional<ScriptedAgent> agent;
        if (c.script) {
            agent.emplace(address, *c.script);
            ASSERT_TRUE(agent->Listening());
        }
        ProbeMeasurement m;
        std::string notMeasured;
        // All three cases give 0, with the reason both in notMeasured and in Evidence.
        EXPECT_EQ(CheckDiskFree(address, "/", 1, 10, &notMeasured, &m), 0);
        EXPECT_FALSE(notMeasured.empty());
        EXPECT_EQ(m.Evidence, c.evidence);
        EXPECT_GE(m.ConnectUs, 0);  // a refused connect has its time too
        // -1 in every case, since none of them receives an answer to its request.
        EXPECT_EQ(m.FirstByteUs, -1);
        EXPECT_GE(m.TotalUs, c.pausesTwice ? 2 * kPauseUs : 0);
        // With nothing listening, the connect is refused at once, so the total stays under one
        // pause.
        if (!c.script) {
            EXPECT_LT(m.TotalUs, kPauseUs);
        }
    }
}

} // namespace
