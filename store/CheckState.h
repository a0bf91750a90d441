#pragma once
// The rows of the alerting tables (see AlertTables.h) as records, and the
// statements that read and write them on an open errors database. The caller
// owns the connection and any transaction around the writes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class Database;

// What identifies a check in the alerting tables: as its Errors rows name it.
struct CheckKey {
    std::string Host;
    std::string ScanType;
    std::string Port;
    bool operator==(const CheckKey&) const = default;
};

struct CheckKeyHash {
    std::size_t operator()(const CheckKey& k) const;
};

inline constexpr const char* kStateUp = "up";
inline constexpr const char* kStateDown = "down";
inline constexpr const char* kStateUnknown = "unknown";

struct CheckStateRow {
    CheckKey Key;
    std::string IPAddress;
    std::string State = kStateUp;
    std::int64_t Since = 0;
    std::int32_t FailCount = 0;
    std::int32_t LastResult = 0;
    std::string LastMessage;
    std::optional<std::int64_t> LastNotice;
    std::optional<std::int64_t> OutageId;
    std::int32_t UnknownCount = 0;
    // Acknowledgement (read only by the service; written by AlertControl).
    std::string AckBy;
    std::optional<std::int64_t> AckTime;
    std::string AckNote;
    std::optional<std::int64_t> AckUntil;

    // True while an acknowledgement holds at `now`.
    bool Acknowledged(std::int64_t now) const { return AckTime && (!AckUntil || *AckUntil > now); }
};

struct OutageRow {
    std::int64_t Id = 0;
    CheckKey Key;
    std::string IPAddress;
    std::int64_t Started = 0;
    std::int64_t Confirmed = 0;
    std::optional<std::int64_t> Ended;
    std::int32_t FailedChecks = 0;
    std::string FirstMessage;
    std::string LastMessage;
};

struct MonitorStateRow {
    std::int64_t MuteUntil = 0;
    std::string MutedBy;
    std::string MuteNote;
    std::optional<std::int64_t> LastCycleEnd;
    std::int64_t LastCycleJobs = 0;
    std::int64_t LastCycleFailed = 0;
    std::int64_t LastCycleMs = 0;
    bool Isolated = false;

    bool Muted(std::int64_t now) const { return MuteUntil > now; }
};

struct CycleHeartbeat {
    std::int64_t End = 0;
    std::int64_t Jobs = 0;
    std::int64_t Failed = 0;
    std::int64_t Milliseconds = 0;
    bool Isolated = false;
};

using CheckStates = std::unordered_map<CheckKey, CheckStateRow, CheckKeyHash>;

// True when the errors database has the three alerting tables.
bool HasAlertTables(Database& errors);

CheckStates LoadCheckStates(Database& errors);
// The single MonitorState row (the defaults when the row is missing).
MonitorStateRow LoadMonitorState(Database& errors);
std::vector<OutageRow> LoadOutages(Database& errors, bool openOnly);

// Writes of the service's cycle, with statements prepared once per cycle.
class CheckStateWriter {
public:
    explicit CheckStateWriter(Database& errors);
    ~CheckStateWriter();
    CheckStateWriter(const CheckStateWriter&) = delete;
    CheckStateWriter& operator=(const CheckStateWriter&) = delete;

    // Inserts the row, or updates the service's columns of an existing one;
    // the acknowledgement columns are cleared when `clearAck` is set and left
    // alone otherwise, so that an acknowledgement given during the cycle stays.
    void Write(const CheckStateRow& row, bool clearAck);
    // A new outage; returns its Id.
    std::int64_t OpenOutage(const OutageRow& outage);
    // One more failed check of an open outage.
    void CountOutageFailure(std::int64_t id, const std::string& lastMessage);
    void CloseOutage(std::int64_t id, std::int64_t ended);
    void WriteHeartbeat(const CycleHeartbeat& beat);

private:
    struct Statements;
    Database& m_db;
    std::unique_ptr<Statements> m_statements;
};
