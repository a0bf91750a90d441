/*
 * Holds the alerts in arrival order with an index to the one shown. Appending keeps that index,
 * and stepping past the last alert empties the queue.
 */
#include "console/tray/AlertQueue.h"

#include <iterator>

void AlertQueue::Append(std::vector<AlertItem> items) {
    if (m_items.empty()) {
        m_items = std::move(items);
        m_current = 0;
        return;
    }
    m_items.insert(m_items.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

bool AlertQueue::Next() {
    if (m_items.empty()) return false;
    if (AtLast()) {
        Clear();
        return false;
    }
    ++m_current;
    return true;
}

void AlertQueue::Clear() {
    m_items.clear();
    m_current = 0;
}
