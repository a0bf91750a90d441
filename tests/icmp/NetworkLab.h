#pragma once
// Two network namespaces made for one test process and removed with this
// object: "client", where the probes run, and "target", reached over a veth
// pair, which answers, drops, rejects or routes ICMP by destination address.
// Only addresses of the pair and of the namespaces' own loopbacks are used.
#include <memory>
#include <string>

namespace lab {

// Addresses inside the namespaces.
inline constexpr const char* kTargetAnswers = "10.77.0.2";
inline constexpr const char* kTargetDrops = "10.77.0.3";
inline constexpr const char* kTargetRejects = "10.77.0.4";          // host prohibited
inline constexpr const char* kBeyondTargetTtl = "10.77.1.9";        // time exceeded at the target
inline constexpr const char* kBeyondTargetUnreachable = "10.77.2.9";  // host unreachable from the target
inline constexpr const char* kTargetAnswersV6 = "fd77::2";
inline constexpr const char* kTargetDropsV6 = "fd77::3";
inline constexpr const char* kTargetRejectsV6 = "fd77::4";          // administratively prohibited

class NetworkLab {
public:
    // Null with the reason when the lab could not be built; unsupported is set
    // when this machine cannot make network namespaces at all.
    static std::unique_ptr<NetworkLab> Create(std::string& whyNot, bool& unsupported);
    ~NetworkLab();
    NetworkLab(const NetworkLab&) = delete;
    NetworkLab& operator=(const NetworkLab&) = delete;

    // Ping sockets in the client namespace (its net.ipv4.ping_group_range).
    bool AllowPingSockets(bool allow) const;

    // Moves the calling thread into the client namespace.
    bool EnterClient() const;

private:
    explicit NetworkLab(std::string prefix) : m_prefix(std::move(prefix)) {}
    std::string Client() const { return m_prefix + "c"; }
    std::string Target() const { return m_prefix + "t"; }
    bool Build(std::string& failure) const;

    std::string m_prefix;
};

// Takes CAP_NET_RAW away from the calling thread only.
bool DropNetRawOfThisThread();

}  // namespace lab
