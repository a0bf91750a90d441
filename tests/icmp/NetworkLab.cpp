/*
 * Builds and removes a pair of network namespaces by running `ip`, `sysctl` and `nft` command
 * lines through popen. Create first deletes namespaces left by dead processes, then adds the
 * client namespace as a test of support, and Build adds everything else in a fixed order, stopping
 * at the first command that fails. The destructor deletes both namespaces unless the prefix was
 * cleared. AllowPingSockets and EnterClient act on the built client namespace.
 * DropNetRawOfThisThread edits the calling thread's capability sets with raw capget/capset calls.
 */
#include "NetworkLab.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lab {
namespace {

// Namespace names are this prefix, the process id, a dash and "c" or "t". RemoveStaleNamespaces
// reads the pid back from the same position: for "<prefix>4321-c", strtol stops at the dash and
// yields 4321.
constexpr const char* kNamePrefix = "orvicmp-";

// Runs a command line of fixed words (no user input) and keeps its output for messages.
bool Run(const std::string& command, std::string* output = nullptr) {
    // stderr is merged into the pipe so that a failing command's own error text ends up in the
    // output message.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    // pclose gives the shell's wait status. Success means the shell exited normally with status 0;
    // a failed popen returns false and leaves output untouched.
    const int status = ::pclose(pipe);
    // The output is overwritten on every call, so after Build's loop it holds the last command
    // run. When Build fails, that is the failing command.
    if (output != nullptr) *output = command + ": " + text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Namespaces left behind by test processes that died before cleaning up.
void RemoveStaleNamespaces() {
    // The error_code overload makes a missing /run/netns end the loop quietly instead of throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        // An rfind at position 0 tests only whether the name starts with the prefix.
        if (name.rfind(kNamePrefix, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + std::char_traits<char>::length(kNamePrefix), nullptr, 10);
        // Signal 0 only tests whether the pid exists. Only ESRCH, meaning no such process, deletes
        // the namespace. A live process, an EPERM reply, or a pid that parsed as 0 leaves it in
        // place.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            Run("ip netns del " + name);
    }
}

// The nftables table loaded in the target namespace. Echo requests to the .3 and ::3 addresses are
// dropped silently, those to .4 and ::4 are rejected with the named ICMP errors, and everything
// else is accepted, so .2 and ::2 answer.
constexpr const char* kTargetRules = R"(table inet orvane_test {
  chain input {
    type filter hook input priority 0; policy accept;
    ip daddr 10.77.0.3 icmp type echo-request drop
    ip daddr 10.77.0.4 icmp type echo-request reject with icmp type host-prohibited
    ip6 daddr fd77::3 icmpv6 type echo-request drop
    ip6 daddr fd77::4 icmpv6 type echo-request reject with icmpv6 type admin-prohibited
  }
})";

}  // namespace

std::unique_ptr<NetworkLab> NetworkLab::Create(std::string& whyNot, bool& unsupported) {
    RemoveStaleNamespaces();
    unsupported = false;
    // The constructor is private, so new is used here instead of make_unique.
    std::unique_ptr<NetworkLab> made(new NetworkLab(kNamePrefix + std::to_string(::getpid()) + "-"));
    // Adding the client namespace is the first namespace operation. If it fails, the machine is
    // taken as unable to make namespaces at all, and the command's output is the reason.
    if (!Run("ip netns add " + made->Client(), &whyNot)) {
        // With an empty prefix the destructor deletes nothing, so namespaces of the same names
        // that this object did not make are left alone.
        made->m_prefix.clear();  // nothing to remove
        unsupported = true;
        return nullptr;
    }
    // Returning null destroys made. Its destructor deletes both namespaces, and the deletion of a
    // target that was never added just fails inside Run.
    if (!made->Build(whyNot)) return nullptr;  // the destructor removes what was made
    return made;
}

