#include "tests/support/LocalResolver.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kResolvConf = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";

// A file with kResolvConf, for bind-mounting over /etc/resolv.conf.
std::filesystem::path WriteResolvConf() {
    char name[] = "/tmp/orvane-resolv-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    std::ofstream(name) << kResolvConf;
    return name;
}

// True when some UDP socket is bound to port 53 on 127.0.0.1 or on every
// address: then queries to 127.0.0.1 might be answered or passed on.
bool SomethingOnLoopbackPort53() {
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of each table is a header.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos || local.substr(colon + 1) != "0035") continue;
            const std::string address = local.substr(0, colon);
            if (address == "0100007F" || address.find_first_not_of('0') == std::string::npos ||
                address == "0000000000000000FFFF00000100007F")
                return true;
        }
    }
    return false;
}

}  // namespace

std::optional<int> InChildWithLocalResolver(const std::function<int()>& body) {
    const auto conf = WriteResolvConf();
    int channel[2];
    // O_CLOEXEC keeps the pipe out of any program the body starts.
    if (::pipe2(channel, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(1);
        const int result = body();
        ::_exit(::write(channel[1], &result, sizeof result) == sizeof result ? 0 : 1);
    }
    ::close(channel[1]);
    int result = 0;
    const bool got = child > 0 && ::read(channel[0], &result, sizeof result) == sizeof result;
    ::close(channel[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    std::filesystem::remove(conf);
    if (!got) return std::nullopt;
    return result;
}

RunResult RunProgramWithLocalResolver(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    if (SomethingOnLoopbackPort53())
        return {-1, "a DNS server listens on 127.0.0.1 port 53: the local resolver would not refuse"};
    const auto conf = WriteResolvConf();
    // util-linux's unshare makes the mount namespace (private propagation);
    // the shell bind-mounts the file and becomes the program.
    std::vector<std::string> wrapped{"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                     "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", conf.string()};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    RunResult result = RunProgram(wrapped, limit);
    std::filesystem::remove(conf);
    return result;
}
