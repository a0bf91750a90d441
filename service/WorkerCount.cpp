/*
 * Decrease wakes every waiter when the count drops from one to zero; WaitForZero blocks until
 * then.
 */
#include "service/WorkerCount.h"

void WorkerCount::Decrease() {
    if (m_count.fetch_sub(1) == 1) {
        std::lock_guard lock(m_mutex);  // pairs with the check in WaitForZero
        m_zero.notify_all();
    }
}

void WorkerCount::WaitForZero() {
    std::unique_lock lock(m_mutex);
    m_zero.wait(lock, [this] { return m_count.load() <= 0; });
}
