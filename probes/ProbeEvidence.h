#pragma once
// Turning what a probe saw into the words of its evidence, and timing its
// phases with the steady clock.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "probes/ProbeMeasurement.h"

// The text as one short line: cut at the first line end when firstLineOnly,
// control characters, bytes above 126 and the backslash escaped (as \r, \n,
// \t, a doubled backslash, else \xNN), at most kMaxEvidence bytes ("..."
// closes a text that was cut).
std::string EscapedEvidence(std::string_view text, bool firstLineOnly = true);

// The last line of a reply that has several (a mail server's multi-line reply),
// escaped as above.
std::string LastLineEvidence(std::string_view text);

// The error the TCP client recorded (its WinSock number), in words:
// "connection refused", "connection timed out", "name not found: HOST", ...
std::string SocketErrorWords(int winSockError, const std::string& host);

// "1.0 s" for a wait given in tenths of a second.
std::string WaitText(int tenths);
// "no reply within 1.0 s".
std::string NoReplyWithin(int tenths);

// Microseconds from start to now, or to `end`.
using ProbeClock = std::chrono::steady_clock;
inline std::int64_t MicrosecondsBetween(ProbeClock::time_point start, ProbeClock::time_point end) {
    return std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
}
inline std::int64_t MicrosecondsSince(ProbeClock::time_point start) {
    return MicrosecondsBetween(start, ProbeClock::now());
}

// Resolves host for an IPv4 TCP connection as the TCP client does (a dotted
// address as it is, else the first IPv4 address of a lookup) and notes the
// time of a lookup in measured->ResolveUs. Returns the dotted address to
// connect to, or empty when the name was not found (measured's evidence then
// says so, and a lookup that failed for want of the process's own resources is
// noted for the worker as the client would).
std::string ResolveForProbe(const std::string& host, ProbeMeasurement* measured);
