// The history window on history files the test writes: each range's series,
// the not-monitored span of a gap in the heartbeat, the failures, the band,
// the availability line, and an installation without history.
#include <QAreaSeries>
#include <QChart>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QtTest>

#include "HistoryFile.h"
#include "console/history/HistoryChart.h"
#include "console/history/HistoryWindow.h"

namespace {

constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15 08:00 UTC
// The pause between cycles and samples. kNow is a multiple of 300, so kFailure lies on the sample
// grid and receives a sample exactly.
constexpr int kPause = 300;
// The service was away for three hours ten hours ago.
constexpr std::int64_t kStop = kNow - 10 * 3600;
constexpr std::int64_t kRestart = kNow - 7 * 3600;
constexpr std::int64_t kFailure = kNow - 2 * 3600;

// Collects every series on the chart whose objectName matches, cast to T. A series of another type
// is added as null.
template <typename T>
QList<T*> SeriesNamed(QChart* chart, const char* name) {
    QList<T*> found;
    for (QAbstractSeries* s : chart->series())
        if (s->objectName() == QLatin1String(name)) found << qobject_cast<T*>(s);
    return found;
}

// Sums the points over all parts of a line that has been cut into several series.
qsizetype PointCount(const QList<QLineSeries*>& lines) {
    qsizetype n = 0;
    for (const QLineSeries* line : lines) n += line->count();
    return n;
}

}  // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private:
    // Lives for the whole test case, so the file written in initTestCase stays in place for every
    // test.
    QTemporaryDir m_dir;
    std::string m_path;

    // Pins the window's clock to kNow, so each range is measured back from the fixed data rather
    // than from the current time.
    std::unique_ptr<HistoryWindow> Open(const std::string& host = "web1") {
        auto window = std::make_unique<HistoryWindow>(m_path, host);
        window->SetClock([] { return kNow; });
        return window;
    }

