/*
 * Turns one HistorySeries into chart series: hatched full-height areas for not-monitored spans,
 * filled areas for the percentile band, lines for the response time and triangle markers for
 * failures. Points and band are first thinned to at most kChartColumns columns across [From, To],
 * then cut at not-monitored spans so that no line bridges a gap. Each call removes every series
 * but keeps the two axes, found by objectName.
 */
#include "console/history/HistoryChart.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>

#include "console/history/HistoryText.h"

namespace {

const QColor kResponseColor(0x1f, 0x6f, 0xb4);
const QColor kBandColor(0x1f, 0x6f, 0xb4, 0x40);
const QColor kFailureColor(0xd0, 0x20, 0x20);
const QColor kNotMonitoredColor(0x80, 0x80, 0x80);

// QDateTimeAxis works in milliseconds since the epoch, so the seconds are scaled by 1000.
double X(std::int64_t time) { return static_cast<double>(time) * 1000.0; }

const char* TimeFormat(HistoryRange range) {
    switch (range) {
        case HistoryRange::Day: return "hh:mm";
        case HistoryRange::Week: return "ddd d";
        case HistoryRange::Month: return "MMM d";
        case HistoryRange::Year: return "MMM yyyy";
    }
    return "hh:mm";
}

// The band cut where the service was not checking, as the response line is.
std::vector<std::vector<BandPoint>> BandSegments(const std::vector<BandPoint>& band,
                                                 const std::vector<HistorySpan>& notMonitored) {
    // Each band point is wrapped as a ResponsePoint whose Ms holds its index, so Segments cuts by
    // time and the index maps each kept point back to its full BandPoint.
    std::vector<ResponsePoint> times;
    times.reserve(band.size());
    for (std::size_t i = 0; i < band.size(); ++i) times.push_back({band[i].Time, static_cast<int>(i)});
    std::vector<std::vector<BandPoint>> segments;
    for (const auto& part : HistoryReader::Segments(times, notMonitored)) {
        segments.emplace_back();
        for (const ResponsePoint& p : part) segments.back().push_back(band[static_cast<std::size_t>(p.Ms)]);
    }
    return segments;
}

// Every part after the first shares the first one's legend entry.
void HideLegend(QChart* chart, QAbstractSeries* series) {
    for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(false);
}

// The slice of [from, to] that `time` falls in, of `columns`.
std::int64_t Column(std::int64_t time, std::int64_t from, std::int64_t to, int columns) {
    // A span of at least 1 avoids dividing by zero when from equals to, and times outside the
    // range clamp to the first or last column. Example: from 0, to 800, 800 columns: time 400
    // lands in column 400, time 900 in column 799.
    const std::int64_t span = std::max<std::int64_t>(1, to - from);
    return std::clamp<std::int64_t>((time - from) * columns / span, 0, columns - 1);
}

}  // namespace

std::vector<ResponsePoint> ThinPoints(const std::vector<ResponsePoint>& points, std::int64_t from, std::int64_t to,
                                      int columns) {
    // Thinning keeps up to two points a column, so a list no longer than 2 * columns is returned
    // unchanged.
    if (points.size() <= static_cast<std::size_t>(2 * columns)) return points;
    std::vector<ResponsePoint> thin;
    std::size_t i = 0;
    while (i < points.size()) {
        const std::int64_t column = Column(points[i].Time, from, to, columns);
        std::size_t low = i, high = i, end = i;
        // Points must be in time order: a column's points are taken as one consecutive run.
        while (end < points.size() && Column(points[end].Time, from, to, columns) == column) {
            if (points[end].Ms < points[low].Ms) low = end;
            if (points[end].Ms > points[high].Ms) high = end;
            ++end;
        }
        // Low and high are pushed in the order they occurred, keeping the line in time order; a
        // column whose values are all equal keeps only its first point.
        thin.push_back(points[std::min(low, high)]);
        if (low != high) thin.push_back(points[std::max(low, high)]);
        i = end;
    }
    return thin;
}

std::vector<BandPoint> ThinBand(const std::vector<BandPoint>& band, std::int64_t from, std::int64_t to, int columns) {
    // Merging leaves one point a column, so a band of at most `columns` points is returned
    // unchanged.
    if (band.size() <= static_cast<std::size_t>(columns)) return band;
    std::vector<BandPoint> thin;
    std::size_t i = 0;
    while (i < band.size()) {
        const std::int64_t column = Column(band[i].Time, from, to, columns);
        BandPoint merged = band[i];
        std::size_t end = i;
        while (end < band.size() && Column(band[end].Time, from, to, columns) == column) {
            merged.P50Ms = std::min(merged.P50Ms, band[end].P50Ms);
            merged.P95Ms = std::max(merged.P95Ms, band[end].P95Ms);
            ++end;
        }
        // Example: a run over indices 4 to 7 takes the time of index (4 + 7) / 2 = 5.
        merged.Time = band[(i + end - 1) / 2].Time;
        thin.push_back(merged);
        i = end;
    }
    return thin;
}

// The chart's axis of this name, made and added the first time. Axes are kept
// from one range to the next: a removed axis can leave its labels on screen.
template <typename Axis>
Axis* KeptAxis(QChart* chart, const char* name, Qt::Alignment alignment) {
    // The static_cast relies on the axis of a name always having been made with the same Axis
    // type.
    for (QAbstractAxis* axis : chart->axes())
        if (axis->objectName() == QLatin1String(name)) return static_cast<Axis*>(axis);
    auto* axis = new Axis(chart);
    axis->setObjectName(QString::fromLatin1(name));
    chart->addAxis(axis, alignment);
    return axis;
}

