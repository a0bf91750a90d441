#pragma once
// The words the history window, the host list and the alert window use for
// what the reader found: durations, availability, a try's phase times and the
// last results in a line.
#include <QString>
#include <cstdint>
#include <vector>

#include "console/history/HistoryReader.h"

// "45 s", "12 min", "2 h 5 min", "3 d 4 h".
QString HistoryDurationText(std::int64_t seconds);
// "Last 24 hours: up 99.65 %, down 5 min, unknown 0 s, not monitored 2 h 59 min (288 tries, 1 failed)".
QString AvailabilityText(HistoryRange range, const Availability& available);
QString RangeName(HistoryRange range);
// "resolve 1 ms, connect 2 ms, TLS 9 ms, first byte 1001 ms, total 1003 ms"; empty when none was measured.
QString PhaseText(const SampleResult& result);
// One sign per try, oldest first: "✓" healthy, "✗" failed, "?" unknown.
QString ResultsLine(const std::vector<SampleResult>& newestFirst);
// The host list's figure: "123 ms", "failed" or "unknown"; empty without a try.
QString LastResponseText(const std::optional<SampleResult>& last);
