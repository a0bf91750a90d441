/*
 * Turns what a failing probe try saw into the text lines an alert mail carries under its own
 * message. PhaseTimesText joins the phase durations the measurement reached. AlertEvidenceLines
 * adds the evidence, those times, the last results and the route, each only when non-empty.
 */
#include "alerting/AlertEvidence.h"

#include <cstdio>

namespace {

constexpr const char* kLineEnd = "\r\n";

// Replaces CR and LF with blanks, so that a value cannot start a new line of the mail.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

void AddPhase(std::string& text, const char* name, std::int64_t us) {
    // A negative duration marks a phase the probe never reached, so it is left out. Example:
    // 1002310 µs for total gives "total 1002.31 ms".
    if (us < 0) return;
    char value[48];
    std::snprintf(value, sizeof value, "%s %.2f ms", name, static_cast<double>(us) / 1000.0);
    if (!text.empty()) text += ", ";
    text += value;
}

}  // namespace

std::string PhaseTimesText(const ProbeMeasurement& m) {
    std::string text;
    AddPhase(text, "resolve", m.ResolveUs);
    AddPhase(text, "connect", m.ConnectUs);
    AddPhase(text, "TLS", m.TlsUs);
    AddPhase(text, "first byte", m.FirstByteUs);
    AddPhase(text, "total", m.TotalUs);
    return text;
}

std::string AlertEvidenceLines(const AlertEvidence& evidence, const std::string& indent) {
    std::string lines;
    // Each line gets the indent, has its breaks flattened and ends with CR LF; only the route's
    // hops get two extra blanks.
    const auto line = [&](const std::string& text) { lines += indent + OneLine(text) + kLineEnd; };
    if (evidence.HasMeasurement) {
        if (!evidence.Measured.Evidence.empty()) line("Evidence :" + evidence.Measured.Evidence);
        const std::string times = PhaseTimesText(evidence.Measured);
        if (!times.empty()) line("Times :" + times);
    }
    if (!evidence.LastResults.empty()) line("Last 10 results :" + evidence.LastResults);
    if (!evidence.Traceroute.empty()) {
        line("Traceroute :");
        for (const auto& hop : evidence.Traceroute) line("  " + hop);
    }
    return lines;
}
