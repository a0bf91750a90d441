/*
 * Starts a pthread running a std::function, either with a stack of a chosen size or on a
 * caller-supplied stack. The thread is joined on Join, on move-assignment or on destruction. The
 * function is moved to the heap and handed to the thread, which frees it after running it; a
 * failed creation frees it here and throws.
 */
#include "platform/WorkerThread.h"

#include <limits.h>

#include <system_error>
#include <utility>

namespace platform {
namespace {

void* Trampoline(void* arg) {
    // Owning the pointer here frees the function on the new thread once it has returned.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

}  // namespace

WorkerThread::WorkerThread(std::function<void()> body, std::size_t stackSize) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    // pthread_attr_setstacksize refuses sizes below PTHREAD_STACK_MIN, so smaller requests are
    // raised to it.
    if (stackSize < minimum) stackSize = minimum;
    pthread_attr_setstacksize(&attr, stackSize);
    Start(std::move(body), attr);
}

WorkerThread::WorkerThread(std::function<void()> body, void* stackBase, std::size_t stackSize) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    const int rc = pthread_attr_setstack(&attr, stackBase, stackSize);
    if (rc != 0) {
        pthread_attr_destroy(&attr);
        throw std::system_error(rc, std::generic_category(), "cannot use the stack for a worker thread");
    }
    Start(std::move(body), attr);
}

void WorkerThread::Start(std::function<void()> body, pthread_attr_t& attr) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const int rc = pthread_create(&m_thread, &attr, &Trampoline, owned.get());
    pthread_attr_destroy(&attr);
    // On failure the unique_ptr still owns the function and frees it as the exception leaves.
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start a worker thread");
    (void)owned.release();  // the thread owns it now
    m_joinable = true;
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : m_thread(other.m_thread), m_joinable(std::exchange(other.m_joinable, false)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        // The thread this object held is joined first, so the assignment can block until that body
        // ends.
        Join();
        m_thread = other.m_thread;
        m_joinable = std::exchange(other.m_joinable, false);
    }
    return *this;
}

WorkerThread::~WorkerThread() { Join(); }

void WorkerThread::Join() {
    if (m_joinable) {
        pthread_join(m_thread, nullptr);
        m_joinable = false;
    }
}

std::size_t WorkerThread::DefaultStackSize() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 2 * 1024 * 1024;
#else
    return 256 * 1024;
#endif
}

}  // namespace platform