void DrawHistory(QChart* chart, const HistorySeries& s) {
    chart->removeAllSeries();
    chart->setTitle(RangeName(s.Range));

    // The scale reaches at least 10 ms, else the largest response or 95th percentile.
    int top = 10;
    for (const ResponsePoint& p : s.Points) top = std::max(top, p.Ms);
    for (const BandPoint& b : s.Band) top = std::max(top, b.P95Ms);

    auto* x = KeptAxis<QDateTimeAxis>(chart, "TimeAxis", Qt::AlignBottom);
    x->setFormat(QString::fromLatin1(TimeFormat(s.Range)));
    x->setTickCount(7);
    x->setRange(QDateTime::fromSecsSinceEpoch(s.From), QDateTime::fromSecsSinceEpoch(s.To));
    auto* y = KeptAxis<QValueAxis>(chart, "ResponseAxis", Qt::AlignLeft);
    y->setTitleText(QStringLiteral("Response time (ms)"));
    y->setLabelFormat(QStringLiteral("%d"));
    // yMax is read back after the nice-number rounding, so the shaded spans and failure marks
    // reach the axis's real top.
    y->setRange(0, top * 1.15);
    y->applyNiceNumbers();
    const double yMax = y->max();
    auto attach = [&](QAbstractSeries* series) {
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    };

    // Behind everything: the spans the service was not checking, hatched grey
    // over the whole height, so that they read as neither up nor down. A span
    // narrower than a column is widened to one, so that it shows at all.
    const std::int64_t column = std::max<std::int64_t>(1, (s.To - s.From) / kChartColumns);
    std::vector<HistorySpan> shaded;
    for (HistorySpan span : s.NotMonitored) {
        // Example: a day range gives a column of 86400 / 800 = 108 seconds, so a 30-second span
        // from t is drawn to t + 108, but never past To.
        if (span.Seconds() < column) span.To = std::min(s.To, span.From + column);
        // A span that starts less than a column after the previous shaded one ends is merged into
        // it, so spans arriving in time order and close together are drawn as one area.
        if (!shaded.empty() && span.From - shaded.back().To < column)
            shaded.back().To = std::max(shaded.back().To, span.To);
        else
            shaded.push_back(span);
    }
    bool firstSpan = true;
    for (const HistorySpan& span : shaded) {
        auto* upper = new QLineSeries(chart);
        // An area with only an upper line fills down to zero, so the span is shaded over the whole
        // axis height.
        upper->append(X(span.From), yMax);
        upper->append(X(span.To), yMax);
        auto* area = new QAreaSeries(upper);
        area->setObjectName(QStringLiteral("NotMonitoredSeries"));
        area->setName(QString::fromLatin1(kNotMonitoredName));
        area->setBrush(QBrush(kNotMonitoredColor, Qt::BDiagPattern));
        area->setPen(QPen(kNotMonitoredColor, 1));
        attach(area);
        if (!firstSpan) HideLegend(chart, area);
        firstSpan = false;
    }

    bool first = true;
    // The band and the response lines are cut by the unwidened spans, so segments follow the real
    // gaps rather than the widened shading.
    for (const auto& part : BandSegments(ThinBand(s.Band, s.From, s.To, kChartColumns), s.NotMonitored)) {
        QList<QPointF> high, low;
        for (const BandPoint& b : part) {
            high << QPointF(X(b.Time), b.P95Ms);
            low << QPointF(X(b.Time), b.P50Ms);
        }
        auto* upper = new QLineSeries(chart);
        upper->replace(high);
        auto* lower = new QLineSeries(chart);
        lower->replace(low);
        auto* area = new QAreaSeries(upper, lower);
        area->setObjectName(QStringLiteral("BandSeries"));
        area->setName(QStringLiteral("Median to 95th percentile"));
        area->setBrush(kBandColor);
        area->setPen(Qt::NoPen);
        attach(area);
        if (!first) HideLegend(chart, area);
        first = false;
    }

    first = true;
    for (const auto& part : HistoryReader::Segments(ThinPoints(s.Points, s.From, s.To, kChartColumns), s.NotMonitored)) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(part.size()));
        for (const ResponsePoint& p : part) points << QPointF(X(p.Time), p.Ms);
        auto* line = new QLineSeries(chart);
        line->setObjectName(QStringLiteral("ResponseSeries"));
        line->setName(s.Source == HistorySource::Samples ? QStringLiteral("Response time")
                                                         : QStringLiteral("Average response time"));
        line->setPen(QPen(kResponseColor, 1.5));
        line->replace(points);
        attach(line);
        if (!first) HideLegend(chart, line);
        first = false;
    }

    // No scatter series is added without failures, so "Failed" shows in the legend only when there
    // are some.
    if (!s.Failures.empty()) {
        QList<QPointF> marks;
        // Every mark sits at 95% of the axis top: it shows when a try failed, not how long it
        // took.
        for (const FailureMark& f : s.Failures) marks << QPointF(X(f.Time), yMax * 0.95);
        auto* failures = new QScatterSeries(chart);
        failures->setObjectName(QStringLiteral("FailureSeries"));
        failures->setName(QStringLiteral("Failed"));
        failures->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
        failures->setMarkerSize(9);
        failures->setColor(kFailureColor);
        failures->setBorderColor(kFailureColor);
        failures->replace(marks);
        attach(failures);
    }
}
