/*
 * Runs the Ping and Tracert checks as the same single echo request: IcmpWait clamps the time-out,
 * SendIcmpEcho does the work, and the outcome becomes a 0 or 1 result, plus optional timings and
 * evidence text.
 */
#include "probes/IcmpProbes.h"

#include <chrono>

#include "probes/IcmpEcho.h"
#include "probes/ProbeEvidence.h"

namespace {

std::string EchoEvidence(const IcmpEchoResult& echo, const std::string& address, std::chrono::seconds wait) {
    const std::string from = echo.from.empty() ? std::string{} : " from " + echo.from;
    switch (echo.outcome) {
        case IcmpOutcome::EchoReply:
        case IcmpOutcome::TimeExceeded:
        case IcmpOutcome::OtherAnswer:
        case IcmpOutcome::Unreachable:
            return IcmpOutcomeName(echo.outcome) + from;
        case IcmpOutcome::NoAnswer: return NoReplyWithin(static_cast<int>(wait.count() * 10));
        case IcmpOutcome::UnresolvedName: return "name not resolved: " + EscapedEvidence(address);
        case IcmpOutcome::NoSocket: return "no ICMP socket: " + EscapedEvidence(echo.failure);
        case IcmpOutcome::SendFailed: return "the echo request could not be sent: " + EscapedEvidence(echo.failure);
    }
    // Reached only for a value outside the outcomes listed above.
    return IcmpOutcomeName(echo.outcome);
}

int CheckIcmpEcho(const std::string& address, int timeOut, ProbeMeasurement* measured) noexcept {
    try {
        const auto wait = IcmpWait(timeOut);
        const IcmpEchoResult echo = SendIcmpEcho(address, wait);
        // Reset first, so fields this check does not set keep their defaults instead of values
        // from an earlier run.
        if (measured != nullptr) {
            *measured = ProbeMeasurement{};
            measured->ResolveUs = echo.resolveUs;
            measured->TotalUs = echo.roundTripUs;
            measured->Evidence = EchoEvidence(echo, address, wait);
        }
        return IsHealthy(echo.outcome) ? 0 : 1;
    } catch (...) {
        // Clears only the evidence; the timings may already have been written when the throw came.
        if (measured != nullptr) measured->Evidence.clear();
        return 1;  // out of memory: no answer was seen
    }
}

}  // namespace

std::chrono::seconds IcmpWait(int timeOut) {
    // 0 or less gives 1 s, 45 gives 30 s, and 5 stays 5 s.
    if (timeOut <= 0) return std::chrono::seconds(1);
    return std::chrono::seconds(timeOut < kMaxIcmpWaitSeconds ? timeOut : kMaxIcmpWaitSeconds);
}

int CheckPing(const std::string& address, int timeOut, ProbeMeasurement* measured) {
    return CheckIcmpEcho(address, timeOut, measured);
}

int CheckTracert(const std::string& address, int timeOut, ProbeMeasurement* measured) {
    return CheckIcmpEcho(address, timeOut, measured);
}
