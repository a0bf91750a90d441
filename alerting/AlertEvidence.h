#pragma once
// What an alert carries beside its message: what the failing try of the probe
// saw (its evidence and phase times), the check's last results, and for a
// confirmed outage the route to the host. Each part is left out of the mail
// when it is empty.
#include <string>
#include <vector>

#include "probes/ProbeMeasurement.h"

struct AlertEvidence {
    ProbeMeasurement Measured;
    bool HasMeasurement = false;
    // The check's last results, oldest first, as one line; filled by whoever
    // reads the check's history, empty when there is none to show.
    std::string LastResults;
    // TraceRoute's lines, taken when the outage was confirmed.
    std::vector<std::string> Traceroute;
};

// "resolve 0.12 ms, connect 0.08 ms, TLS 3.10 ms, first byte 1.20 ms, total
// 1002.31 ms", with only the phases the probe went through; empty when none.
std::string PhaseTimesText(const ProbeMeasurement& measured);

// The lines that follow an alert's own text, each ended by CR LF, each
// starting with `indent`:
//   Evidence :<the evidence>
//   Times :<PhaseTimesText>
//   Last 10 results :<LastResults>
//   Traceroute :
//   <indent>  <each line of the route>
// Empty when there is nothing to tell. CR and LF inside a value become blanks.
std::string AlertEvidenceLines(const AlertEvidence& evidence, const std::string& indent = {});
