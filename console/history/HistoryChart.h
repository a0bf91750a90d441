#pragma once
// Draws what the reader found for one range into a chart: the response time
// (one line per span the service was checking), the median-to-95th-percentile
// band, the failures and the not-monitored spans, on a time axis and a
// milliseconds axis. The series carry objectNames for tests:
// NotMonitoredSeries, BandSeries, ResponseSeries, FailureSeries.
#include <cstdint>
#include <vector>

#include "console/history/HistoryReader.h"

class QChart;

inline constexpr const char* kNotMonitoredName = "Not monitored";

// At most this many columns of points are drawn across a range: a year of
// hourly rollups has more points than the chart has pixels.
inline constexpr int kChartColumns = 800;

void DrawHistory(QChart* chart, const HistorySeries& series);

// The points of each of `columns` equal slices of [from, to] reduced to the
// slice's lowest and highest (in time order), so that every spike and dip
// stays visible; a slice of one or two points keeps them as they are.
std::vector<ResponsePoint> ThinPoints(const std::vector<ResponsePoint>& points, std::int64_t from, std::int64_t to,
                                      int columns);
// The band's points of each slice merged: the lowest median, the highest 95th
// percentile, at the slice's middle point.
std::vector<BandPoint> ThinBand(const std::vector<BandPoint>& band, std::int64_t from, std::int64_t to, int columns);
