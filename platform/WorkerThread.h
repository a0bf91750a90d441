#pragma once
// A joinable thread with a chosen stack size. std::thread cannot set one, and a
// check cycle starts one thread per job, thousands at once.
#include <cstddef>
#include <functional>
#include <memory>
#include <pthread.h>

namespace platform {

class WorkerThread {
public:
    // Starts `body` on a new thread. Throws std::system_error when the thread
    // cannot be created (for example at the process's thread limit).
    WorkerThread(std::function<void()> body, std::size_t stackSize);
    // Starts `body` on the given stack, which the caller keeps until the
    // thread has been joined.
    WorkerThread(std::function<void()> body, void* stackBase, std::size_t stackSize);
    WorkerThread(WorkerThread&& other) noexcept;
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread();  // joins

    void Join();

    // Stack size for worker threads: small, but roomier under sanitizers.
    static std::size_t DefaultStackSize();

private:
    void Start(std::function<void()> body, pthread_attr_t& attr);

    pthread_t m_thread{};
    bool m_joinable = false;
};

}  // namespace platform
