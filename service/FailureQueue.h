#pragma once
// The failure inserts of a check cycle, in the order the workers queued them.
// Workers append concurrently; the scheduler drains the queue once they are done.
#include <deque>
#include <mutex>
#include <string>

class FailureQueue {
public:
    void Append(std::string statement);
    bool Empty() const;
    std::size_t Size() const;
    std::string At(std::size_t index) const;
    void PopFront(std::size_t count);

private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_statements;
};
