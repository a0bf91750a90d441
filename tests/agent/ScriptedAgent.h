#pragma once
// A stand-in agent on port 6282 of one loopback address that plays a fixed
// script for one connection: greet after a delay, read the request line,
// answer after a delay (or close without answering). It records the request
// line it received, so tests can check the bytes the probe sent.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct AgentScript {
    std::string greeting = "Kestrane RMA test agent\r\n";
    std::chrono::milliseconds greetAfter{0};
    std::optional<std::string> answer; // empty: close without answering
    std::chrono::milliseconds answerAfter{0};
};

class ScriptedAgent {
public:
    ScriptedAgent(const std::string& address, AgentScript script);
    ~ScriptedAgent();
    ScriptedAgent(const ScriptedAgent&) = delete;
    ScriptedAgent& operator=(const ScriptedAgent&) = delete;

    bool Listening() const { return m_listener >= 0; }
    // Waits for the script to end; the request line as received, CR LF included
    // (empty when none came).
    std::string Request();

private:
    void Play(std::stop_token stop);

    AgentScript m_script;
    int m_listener = -1;
    std::mutex m_mutex;
    std::string m_request;
    std::jthread m_thread;
};
