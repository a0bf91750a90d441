#pragma once
// Writes a cycle into the history database: one sample per job run, the
// evidence of the failed and unmeasurable ones, and the cycle's row of the
// heartbeat history, in one transaction. Keeps the checks' Ids between
// cycles, so that a cycle of thousands of jobs looks none of them up again.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/CheckState.h"
#include "store/Database.h"
#include "store/HistoryStore.h"

struct HistoryEntry {
    CheckKey Key;
    HistorySample Sample;  // its Time is the cycle's Start
    std::string Evidence;  // kept for a failed or unknown result only
};

class HistoryWriter {
public:
    // Writes the entries, with the cycle's Start as their time, into
    // RecentSamples and Evidence, and the cycle's row, on an open connection
    // without a transaction (one is taken here and committed; rolled back on
    // failure). A check run twice in one second keeps the later sample.
    // Throws StoreError.
    void WriteCycle(Database& history, const std::vector<HistoryEntry>& entries, const HistoryCycle& cycle);

private:
    void LoadIds(Database& history);
    std::int64_t IdOf(Database& history, std::optional<Statement>& insert, const CheckKey& key);

    std::unordered_map<CheckKey, std::int64_t, CheckKeyHash> m_ids;
    std::string m_file;
    // What Checks held when the Ids were read: another count or highest Id
    // (the file replaced, rows added by another program) reads them again.
    std::int64_t m_rows = -1;
    std::int64_t m_maxId = -1;
};
