#pragma once
// Draws what the reader found for one range into a chart: the response time
// (one line per span the service was checking), the median-to-95th-percentile
// band, the failures and the not-monitored spans, on a time axis and a
// milliseconds axis. The series carry objectNames for tests:
// NotMonitoredSeries, BandSeries, ResponseSeries, FailureSeries.
#include "console/history/HistoryReader.h"

class QChart;

inline constexpr const char* kNotMonitoredName = "Not monitored";

void DrawHistory(QChart* chart, const HistorySeries& series);
