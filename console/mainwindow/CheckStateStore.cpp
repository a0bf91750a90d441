/*
 * Reads the service's last written state of every check, and its monitor row, from the errors
 * database in one read transaction, then maps a Jobs row onto one of those states for display.
 * Load keeps the rows in m_states and builds a second index, m_byHostAndType, of pointers into
 * them, so the two are always cleared and rebuilt together. StateOf depends on Load having run: it
 * looks a job up through Find, turns the row into a display state with Derive, and copies the
 * row's details into a CheckView.
 */
#include "console/mainwindow/CheckStateStore.h"

#include "console/mainwindow/FolderStore.h"

namespace {

// The newline between the two parts keeps host "ab" with type "c" apart from host "a" with type
// "bc", as long as neither text holds a newline.
std::string PairKey(const std::string& host, const std::string& checkType) { return host + '\n' + checkType; }

}  // namespace

const char* CheckDisplayStateName(CheckDisplayState state) {
    switch (state) {
        case CheckDisplayState::NotChecked: return "not checked";
        case CheckDisplayState::Up: return "up";
        case CheckDisplayState::Acknowledged: return "acknowledged";
        case CheckDisplayState::Unknown: return "unknown";
        case CheckDisplayState::Failing: return "failing";
        case CheckDisplayState::Down: return "down";
    }
    // Reached only by a value outside the listed enumerators.
    return "not checked";
}

bool IsProblem(CheckDisplayState state) {
    return state != CheckDisplayState::Up && state != CheckDisplayState::NotChecked;
}

bool HasProblemSince(CheckDisplayState state) {
    return state == CheckDisplayState::Down || state == CheckDisplayState::Acknowledged ||
           state == CheckDisplayState::Unknown;
}

bool CheckStateStore::Load() {
    m_states.clear();
    m_byHostAndType.clear();
    // Everything is reset before the open, so a failed open, missing tables or a failed read leave
    // the store empty and unavailable.
    m_monitor = {};
    m_available = false;
    auto db = Database::Open(m_file, m_busyWait);
    if (!HasAlertTables(db)) return false;
    // One read transaction: the states and the heartbeat of the same cycle.
    db.Execute("BEGIN");
    try {
        m_states = LoadCheckStates(db);
        m_monitor = LoadMonitorState(db);
        db.Execute("COMMIT");
    } catch (...) {
        m_states.clear();
        try {
            db.Execute("ROLLBACK");
        } catch (const StoreError&) {  // the failure above is the one to report
        }
        // Rethrows the read's own error; m_available stays false and m_states is empty.
        throw;
    }
    for (const auto& [key, row] : m_states) {
        // The map holds pointers into m_states, so it is valid only until the next Load. emplace
        // never overwrites: the second row of a pair turns its entry into nullptr, and any later
        // row finds it and leaves it nullptr. Two Ping rows of host "a", on ports 80 and 443,
        // therefore give no pair match.
        auto [at, added] = m_byHostAndType.emplace(PairKey(key.Host, key.ScanType), &row);
        if (!added) at->second = nullptr;
    }
    m_available = true;
    return true;
}

// Tries the most exact key first: the CheckSend text as the port name, then the numeric port, then
// the host and type pair when only one row of that pair exists.
const CheckStateRow* CheckStateStore::Find(const HostRow& job) const {
    if (!job.CheckSend.empty())
        if (auto it = m_states.find(CheckKey{job.Host, job.CheckType, job.CheckSend}); it != m_states.end())
            return &it->second;
    if (auto it = m_states.find(CheckKey{job.Host, job.CheckType, std::to_string(job.CheckPort)});
        it != m_states.end())
        return &it->second;
    const auto it = m_byHostAndType.find(PairKey(job.Host, job.CheckType));
    return it != m_byHostAndType.end() ? it->second : nullptr;
}

// Order matters: disabled or unrun wins over any row. An up row with FailCount 2 gives Failing,
// and a down row acknowledged at `now` gives Acknowledged.
CheckDisplayState CheckStateStore::Derive(const CheckStateRow* row, bool enabled, std::int64_t now) {
    if (!enabled || row == nullptr) return CheckDisplayState::NotChecked;
    if (row->State == kStateDown) return row->Acknowledged(now) ? CheckDisplayState::Acknowledged : CheckDisplayState::Down;
    if (row->State == kStateUnknown) return CheckDisplayState::Unknown;
    if (row->State == kStateUp) return row->FailCount > 0 ? CheckDisplayState::Failing : CheckDisplayState::Up;
    return CheckDisplayState::Unknown;  // a state this console does not know of
}

CheckView CheckStateStore::StateOf(const HostRow& job, std::int64_t now) const {
    CheckView view;
    const CheckStateRow* row = Find(job);
    view.State = Derive(row, job.Enabled, now);
    if (row == nullptr) return view;
    view.Since = row->Since;
    view.FailCount = row->FailCount;
    view.LastMessage = row->LastMessage;
    // The acknowledgement's fields are shown only while it still holds at `now`; an expired one
    // leaves them empty.
    if (row->Acknowledged(now)) {
        view.AckBy = row->AckBy;
        view.AckNote = row->AckNote;
        view.AckUntil = row->AckUntil;
    }
    // The service writes no time per check: a check it ran was run by its last cycle.
    if (job.Enabled) view.LastCheck = m_monitor.LastCycleEnd ? m_monitor.LastCycleEnd : std::optional(row->Since);
    return view;
}
