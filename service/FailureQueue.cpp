/*
 * Every method takes the one mutex, so workers can append while the scheduler reads. At returns a
 * copy, so a later PopFront does not invalidate it.
 */
#include "service/FailureQueue.h"

#include <algorithm>

void FailureQueue::Append(std::string statement) {
    std::lock_guard lock(m_mutex);
    m_statements.push_back(std::move(statement));
}

bool FailureQueue::Empty() const {
    std::lock_guard lock(m_mutex);
    return m_statements.empty();
}

std::size_t FailureQueue::Size() const {
    std::lock_guard lock(m_mutex);
    return m_statements.size();
}

std::string FailureQueue::At(std::size_t index) const {
    std::lock_guard lock(m_mutex);
    return m_statements.at(index);
}

void FailureQueue::PopFront(std::size_t count) {
    std::lock_guard lock(m_mutex);
    // The count is clamped to the size, so popping more than is queued just empties the queue.
    m_statements.erase(m_statements.begin(), m_statements.begin() + static_cast<std::ptrdiff_t>(std::min(count, m_statements.size())));
}
