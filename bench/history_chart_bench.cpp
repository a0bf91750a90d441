// History window benchmark, on the offscreen platform unless QT_QPA_PLATFORM
// says otherwise: one check with a year of hourly rollups (and two years of
// daily ones, a week of raw samples every five minutes, a year of the service's
// five-minute heartbeat with a few gaps), charted for each range: read from the
// history database, drawn into the chart and painted into an image of the
// window's size.
//
//   history_chart_bench [--runs N]     (default 7 runs of each range)
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "console/history/AlertEvidence.h"
#include "console/history/HistoryChart.h"
#include "console/history/HistoryReader.h"
#include "console/history/HistoryText.h"
#include "store/Database.h"
#include "store/HistoryTables.h"

namespace {

using Clock = std::chrono::steady_clock;
// Every generated row is laid out backwards from kNow, and each range is read with kNow as the
// present, so every run charts exactly the same window of data.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86'400;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the times by value and sorts that copy, then reports the middle element as the median:
// with the default 7 runs that is the 4th fastest. The vector must not be empty, which main's
// minimum of one run ensures.
void Print(const char* what, std::vector<double> ms, double target, std::size_t points) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.1f ms   min %7.1f   max %7.1f   (%zu points; target < %.0f ms, %zu runs)\n", what,
                ms[ms.size() / 2], ms.front(), ms.back(), points, target, ms.size());
}

