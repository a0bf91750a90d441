#include "probes/IcmpProbes.h"

#include <chrono>

#include "probes/IcmpEcho.h"

namespace {

int CheckIcmpEcho(const std::string& address, int timeOut) noexcept {
    try {
        const std::chrono::seconds wait(timeOut > 0 ? timeOut : 1);
        return IsHealthy(SendIcmpEcho(address, wait).outcome) ? 0 : 1;
    } catch (...) {
        return 1;  // out of memory: no answer was seen
    }
}

}  // namespace

int CheckPing(const std::string& address, int timeOut) { return CheckIcmpEcho(address, timeOut); }

int CheckTracert(const std::string& address, int timeOut) { return CheckIcmpEcho(address, timeOut); }