private slots:
    // Writes three checks, two of them on web1. Cycles run until kStop and resume at kRestart,
    // which leaves the gap the window shades. HTTP samples every five minutes over seven days skip
    // that gap, measure 40 to 46 ms, and fail once at kFailure.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath("history.db").toStdString();
        HistoryFile file(m_path);
        const std::int64_t http = file.AddCheck("web1", "HTTP", "80");
        file.AddCheck("web1", "Ping", "");
        file.AddCheck("db1", "MySql", "3306");
        file.Begin();
        file.AddCycles(kNow - 400 * 86'400, kStop, kPause);
        file.AddCycles(kRestart, kNow, kPause);
        for (std::int64_t t = kNow - 7 * 86'400; t <= kNow; t += kPause) {
            if (t > kStop && t < kRestart) continue;
            if (t == kFailure) {
                file.AddSample(http, t, 1, 1'003, 1, 1'002);
                file.AddEvidence(http, t, "HTTP/1.1 503 Service Unavailable");
            } else {
                file.AddSample(http, t, 0, 40 + static_cast<int>(t / kPause % 7), 1, 35);
            }
        }
        // Writes hourly rows for 60 days, skipping the hours from kStop - 3600 up to kRestart; one
        // hour, 20 days back, is written differently.
        for (std::int64_t t = kNow - 60 * 86'400; t < kNow; t += 3600) {
            if (t >= kStop - 3600 && t < kRestart) continue;
            file.AddHourly(http, {t, 12, t == kNow - 20 * 86'400 ? 2 : 0, 0, 43, 42, 46});
        }
        for (std::int64_t t = kNow - 400 * 86'400 - 8 * 3600; t < kNow - 86'400; t += 86'400)
            file.AddDaily(http, {t, 288, 0, 0, 44, 42, 47});
        file.Commit();
    }

    void lists_the_hosts_checks_and_opens_on_the_type_asked_for() {
        auto window = Open();
        // Only web1's two checks are listed; db1's check belongs to another host.
        QCOMPARE(window->Checks().size(), 2u);
        QVERIFY(window->SelectCheck("Ping"));
        QCOMPARE(window->CurrentCheck()->ScanType, std::string("Ping"));
        QVERIFY(window->SelectCheck("HTTP"));
        QCOMPARE(window->CurrentCheck()->Port, std::string("80"));
        // A type with no history returns false, yet the window still falls back to a current
        // check.
        QVERIFY(!window->SelectCheck("SSH"));  // no history of that type: the first check
        QVERIFY(window->CurrentCheck().has_value());
    }

    void each_range_button_charts_its_table() {
        auto window = Open();
        window->SelectCheck("HTTP");
        window->show();
        const struct {
            const char* Button;
            HistoryRange Range;
            HistorySource Source;
        } cases[] = {
            {"Range24h", HistoryRange::Day, HistorySource::Samples},
            {"Range7d", HistoryRange::Week, HistorySource::Samples},
            {"Range30d", HistoryRange::Month, HistorySource::Hourly},
            {"Range1y", HistoryRange::Year, HistorySource::HourlyAndDaily},
        };
        for (const auto& c : cases) {
            auto* button = window->findChild<QPushButton*>(QLatin1String(c.Button));
            QVERIFY2(button != nullptr, c.Button);
            button->click();
            QCOMPARE(window->CurrentRange(), c.Range);
            const HistorySeries& series = window->Series();
            QCOMPARE(series.Source, c.Source);
            QVERIFY2(!series.Points.empty(), c.Button);
            QChart* chart = window->Chart();
            // Every point read is drawn (thinned to the chart's columns where there
            // are more), on lines cut at the not-monitored span.
            const auto lines = SeriesNamed<QLineSeries>(chart, "ResponseSeries");
            // The chart draws the thinned points, at most two per column, so the count is compared
            // with ThinPoints rather than with the raw series.
            const auto drawn = ThinPoints(series.Points, series.From, series.To, kChartColumns);
            QCOMPARE(PointCount(lines), static_cast<qsizetype>(drawn.size()));
            QVERIFY(drawn.size() <= 2u * kChartColumns);
            // The not-monitored span cuts the response line into a part before it and a part after
            // it.
            QCOMPARE(lines.size(), qsizetype{2});
            const auto band = SeriesNamed<QAreaSeries>(chart, "BandSeries");
            QVERIFY2(!band.empty(), c.Button);
            qsizetype bandPoints = 0;
            for (const QAreaSeries* area : band) bandPoints += area->upperSeries()->count();
            QCOMPARE(bandPoints,
                     static_cast<qsizetype>(ThinBand(series.Band, series.From, series.To, kChartColumns).size()));
            const auto failures = SeriesNamed<QScatterSeries>(chart, "FailureSeries");
            QCOMPARE(failures.size(), qsizetype{1});
            QCOMPARE(failures[0]->count(), static_cast<qsizetype>(series.Failures.size()));
            // The gap runs from kStop + 1 to kRestart: 10,799 s, or 2 h 59 min 59 s. The label
            // shows whole minutes, so every range reads 2 h 59 min.
            QVERIFY(window->findChild<QLabel*>("AvailabilityLabel")->text().contains("not monitored 2 h 59 min"));
        }
    }

    void a_gap_in_the_heartbeat_is_shaded_as_not_monitored() {
        auto window = Open();
        window->SelectCheck("HTTP");
        window->ShowRange(HistoryRange::Day);
        const auto shaded = SeriesNamed<QAreaSeries>(window->Chart(), "NotMonitoredSeries");
        QCOMPARE(shaded.size(), qsizetype{1});
        QCOMPARE(shaded[0]->name(), QStringLiteral("Not monitored"));
        // The span from the last cycle's end to the first cycle after it, over the whole height.
        const QList<QPointF> outline = shaded[0]->upperSeries()->points();
        QCOMPARE(outline.size(), qsizetype{2});
        // Chart x values are milliseconds, which is seconds times 1000.
        QCOMPARE(outline[0].x(), (kStop + 1) * 1000.0);
        QCOMPARE(outline[1].x(), kRestart * 1000.0);
        QVERIFY(outline[0].y() > 0);
        // Without a lower series, the area fills down to the axis and so covers the whole height.
        QCOMPARE(shaded[0]->lowerSeries(), nullptr);
        // No response point and no failure lies inside it.
        for (const QLineSeries* line : SeriesNamed<QLineSeries>(window->Chart(), "ResponseSeries"))
            for (const QPointF& p : line->points()) QVERIFY(p.x() <= kStop * 1000.0 || p.x() >= kRestart * 1000.0);
        const QString availability = window->findChild<QLabel*>("AvailabilityLabel")->text();
        QVERIFY2(availability.startsWith("Last 24 hours: up "), qPrintable(availability));
        QVERIFY2(availability.contains("1 failed"), qPrintable(availability));
    }

    void the_failure_is_marked_where_it_happened() {
        auto window = Open();
        window->SelectCheck("HTTP");
        window->ShowRange(HistoryRange::Day);
        const auto failures = SeriesNamed<QScatterSeries>(window->Chart(), "FailureSeries");
        QCOMPARE(failures.size(), qsizetype{1});
        QCOMPARE(failures[0]->count(), qsizetype{1});
        // The single failure marker sits exactly at the failing sample's time.
        QCOMPARE(failures[0]->at(0).x(), kFailure * 1000.0);
    }

    void a_host_without_history_and_an_installation_without_it_say_so() {
        // A host without checks names itself in the message and disables the range buttons.
        auto none = Open("nohost");
        QVERIFY(none->Checks().empty());
        QVERIFY(!none->SelectCheck("HTTP"));
        QVERIFY(none->findChild<QLabel*>("HistoryMessage")->text().contains("nohost"));
        QVERIFY(!none->findChild<QPushButton*>("Range7d")->isEnabled());

        // An empty history path, as in an installation without history, gives a message pointing
        // to the setup tool and an empty chart.
        HistoryWindow old(std::string(), "web1");
        QVERIFY(old.findChild<QLabel*>("HistoryMessage")->text().contains("orvane-setup"));
        QVERIFY(old.Chart()->series().isEmpty());
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
