#include "probes/IcmpProbes.h"

#include <chrono>

#include "probes/IcmpEcho.h"

namespace {

int CheckIcmpEcho(const std::string& address, int timeOut) noexcept {
    try {
        return IsHealthy(SendIcmpEcho(address, IcmpWait(timeOut)).outcome) ? 0 : 1;
    } catch (...) {
        return 1;  // out of memory: no answer was seen
    }
}

}  // namespace

std::chrono::seconds IcmpWait(int timeOut) {
    if (timeOut <= 0) return std::chrono::seconds(1);
    return std::chrono::seconds(timeOut < kMaxIcmpWaitSeconds ? timeOut : kMaxIcmpWaitSeconds);
}

int CheckPing(const std::string& address, int timeOut) { return CheckIcmpEcho(address, timeOut); }

int CheckTracert(const std::string& address, int timeOut) { return CheckIcmpEcho(address, timeOut); }
