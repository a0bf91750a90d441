/*
 * Runs one greeting-and-request exchange with the agent over a blocking TCP client. It fills a
 * ProbeMeasurement with phase times and evidence, and gives a reason when no answer was had. A
 * stage that fails sets the reason and evidence and skips the rest, and the connection is closed
 * whenever it was opened.
 */
#include "probes/AgentConversation.h"

#include "net/MSockets.h"
#include "probes/AgentProbes.h"
#include "probes/ProbeEvidence.h"
#include "probes/SettleWait.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// The fixed pauses before each read: the agent has this long to greet and to answer.
constexpr std::chrono::milliseconds kAgentPause{1000};

} // namespace

std::string AskAgent(const std::string& address, const std::string& requestLine, std::int64_t wait,
                     std::string* notMeasured, ProbeMeasurement* measured)
{
    const auto start = ProbeClock::now();
    ProbeMeasurement own;
    ProbeMeasurement& m = measured != nullptr ? *measured : own;
    // Reset first so that a reused measurement keeps nothing of an earlier probe.
    m = ProbeMeasurement{};
    // The wait is in tenths of a second; kept within what the client's field holds.
    const std::int64_t tenths = std::clamp<std::int64_t>(wait, 0, std::numeric_limits<int>::max() / 100);
    TMTCPClient client;
    client.Host = ResolveForProbe(address, &m);
    client.Port = kAgentProbePort;
    client.TimeOut = static_cast<int>(tenths * 100);
    client.SetClientType(TClientType::ctBlocking);
    // An empty host means resolution failed; no connect is tried and the resolver's evidence in m
    // stays.
    if (!client.Host.empty()) {
        const auto connectStart = ProbeClock::now();
        client.Open();
        m.ConnectUs = MicrosecondsSince(connectStart);
    }
    std::string answer;
    std::string why;
    if (!client.Connected()) {
        why = "no agent answered on port " + std::to_string(kAgentProbePort);
        m.Evidence = why + ": " + (client.Host.empty() ? m.Evidence : SocketErrorWords(client.LastError(), address));
    } else {
        (void)PauseWatching(client.Handle(), kAgentPause);
        const std::string greeting = client.ReceiveText();
        if (greeting.find(kAgentGreetingMark) == std::string::npos) {
            why = "no agent greeting on port " + std::to_string(kAgentProbePort);
            m.Evidence = greeting.empty() ? why : why + " (received: " + EscapedEvidence(greeting) + ")";
        } else {
            client.SendText(requestLine + "\r\n");
            const auto sentAt = ProbeClock::now();
            const auto readable = PauseWatching(client.Handle(), kAgentPause);
            answer = client.ReceiveText();
            if (answer.empty()) {
                why = "the agent did not answer";
                // kAgentPause of 1000 becomes 10 tenths for WaitText.
                m.Evidence = why + " within " + WaitText(static_cast<int>(kAgentPause.count() / 100));
            } else {
                // The first-byte time runs from the send to the moment PauseWatching returned.
                m.FirstByteUs = MicrosecondsBetween(sentAt, readable);
                m.Evidence = EscapedEvidence(answer);
            }
        }
    }
    // An empty reason is written too, which clears it after an answer.
    if (notMeasured != nullptr) *notMeasured = why;
    if (client.Connected()) {
        client.Close();
    }
    m.TotalUs = MicrosecondsSince(start);
    return answer;
}
