#include "service/FailureQueue.h"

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

std::string FailureQueue::Front() const {
    std::lock_guard lock(m_mutex);
    return m_statements.front();
}

void FailureQueue::PopFront() {
    std::lock_guard lock(m_mutex);
    m_statements.pop_front();
}
