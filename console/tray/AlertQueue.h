#pragma once
// The alerts of the alert window waiting to be read: what one or more polls
// found, in order, with the one shown. Plain logic; the tray form shows
// Current() and steps with Next().
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/tray/FailureStore.h"

enum class AlertKind {
    Failure,   // a failed check (every failure when the service alerts at every cycle)
    Down,      // notify-on-change: a check has gone down
    Reminder,  // notify-on-change: still down
    Recovery,  // notify-on-change: answers again
};

struct AlertItem {
    AlertKind Kind = AlertKind::Failure;
    FailureRow Row;                // for a recovery: the check, its last message and when it ended
    std::int64_t DownSeconds = 0;  // a recovery: how long the outage lasted
    int FailedChecks = 0;          // a recovery: failed cycles of the outage
};

class AlertQueue {
public:
    void Append(std::vector<AlertItem> items);
    bool Empty() const { return m_items.empty(); }
    std::size_t Size() const { return m_items.size(); }
    std::size_t Position() const { return m_current + 1; }  // 1-based; meaningless when empty
    const AlertItem& Current() const { return m_items[m_current]; }
    bool AtLast() const { return m_current + 1 >= m_items.size(); }
    // Steps to the next alert; false (and the queue emptied) after the last.
    bool Next();
    void Clear();

private:
    std::vector<AlertItem> m_items;
    std::size_t m_current = 0;
};
