// History benchmark: what the history database costs the service and the disk.
//
//   history_bench [--dir FOLDER] [--checks N] [--samples N] [--limit SECONDS] [--only PARTS]
//
// Parts (all by default): write (a cycle of N checks' samples written as the
// service writes them, the first cycle and the following ones), housekeeping
// (the hourly rollups of N checks' closed hour, as the cycles' steps do
// them), size (raw samples generated straight into a history.db, as cycles of
// N checks in time order, then the bytes each one takes on disk with its
// index), chart (a year of hourly rollups of one check, and a year of the
// cycles' rows with their not-monitored spans, read as the console does).
// FOLDER (default: a new folder under /tmp) holds the files; it is removed
// at the end unless given. --samples (default 10,000,000) and --limit (default
// 600 s) bound the size part: it stops at whichever comes first and says so.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/Database.h"
#include "store/HistoryHousekeeping.h"
#include "store/HistoryStore.h"
#include "store/HistoryTables.h"
#include "store/HistoryWriter.h"
#include "store/Installer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kStart = 1796428800;  // a Monday 00:00 UTC
constexpr std::int64_t kCyclePause = 60;

double CpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

int g_pageSize = 0;  // --page-size: another page size than the installer's

// A fresh history database at `file`, with the installer's tables.
void MakeHistory(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    std::filesystem::create_directories(file.parent_path());
    InstallSettings settings;
    settings.Folder = file.parent_path();
    settings.WriteKey = false;
    Install(settings, [](const std::string&) {});
    auto db = Database::Open(file.string());
    if (g_pageSize > 0) {
        db.Execute("PRAGMA page_size=" + std::to_string(g_pageSize) + ";");
        db.Execute("VACUUM;");
    }
    auto q = db.Prepare("PRAGMA page_size;");
    q.Step();
    std::printf("  (%s: pages of %d bytes)\n", file.parent_path().filename().c_str(), q.ColumnInt(0));
}

CheckKey KeyOf(int i) {
    static const char* const kTypes[] = {"TCP", "HTTP", "SSH", "Ping"};
    const char* type = kTypes[i % 4];
    return {"host" + std::to_string(i) + ".example.net", type, std::to_string(i % 4 == 1 ? 443 : 22)};
}

// A plausible sample of check i: mostly healthy, phase times where its kind has them.
HistorySample SampleOf(int i, std::mt19937& random) {
    std::lognormal_distribution<double> latency(2.5, 0.7);
    std::uniform_int_distribution<int> percent(0, 99);
    HistorySample s;
    const int roll = percent(random);
    s.Result = roll < 2 ? kHistoryFailed : roll < 3 ? kHistoryUnknown : kHistoryHealthy;
    const std::int64_t connect = std::llround(latency(random));
    switch (i % 4) {
    case 1:  // HTTPS: connect, TLS, first byte
        s.ConnectMs = connect;
        s.TlsMs = 2 * connect + 3;
        s.FirstByteMs = std::llround(latency(random) * 4);
        s.TotalMs = *s.ConnectMs + *s.TlsMs + *s.FirstByteMs + 1;
        break;
    case 2:  // a banner: connect and first byte
        s.ConnectMs = connect;
        s.FirstByteMs = std::llround(latency(random));
        s.TotalMs = connect + *s.FirstByteMs;
        break;
    case 3:  // an echo's round trip
        s.TotalMs = connect;
        break;
    default:  // a TCP connect
        s.ConnectMs = connect;
        s.TotalMs = connect;
    }
    if (s.Result == kHistoryFailed) {
        s.FirstByteMs.reset();
        s.TlsMs.reset();
    }
    return s;
}

std::vector<HistoryEntry> CycleEntries(int checks, std::mt19937& random) {
    std::vector<HistoryEntry> entries(static_cast<std::size_t>(checks));
    for (int i = 0; i < checks; ++i) {
        auto& e = entries[static_cast<std::size_t>(i)];
        e.Key = KeyOf(i);
        e.Sample = SampleOf(i, random);
        if (e.Sample.Result != kHistoryHealthy) e.Evidence = "connect: Connection refused";
    }
    return entries;
}

