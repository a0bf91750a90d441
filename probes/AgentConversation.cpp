#include "probes/AgentConversation.h"

#include "net/MSockets.h"
#include "probes/AgentProbes.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace {

// The fixed pauses before each read: the agent has this long to greet and to answer.
constexpr std::chrono::milliseconds kAgentPause{1000};

} // namespace

std::string AskAgent(const std::string& address, const std::string& requestLine, std::int64_t wait,
                     std::string* notMeasured)
{
    // The wait is in tenths of a second; kept within what the client's field holds.
    const std::int64_t tenths = std::clamp<std::int64_t>(wait, 0, std::numeric_limits<int>::max() / 100);
    TMTCPClient client;
    client.Host = address;
    client.Port = kAgentProbePort;
    client.TimeOut = static_cast<int>(tenths * 100);
    client.SetClientType(TClientType::ctBlocking);
    client.Open();
    std::string answer;
    std::string why;
    if (!client.Connected()) {
        why = "no agent answered on port " + std::to_string(kAgentProbePort);
    } else {
        std::this_thread::sleep_for(kAgentPause);
        const std::string greeting = client.ReceiveText();
        if (greeting.find(kAgentGreetingMark) == std::string::npos) {
            why = "no agent greeting on port " + std::to_string(kAgentProbePort);
        } else {
            client.SendText(requestLine + "\r\n");
            std::this_thread::sleep_for(kAgentPause);
            answer = client.ReceiveText();
            if (answer.empty()) why = "the agent did not answer";
        }
    }
    if (notMeasured != nullptr) *notMeasured = why;
    if (client.Connected()) {
        client.Close();
    }
    return answer;
}