// Builds a fresh history database with one check and, in one transaction, writes cycles, a week of
// raw samples, one evidence row, and hourly and daily rollups. It returns the check's row id,
// which the reader needs.
std::int64_t WriteHistory(const std::string& path) {
    // Truncating first means each run starts from an empty file before the schema statements are
    // applied.
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    auto db = Database::Open(path);
    for (const char* sql : kHistorySchema)
        db.Execute(sql);
    db.Execute("INSERT INTO Checks (Host, ScanType, Port) VALUES ('web1', 'HTTP', '80');");
    const std::int64_t id = db.LastInsertRowId();
    std::mt19937 random(24);
    std::lognormal_distribution<double> response(3.7, 0.35);  // about 40 ms, a slow tail
    // One transaction around the year of inserts, so SQLite commits once instead of once per row.
    db.Execute("BEGIN;");
    // Three gaps of six hours where the service was away.
    auto away = [](std::int64_t t) {
        // The gaps start 300 days, 100 days and 20 hours before kNow. The last one, from 20 to 14
        // hours back, falls inside both the 24-hour and the 7-day raw ranges.
        for (const std::int64_t start : {kNow - 300 * kDay, kNow - 100 * kDay, kNow - 20 * kHour})
            if (t >= start && t < start + 6 * kHour) return true;
        return false;
    };
    {
        auto q = db.Prepare("INSERT INTO Cycles (Start, End, Jobs, PauseSeconds) VALUES (?1, ?2, 1, 300);");
        // A heartbeat every 300 s over 366 days. The away spans are skipped, so the not-monitored
        // gaps are exactly those three 6-hour spans.
        for (std::int64_t t = kNow - 366 * kDay; t <= kNow; t += 300) {
            if (away(t)) continue;
            q.Bind(1, t);
            q.Bind(2, t + 2);
            q.Run();
            q.Reset();
        }
    }
    {
        auto q = db.Prepare("INSERT INTO Samples (CheckId, Time, Result, TotalMs) VALUES (?1, ?2, ?3, ?4);");
        q.Bind(1, id);
        for (std::int64_t t = kNow - 7 * kDay; t <= kNow; t += 300) {
            if (away(t)) continue;
            // About one sample in 500 fails at random. The loop includes t == kNow, and that final
            // sample is always a failure, matching the evidence row written at kNow.
            const bool failed = random() % 500 == 0 || t == kNow;  // the alert's failure last
            q.Bind(2, t);
            q.Bind(3, std::int64_t{failed ? 1 : 0});
            // A failed sample has no response time, so TotalMs is stored as NULL.
            if (failed)
                q.BindNull(4);
            else
                q.Bind(4, static_cast<std::int64_t>(response(random)));
            q.Run();
            q.Reset();
        }
    }
    // Same check and time as the final failing sample, so ReadAlertEvidence below has a failure to
    // match.
    db.Execute("INSERT INTO Evidence (CheckId, Time, Text) VALUES (" + std::to_string(id) + ", " +
               std::to_string(kNow) + ", 'HTTP/1.1 503 Service Unavailable');");
    auto rollups = [&](const char* table, std::int64_t from, std::int64_t step) {
        auto q = db.Prepare(std::string("INSERT INTO ") + table +
                            " (CheckId, Start, Count, Failures, Unknown, MinMs, AvgMs, MaxMs, P50Ms, P95Ms) "
                            "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, ?8, ?9);");
        q.Bind(1, id);
        // t < kNow - step + 1 is the same as t + step <= kNow, so only periods that have fully
        // ended are written. For hours, the last row starts at kNow - 3600.
        for (std::int64_t t = from; t < kNow - step + 1; t += step) {
            // Only hourly rows honour the away spans. The away starts lie on the same hourly grid,
            // so each gap drops exactly 6 hourly rows; daily rows are written for every day.
            if (step == kHour && away(t)) continue;
            // The samples a five-minute cadence gives per period: 12 per hour, 288 per day.
            const std::int64_t count = step / 300;
            // All the statistics are derived from one random median. For example, a median of 40
            // gives MinMs 20, AvgMs 43, MaxMs 160, P50Ms 40 and P95Ms 80.
            const std::int64_t median = static_cast<std::int64_t>(response(random));
            q.Bind(2, t);
            q.Bind(3, count);
            q.Bind(4, std::int64_t{random() % 200 == 0 ? 1 : 0});
            q.Bind(5, median / 2);
            q.Bind(6, median + 3);
            q.Bind(7, median * 4);
            q.Bind(8, median);
            q.Bind(9, median * 2);
            q.Run();
            q.Reset();
        }
    };
    rollups("Hourly", kNow - 366 * kDay, kHour);
    rollups("Daily", kNow - 730 * kDay - 8 * kHour, kDay);
    db.Execute("COMMIT;");
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    // The variable must be set before QApplication is constructed, because that is when Qt chooses
    // its platform. An explicit setting is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 7;
    // Only the exact form "--runs N" is read; any other arguments leave the default of 7.
    if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));

    // The process id in the folder name keeps simultaneous runs from sharing a database.
    const auto folder = std::filesystem::temp_directory_path() / ("history-chart-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "history.db").string();
    const auto written = Clock::now();
    const std::int64_t id = WriteHistory(path);
    std::printf("history.db with a year of hourly rollups written in %.0f ms (%.1f MB)\n", Ms(Clock::now() - written),
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);

    QChartView view(new QChart);
    view.resize(760, 400);
    view.setRenderHint(QPainter::Antialiasing);
    view.show();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    const HistoryReader reader(path);
    const struct {
        const char* Name;
        HistoryRange Range;
        double Target;
    } ranges[] = {
        {"24 hours (raw samples)", HistoryRange::Day, 200},
        {"7 days (raw samples)", HistoryRange::Week, 200},
        {"30 days (hourly rollups)", HistoryRange::Month, 200},
        {"a year (hourly rollups)", HistoryRange::Year, 200},
    };
    // Each range is timed runs times. The total is also split into reading the database, building
    // the series, and rendering, each reported as a median.
    for (const auto& range : ranges) {
        std::vector<double> ms, read, draw, paint;
        std::size_t points = 0;
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            const HistorySeries series = reader.Read(id, range.Range, kNow);
            const auto readDone = Clock::now();
            DrawHistory(view.chart(), series);
            // Without processing events, the chart's layout work would fall into the paint time
            // instead of the series time.
            QApplication::processEvents();  // the chart lays its series out on events
            const auto drawDone = Clock::now();
            // The image is reused across runs, so it is cleared each time; the fill counts toward
            // paint time.
            image.fill(Qt::white);
            QPainter painter(&image);
            view.render(&painter);
            painter.end();
            const auto end = Clock::now();
            ms.push_back(Ms(end - start));
            read.push_back(Ms(readDone - start));
            draw.push_back(Ms(drawDone - readDone));
            paint.push_back(Ms(end - drawDone));
            points = series.Points.size();
        }
        // The point count comes from the last run; the data and kNow are fixed, so every run reads
        // the same series.
        Print(range.Name, ms, range.Target, points);
        std::sort(read.begin(), read.end());
        std::sort(draw.begin(), draw.end());
        std::sort(paint.begin(), paint.end());
        std::printf("%-34s read %.1f ms, series %.1f ms, paint %.1f ms (medians)\n", "", read[read.size() / 2],
                    draw[draw.size() / 2], paint[paint.size() / 2]);
    }
    // What the tray's poll adds for each failure it shows: the evidence and the
    // last 10 results read from the history database.
    {
        constexpr int kAlerts = 1000;
        // The alert's time as local-time text, for the same instant as the evidence row.
        const std::string recorded = QDateTime::fromSecsSinceEpoch(kNow).toString("yyyy-MM-dd HH:mm:ss").toStdString();
        const auto start = Clock::now();
        int found = 0;
        // Found is added as 0 or 1, so found counts the reads that matched a failing try.
        for (int i = 0; i < kAlerts; ++i) found += ReadAlertEvidence(path, "web1", "HTTP", "80", recorded).Found;
        std::printf("alert evidence read %d times: %.3f ms each (%d with a failing try)\n", kAlerts,
                    Ms(Clock::now() - start) / kAlerts, found);
    }
    // The temporary folder is removed only on this normal return path.
    std::filesystem::remove_all(folder);
    return 0;
}