bool NetworkLab::Build(std::string& failure) const {
    // `ip -n` runs one ip command against a namespace; `ip netns exec` below runs any other tool
    // inside it.
    const std::string c = "ip -n " + Client() + " ";
    const std::string t = "ip -n " + Target() + " ";
    const std::string inC = "ip netns exec " + Client() + " ";
    const std::string inT = "ip netns exec " + Target() + " ";
    // The pid in the file name keeps parallel test processes from writing the same rules file.
    const std::string rules = std::filesystem::temp_directory_path() /
                              ("orvane-icmp-rules-" + std::to_string(::getpid()) + ".nft");
    if (FILE* file = std::fopen(rules.c_str(), "w")) {
        std::fputs(kTargetRules, file);
        std::fclose(file);
    }
    // The order matters. The target must exist before the veth peer is moved into it. Addresses
    // must exist before the routes via 10.77.0.2. The client's default time-to-live of 1 lets a
    // forwarded request expire at the target, and the zero ratemask keeps the target from
    // rate-limiting its ICMP errors.
    const std::vector<std::string> steps = {
        "ip netns add " + Target(),
        c + "link set lo up",
        t + "link set lo up",
        c + "link add vc address 02:77:00:00:00:01 type veth peer name vt address 02:77:00:00:00:02 netns " +
            Target(),
        c + "addr add 10.77.0.1/24 dev vc",
        c + "-6 addr add fd77::1/64 dev vc nodad",
        t + "addr add 10.77.0.2/24 dev vt",
        t + "addr add 10.77.0.3/24 dev vt",
        t + "addr add 10.77.0.4/24 dev vt",
        t + "-6 addr add fd77::2/64 dev vt nodad",
        t + "-6 addr add fd77::3/64 dev vt nodad",
        t + "-6 addr add fd77::4/64 dev vt nodad",
        c + "link set vc up",
        t + "link set vt up",
        // Fixed neighbours: no address resolution races the first requests.
        c + "neigh add 10.77.0.2 lladdr 02:77:00:00:00:02 dev vc nud permanent",
        c + "neigh add 10.77.0.3 lladdr 02:77:00:00:00:02 dev vc nud permanent",
        c + "neigh add 10.77.0.4 lladdr 02:77:00:00:00:02 dev vc nud permanent",
        c + "neigh add fd77::2 lladdr 02:77:00:00:00:02 dev vc nud permanent",
        c + "neigh add fd77::3 lladdr 02:77:00:00:00:02 dev vc nud permanent",
        c + "neigh add fd77::4 lladdr 02:77:00:00:00:02 dev vc nud permanent",
        t + "neigh add 10.77.0.1 lladdr 02:77:00:00:00:01 dev vt nud permanent",
        t + "neigh add fd77::1 lladdr 02:77:00:00:00:01 dev vt nud permanent",
        // The target forwards 10.77.1.0/24 to a link of its own and refuses
        // 10.77.2.0/24, so a request with time-to-live 1 expires there and the
        // other is unreachable.
        t + "link add fa type veth peer name fb",
        t + "link set fa up",
        t + "link set fb up",
        t + "route add 10.77.1.0/24 dev fa",
        t + "route add unreachable 10.77.2.0/24",
        c + "route add 10.77.1.0/24 via 10.77.0.2",
        c + "route add 10.77.2.0/24 via 10.77.0.2",
        inT + "sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratemask=0 net.ipv6.icmp.ratemask=",
        inC + "sysctl -qw net.ipv4.ip_default_ttl=1",
        inT + "nft -f " + rules,
    };
    // A step is run only if every earlier step succeeded; the loop stops at the first failure.
    bool ok = true;
    for (const std::string& step : steps) {
        if (!Run(step, &failure)) {
            ok = false;
            break;
        }
    }
    // The rules file is removed whether Build succeeded or failed, after nft has read it or never
    // got to it.
    std::filesystem::remove(rules);
    return ok;
}

NetworkLab::~NetworkLab() {
    // An empty prefix means Create found namespaces unsupported and made nothing to delete.
    if (m_prefix.empty()) return;
    Run("ip netns del " + Client());
    Run("ip netns del " + Target());
}

// ping_group_range is a minimum and maximum group id. "1 0" has its minimum above its maximum, so
// no group may open ping sockets, while "0 2147483647" admits every group.
bool NetworkLab::AllowPingSockets(bool allow) const {
    return Run("ip netns exec " + Client() + " sysctl -qw net.ipv4.ping_group_range='" +
               (allow ? "0 2147483647" : "1 0") + "'");
}

bool NetworkLab::EnterClient() const {
    // The file /run/netns/<name> stands for the namespace that `ip netns add` made.
    const int fd = ::open(("/run/netns/" + Client()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // setns moves only the calling thread, and the descriptor can be closed once setns has been
    // done.
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

bool DropNetRawOfThisThread() {
    // Version 3 with pid 0 addresses the calling thread and uses two 32-bit data words.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // CAP_NET_RAW is 13, so the bit is 1 << 13 in data[0].
    const unsigned bit = 1U << (CAP_NET_RAW % 32);
    data[CAP_NET_RAW / 32].effective &= ~bit;
    // Clearing the permitted bit as well as the effective bit means the thread cannot raise the
    // capability again. The inheritable set is left unchanged.
    data[CAP_NET_RAW / 32].permitted &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace lab
