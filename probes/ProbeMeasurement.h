#pragma once
// What one try of a probe saw, beside its integer result: the time of each
// phase it went through and a short piece of evidence. Each probe fills the
// record it is given (when it is given one) and leaves phases it did not reach
// at -1.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct ProbeMeasurement {
    std::int64_t ResolveUs = -1;    // name lookup (-1 for an address given as such)
    std::int64_t ConnectUs = -1;    // TCP connect
    std::int64_t TlsUs = -1;        // TLS handshake
    std::int64_t FirstByteUs = -1;  // from the request sent (or the connect) to the first byte read
    std::int64_t TotalUs = -1;      // the whole try; the round trip for an ICMP echo
    // The reply line, banner or status line judged, or the socket or resolver
    // error in words; control characters escaped, at most kMaxEvidence bytes.
    std::string Evidence;
};

inline constexpr std::size_t kMaxEvidence = 300;

// A phase's time in whole milliseconds, rounded, as the history keeps it;
// empty for a phase not reached.
inline std::optional<std::int64_t> RoundedMilliseconds(std::int64_t microseconds) {
    if (microseconds < 0) return std::nullopt;
    return (microseconds + 500) / 1000;
}
