#pragma once
// Number of workers of the running cycle that have not finished. The scheduler
// increases it, every worker decreases it as its last action, and the scheduler
// blocks until it is back at zero.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class WorkerCount {
public:
    void Reset() { m_count.store(0); }
    void Increase() { m_count.fetch_add(1); }
    void Decrease();
    std::int32_t Value() const { return m_count.load(); }
    void WaitForZero();

private:
    std::atomic<std::int32_t> m_count{0};
    std::mutex m_mutex;
    std::condition_variable m_zero;
};
