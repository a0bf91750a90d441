#pragma once
// A history database written row by row by a test, with the tables the
// installer gives it: checks, samples, evidence, rollups and cycles.
#include <cstdint>
#include <optional>
#include <string>

#include "store/Database.h"

class HistoryFile {
public:
    // Creates `path` (which must not exist yet) with every history table.
    explicit HistoryFile(std::string path);

    const std::string& Path() const { return m_path; }

    std::int64_t AddCheck(const std::string& host, const std::string& scanType, const std::string& port);
    // Result 0 healthy, 1 failed, 2 unknown; no total for a try that got no reply.
    void AddSample(std::int64_t checkId, std::int64_t time, int result, std::optional<int> totalMs,
                   std::optional<int> connectMs = std::nullopt, std::optional<int> firstByteMs = std::nullopt);
    void AddEvidence(std::int64_t checkId, std::int64_t time, const std::string& text);
    struct Rollup {
        std::int64_t Start = 0;
        int Count = 0;
        int Failures = 0;
        int Unknown = 0;
        std::optional<int> AvgMs;
        std::optional<int> P50Ms;
        std::optional<int> P95Ms;
    };
    void AddHourly(std::int64_t checkId, const Rollup& rollup);
    void AddDaily(std::int64_t checkId, const Rollup& rollup);
    void AddCycle(std::int64_t start, std::int64_t end, int jobs, int pauseSeconds);
    // Cycles every `pauseSeconds` from `from` up to `to`, each lasting a second.
    void AddCycles(std::int64_t from, std::int64_t to, int pauseSeconds);

    // Rows are written in one transaction between these.
    void Begin();
    void Commit();

private:
    void AddRollup(const char* table, std::int64_t checkId, const Rollup& rollup);

    std::string m_path;
    Database m_db;
};
