#pragma once
// What the host list shows of each check: its state as the service last wrote it
// in the errors database (CheckState), the service's heartbeat and mute
// (MonitorState), read in one open of the database. Plain store code, no widgets;
// Load throws StoreError when the database cannot be read.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "store/CheckState.h"
#include "store/Database.h"

struct HostRow;

// In the order of their weight: a host shows the heaviest state of its checks.
enum class CheckDisplayState {
    NotChecked,    // the host's "Enable check" is off, or the service has not run it yet
    Up,
    Acknowledged,  // down, and an administrator has taken it on
    Unknown,       // could not be measured
    Failing,       // a try failed; the retries have not confirmed it yet
    Down,
};
inline constexpr int kCheckDisplayStateCount = 6;

const char* CheckDisplayStateName(CheckDisplayState state);  // "up", "down", "not checked", ...
// Down, acknowledged, failing or unknown: what "Only problems" keeps.
bool IsProblem(CheckDisplayState state);
// Down, acknowledged or unknown: a state whose start the service records. A
// failing check is still up as far as the store knows; its Since is the up's.
bool HasProblemSince(CheckDisplayState state);

struct CheckView {
    CheckDisplayState State = CheckDisplayState::NotChecked;
    std::int64_t Since = 0;                  // the state's start (0: none known)
    std::optional<std::int64_t> LastCheck;  // the last cycle that ran the check
    std::int32_t FailCount = 0;
    std::string LastMessage;
    std::string AckBy;
    std::string AckNote;
    std::optional<std::int64_t> AckUntil;
    bool operator==(const CheckView&) const = default;
};

class CheckStateStore {
public:
    explicit CheckStateStore(std::string errorsDatabase, BusyWait busyWait = BusyWait{0})
        : m_file(std::move(errorsDatabase)), m_busyWait(busyWait) {}

    // Reads the state of every check and the monitor's row. Returns false, and
    // keeps nothing, when the store has no alerting tables (an installation not
    // yet upgraded): the host list then shows no state at all.
    bool Load();
    bool Available() const { return m_available; }
    const MonitorStateRow& Monitor() const { return m_monitor; }

    // The state of one Jobs row at `now`. A check is found by host, check type
    // and port as the service names it (the agent checks by the name of their
    // disk, folder or file), else by host and check type when only one such row
    // exists.
    CheckView StateOf(const HostRow& job, std::int64_t now) const;

    // The display state of a CheckState row (nullptr: none yet) of an enabled
    // or disabled check.
    static CheckDisplayState Derive(const CheckStateRow* row, bool enabled, std::int64_t now);

private:
    const CheckStateRow* Find(const HostRow& job) const;

    std::string m_file;
    BusyWait m_busyWait;
    bool m_available = false;
    CheckStates m_states;
    // Host + '\n' + check type -> the only row of that pair, or nullptr when several.
    std::unordered_map<std::string, const CheckStateRow*> m_byHostAndType;
    MonitorStateRow m_monitor;
};
