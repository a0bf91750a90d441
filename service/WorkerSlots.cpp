/*
 * Keeps the slot counts, the ids of finished workers and the cycle's wait figures under one mutex,
 * with one condition variable that is woken on every release and on Stop. Acquire and
 * WaitForAnyRelease wait on it, while Release, ReleaseUnstarted and Stop notify it.
 */
#include "service/WorkerSlots.h"

#include <algorithm>

void WorkerSlots::Reset(std::size_t capacity) {
    std::lock_guard lock(m_mutex);
    // A capacity of zero is taken as one, so Acquire can always hand out a slot while none is in
    // use.
    m_capacity = std::max<std::size_t>(1, capacity);
    m_inUse = 0;
    m_finished.clear();
    m_jobsWaited = 0;
    m_longestWait = {};
    m_notRun = 0;
    m_longestProbe.store(0);
}

std::optional<WorkerSlots::Clock::duration> WorkerSlots::Acquire(std::vector<std::size_t>& finished) {
    std::unique_lock lock(m_mutex);
    Clock::time_point start{};
    bool waited = false;
    // The clock starts at the first wait only, so a wake that finds every slot taken again still
    // counts from the start.
    while (m_inUse >= m_capacity && !m_stopping) {
        if (!waited) {
            start = Clock::now();
            waited = true;
        }
        m_released.wait(lock);
    }
    // Finished ids are handed over even when stopping, so the caller can join them before giving
    // up.
    finished.insert(finished.end(), m_finished.begin(), m_finished.end());
    m_finished.clear();
    if (m_stopping) return std::nullopt;
    ++m_inUse;
    return waited ? Clock::now() - start : Clock::duration::zero();
}

void WorkerSlots::Release(std::size_t id) {
    std::lock_guard lock(m_mutex);
    m_finished.push_back(id);
    --m_inUse;
    ++m_releases;
    m_released.notify_all();
}

// Unlike Release, this records no id, since there is no thread to join.
void WorkerSlots::ReleaseUnstarted() {
    std::lock_guard lock(m_mutex);
    --m_inUse;
    ++m_releases;
    m_released.notify_all();
}

void WorkerSlots::TakeFinished(std::vector<std::size_t>& finished) {
    std::lock_guard lock(m_mutex);
    finished.insert(finished.end(), m_finished.begin(), m_finished.end());
    m_finished.clear();
}

void WorkerSlots::ShrinkToBelowInUse() {
    std::lock_guard lock(m_mutex);
    // Example: a capacity of 8 with 5 in use becomes 4; with 1 or 0 in use it becomes 1.
    m_capacity = std::max<std::size_t>(1, std::min(m_capacity, m_inUse > 1 ? m_inUse - 1 : 1));
}

bool WorkerSlots::WaitForAnyRelease(Clock::duration limit) {
    std::unique_lock lock(m_mutex);
    // A release counter, not the slot count, tells a real release apart from a spurious wake or a
    // timeout.
    const std::uint64_t seen = m_releases;
    m_released.wait_for(lock, limit, [&] { return m_releases != seen || m_stopping; });
    return m_releases != seen;
}

void WorkerSlots::Stop() {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_released.notify_all();
}

bool WorkerSlots::Stopping() const {
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

std::size_t WorkerSlots::Capacity() const {
    std::lock_guard lock(m_mutex);
    return m_capacity;
}

std::size_t WorkerSlots::InUse() const {
    std::lock_guard lock(m_mutex);
    return m_inUse;
}

void WorkerSlots::NoteWait(Clock::duration waited) {
    std::lock_guard lock(m_mutex);
    ++m_jobsWaited;
    m_longestWait = std::max(m_longestWait, waited);
}

void WorkerSlots::NoteNotRun() {
    std::lock_guard lock(m_mutex);
    ++m_notRun;
}

std::size_t WorkerSlots::JobsWaited() const {
    std::lock_guard lock(m_mutex);
    return m_jobsWaited;
}

double WorkerSlots::LongestWaitSeconds() const {
    std::lock_guard lock(m_mutex);
    return std::chrono::duration<double>(m_longestWait).count();
}

std::size_t WorkerSlots::JobsNotRun() const {
    std::lock_guard lock(m_mutex);
    return m_notRun;
}

void WorkerSlots::NoteProbeTime(Clock::duration took) {
    const Clock::rep ticks = took.count();
    Clock::rep longest = m_longestProbe.load(std::memory_order_relaxed);
    // A lock-free maximum: a failed exchange reloads longest, and the loop ends once another
    // thread has stored a time at least as long.
    while (ticks > longest && !m_longestProbe.compare_exchange_weak(longest, ticks, std::memory_order_relaxed)) {
    }
}

double WorkerSlots::LongestProbeSeconds() const {
    return std::chrono::duration<double>(Clock::duration(m_longestProbe.load(std::memory_order_relaxed))).count();
}
