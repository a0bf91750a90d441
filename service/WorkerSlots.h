#pragma once
// The free places for workers in one check cycle. The scheduler takes a slot
// before it starts a worker and waits while none is free; a worker gives its
// slot back as it ends. The number of slots comes from the process's limits
// and shrinks when a thread or a socket cannot be had after all, so that the
// jobs beyond what the process can hold wait and run later in the same cycle
// instead of failing. Finished workers are handed back to the scheduler here,
// so that it can join them while it waits.
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class WorkerSlots {
public:
    using Clock = std::chrono::steady_clock;

    // Sets the number of slots for a new cycle and forgets the last one's finished workers.
    void Reset(std::size_t capacity);

    // Waits until a slot is free and takes it. `finished` receives the workers
    // that ended meanwhile (to be joined). Returns how long it waited, or
    // nothing (and takes no slot) once the service is stopping.
    std::optional<Clock::duration> Acquire(std::vector<std::size_t>& finished);
    // Gives a slot back: worker `id` has ended (or never started, with no id).
    void Release(std::size_t id);
    void ReleaseUnstarted();
    // The workers that have ended since the last call, to be joined.
    void TakeFinished(std::vector<std::size_t>& finished);

    // A thread or a resource could not be had with `inUse` slots taken: no
    // more than that minus one run at once from now on (at least one).
    void ShrinkToBelowInUse();
    // Waits until some slot is given back, `limit` has passed or the service
    // is stopping. Returns whether one was given back.
    bool WaitForAnyRelease(Clock::duration limit);

    // The service is stopping: no slot is handed out any more and every wait
    // above ends at once. Not undone by Reset.
    void Stop();
    bool Stopping() const;

    std::size_t Capacity() const;
    std::size_t InUse() const;

    // What the cycle line reports: jobs that had to wait for a slot or for a
    // resource, the longest such wait, and jobs that could not be run at all.
    void NoteWait(Clock::duration waited);
    void NoteNotRun();
    std::size_t JobsWaited() const;
    double LongestWaitSeconds() const;
    std::size_t JobsNotRun() const;
    // The longest time one probe took (its last attempt), for the cycle's figures.
    void NoteProbeTime(Clock::duration took);
    double LongestProbeSeconds() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::size_t m_capacity = 1;
    std::size_t m_inUse = 0;
    std::uint64_t m_releases = 0;
    std::vector<std::size_t> m_finished;
    std::size_t m_jobsWaited = 0;
    Clock::duration m_longestWait{};
    std::size_t m_notRun = 0;
    bool m_stopping = false;
    // Apart from the mutex: every worker notes its time as it ends.
    std::atomic<Clock::rep> m_longestProbe{0};
};