void WritePart(const std::filesystem::path& dir, int checks) {
    const auto file = dir / "write" / kHistoryDatabaseFile;
    MakeHistory(file);
    std::mt19937 random(1);
    HistoryWriter writer;
    // Earlier cycles first (not timed, not synced): in the steady state every
    // check's samples fill pages of their own, and a cycle changes one page
    // per check.
    const int kWarmCycles = std::getenv("HISTORY_BENCH_WARM") != nullptr ? std::atoi(std::getenv("HISTORY_BENCH_WARM")) : 300;
    const auto w0 = Clock::now();
    {
        auto db = Database::Open(file.string());
        db.Execute("PRAGMA synchronous=OFF;");
        for (int c = 0; c < kWarmCycles; ++c) {
            const std::int64_t t = kStart + c * kCyclePause;
            writer.WriteCycle(db, CycleEntries(checks, random), {t, t + 5, checks, kCyclePause});
        }
    }
    std::printf("write: %d earlier cycles of %d checks written first in %.1f s\n", kWarmCycles, checks,
                MsSince(w0) / 1000);
    std::vector<double> times, cpu;
    constexpr int kCycles = 21;
    for (int c = 0; c < kCycles; ++c) {
        const auto entries = CycleEntries(checks, random);
        const std::int64_t t = kStart + (kWarmCycles + c) * kCyclePause;
        const double cpu0 = CpuMs();
        const auto t0 = Clock::now();
        auto db = Database::Open(file.string());
        writer.WriteCycle(db, entries, {t, t + 5, checks, kCyclePause});
        times.push_back(MsSince(t0));
        cpu.push_back(CpuMs() - cpu0);
    }
    const double first = times.front();
    std::vector<double> rest(times.begin() + 1, times.end());
    std::sort(rest.begin(), rest.end());
    std::vector<double> restCpu(cpu.begin() + 1, cpu.end());
    std::sort(restCpu.begin(), restCpu.end());
    std::printf("write: a cycle of %d checks' samples (one transaction, synced to disk): first timed cycle %.1f ms, "
                "then median %.1f ms (processor %.1f ms), slowest %.1f ms over %d cycles%s\n",
                checks, first, rest[rest.size() / 2], restCpu[restCpu.size() / 2], rest.back(), kCycles - 1,
                rest[rest.size() / 2] < 50 ? "" : "  (median over 50 ms!)");
}

void HousekeepingPart(const std::filesystem::path& dir, int checks) {
    const auto file = dir / "housekeeping" / kHistoryDatabaseFile;
    MakeHistory(file);
    std::mt19937 random(2);
    HistoryWriter writer;
    {
        auto db = Database::Open(file.string());
        db.Execute("PRAGMA synchronous=OFF;");
        for (int c = 0; c < 60; ++c) {
            const std::int64_t t = kStart + c * kCyclePause;
            writer.WriteCycle(db, CycleEntries(checks, random), {t, t + 5, checks, kCyclePause});
        }
    }
    // One step per "cycle" of a few milliseconds per thousand checks, as the service takes them.
    const auto budget = std::chrono::milliseconds(2) * (1 + checks / 1000);
    HistoryHousekeeper housekeeper;
    const std::int64_t now = kStart + 3600 + 30;
    int steps = 0;
    double longest = 0, total = 0;
    std::size_t written = 0;
    for (;;) {
        const auto t0 = Clock::now();
        auto db = Database::Open(file.string());
        const auto step = housekeeper.Step(db, now, HistoryRetention{}, budget);
        const double ms = MsSince(t0);
        longest = std::max(longest, ms);
        total += ms;
        ++steps;
        written += step.HourlyWritten;
        if (step.Done || steps > 100000) break;
    }
    std::printf("housekeeping: the closed hour of %d checks (60 samples each) rolled up in %d steps of %lld ms "
                "budget: %.1f ms in all (%.1f us per check), the longest step %.1f ms; %zu hourly rows\n",
                checks, steps, static_cast<long long>(budget.count()), total, total * 1000 / checks, longest, written);
}

void SizePart(const std::filesystem::path& dir, int checks, long long samples, double limitSeconds) {
    const auto file = dir / "size" / kHistoryDatabaseFile;
    MakeHistory(file);
    std::mt19937 random(3);
    const auto t0 = Clock::now();
    long long written = 0;
    int cycles = 0;
    bool cut = false;
    {
        auto db = Database::Open(file.string());
        // Generation only: the service keeps SQLite's default syncing.
        db.Execute("PRAGMA synchronous=OFF;");
        db.Execute("PRAGMA cache_size=-1048576;");
        db.Execute("PRAGMA journal_mode=OFF;");
        // As the service stores them: each cycle into RecentSamples, and at
        // each new hour the housekeeping's round, which moves every check's
        // hour into Samples and rolls it up.
        HistoryWriter writer;
        HistoryHousekeeper housekeeper;
        const auto housekeep = [&](std::int64_t now) {
            while (!housekeeper.Step(db, now, HistoryRetention{}, HistoryHousekeeper::kNoLimit).Done) {
            }
        };
        while (written < samples) {
            const int n = static_cast<int>(std::min<long long>(checks, samples - written));
            std::vector<HistoryEntry> entries = CycleEntries(n, random);
            const std::int64_t t = kStart + cycles * kCyclePause;
            if (t % kRollupHourSeconds == 0 && cycles > 0) housekeep(t);
            writer.WriteCycle(db, entries, {t, t + 5, n, kCyclePause});
            written += n;
            ++cycles;
            if (std::chrono::duration<double>(Clock::now() - t0).count() > limitSeconds) {
                cut = true;
                break;
            }
        }
        // The last hour too, so that every sample is in Samples.
        housekeep(PeriodStart(kStart + cycles * kCyclePause, kRollupHourSeconds) + kRollupHourSeconds);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    auto db = Database::Open(file.string());
    const auto scalar = [&db](const std::string& sql) {
        auto q = db.Prepare(sql);
        return q.Step() ? q.ColumnInt64(0) : -1;
    };
    const long long evidence = scalar("SELECT COUNT(*) FROM Evidence;");
    const long long pageSize = scalar("PRAGMA page_size;");
    long long samplePages = -1;
    try {
        samplePages = scalar("SELECT COUNT(*) FROM dbstat WHERE name='Samples';");
        const long long inSamples = scalar("SELECT COUNT(*) FROM Samples;");
        if (inSamples != written)
            std::printf("size: %lld samples in Samples, %lld written!\n", inSamples, written);
    } catch (const StoreError&) {
        // SQLite built without the dbstat table: the file's size alone says it.
    }
    struct stat st{};
    ::stat(file.c_str(), &st);
    std::printf("size: %lld samples (%d cycles of %d checks) generated in %.1f s%s; file %.1f MB, %.1f bytes per "
                "sample in all (with %lld evidence rows and %d cycles' rows)\n",
                written, cycles, checks, seconds, cut ? " (cut by --limit)" : "", st.st_size / 1e6,
                static_cast<double>(st.st_size) / static_cast<double>(written), evidence, cycles);
    if (samplePages >= 0) {
        const double perSample = static_cast<double>(samplePages * pageSize) / static_cast<double>(written);
        std::printf("size: the Samples table and its key (one b-tree) take %lld pages of %lld bytes: %.1f bytes per "
                    "raw sample%s\n",
                    samplePages, pageSize, perSample, perSample <= 40 ? "" : "  (over 40 bytes!)");
    }
}

void ChartPart(const std::filesystem::path& dir) {
    const auto file = dir / "chart" / kHistoryDatabaseFile;
    MakeHistory(file);
    constexpr int kChecks = 200;
    constexpr std::int64_t kYear = 365 * 86400LL;
    {
        auto db = Database::Open(file.string());
        db.Execute("PRAGMA synchronous=OFF;");
        db.Execute("BEGIN;");
        auto check = db.Prepare("INSERT INTO Checks (Host, ScanType, Port) VALUES (?1, ?2, ?3);");
        for (int i = 0; i < kChecks; ++i) {
            const auto k = KeyOf(i);
            check.Bind(1, k.Host);
            check.Bind(2, k.ScanType);
            check.Bind(3, k.Port);
            check.Run();
            check.Reset();
        }
        // Hour by hour for every check, as the housekeeping writes them.
        auto put = db.Prepare("INSERT INTO Hourly VALUES (?1, ?2, 60, ?3, 0, 3, 9, 80, 8, 30);");
        for (std::int64_t h = 0; h < kYear / 3600; ++h)
            for (int i = 1; i <= kChecks; ++i) {
                put.Bind(1, i);
                put.Bind(2, kStart + h * 3600);
                put.Bind(3, h % 97 == 0 ? 2 : 0);
                put.Run();
                put.Reset();
            }
        // A cycle every five minutes, with a day-long stop every month.
        auto cycle = db.Prepare("INSERT INTO Cycles VALUES (?1, ?2, ?3, 300);");
        for (std::int64_t t = kStart; t < kStart + kYear; t += 300) {
            if ((t - kStart) % (30 * 86400LL) < 86400) continue;
            cycle.Bind(1, t);
            cycle.Bind(2, t + 4);
            cycle.Bind(3, kChecks);
            cycle.Run();
            cycle.Reset();
        }
        db.Execute("COMMIT;");
    }
    const auto t0 = Clock::now();
    auto db = Database::Open(file.string());
    const auto hours = HourlyIn(db, KeyOf(kChecks / 2), kStart, kStart + kYear);
    const double readHours = MsSince(t0);
    const auto t1 = Clock::now();
    const auto cycles = CyclesIn(db, kStart, kStart + kYear);
    const auto gaps = NotMonitoredSpans(cycles, kStart, kStart + kYear, kStart + kYear);
    const double readCycles = MsSince(t1);
    const double both = MsSince(t0);
    std::printf("chart: a year of one check's hourly rollups (%zu rows, among %d checks') read in %.1f ms; a year of "
                "cycles (%zu rows) and their %zu not-monitored spans in %.1f ms; both %.1f ms\n",
                hours.size(), kChecks, readHours, cycles.size(), gaps.size(), readCycles, both);
    try {
        auto pages = db.Prepare("SELECT COUNT(*), (SELECT page_size FROM pragma_page_size()), "
                                "(SELECT COUNT(*) FROM Hourly) FROM dbstat WHERE name='Hourly';");
        if (pages.Step())
            std::printf("chart: an hourly rollup takes %.1f bytes with its key (%lld rows)\n",
                        static_cast<double>(pages.ColumnInt64(0) * pages.ColumnInt64(1)) /
                            static_cast<double>(pages.ColumnInt64(2)),
                        static_cast<long long>(pages.ColumnInt64(2)));
    } catch (const StoreError&) {
        // No dbstat table in this SQLite.
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir;
    int checks = 10000;
    long long samples = 10000000;
    double limit = 600;
    std::string only = "write,housekeeping,size,chart";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--dir") dir = argv[i + 1];
        else if (a == "--checks") checks = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--samples") samples = std::max(1LL, std::atoll(argv[i + 1]));
        else if (a == "--limit") limit = std::atof(argv[i + 1]);
        else if (a == "--only") only = argv[i + 1];
        else if (a == "--page-size") g_pageSize = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: %s [--dir FOLDER] [--checks N] [--samples N] [--limit SECONDS] [--only PARTS] [--page-size BYTES]\n",
                         argv[0]);
            return 2;
        }
    }
    const bool own = dir.empty();
    if (own) {
        char pattern[] = "/tmp/history_bench.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        dir = pattern;
    }
    const auto wanted = [&only](const char* part) { return only.find(part) != std::string::npos; };
    try {
        std::printf("history benchmark in %s, %d checks\n", dir.c_str(), checks);
        std::fflush(stdout);
        if (wanted("write")) WritePart(dir, checks);
        std::fflush(stdout);
        if (wanted("housekeeping")) HousekeepingPart(dir, checks);
        std::fflush(stdout);
        if (wanted("size")) SizePart(dir, checks, samples, limit);
        std::fflush(stdout);
        if (wanted("chart")) ChartPart(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "history_bench: %s\n", e.what());
        if (own) std::filesystem::remove_all(dir);
        return 1;
    }
    if (own) std::filesystem::remove_all(dir);
    return 0;
}
