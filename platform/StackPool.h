#pragma once
// Stacks for the worker threads of one check cycle, cut from a single mapping.
// A thread on a stack the C library maps for it costs a mapping and a guard
// page at its start and, at its end, an unmapping that makes every processor
// running the process drop its address cache: with thousands of workers
// started at once, that was most of the time it took to start them. Here the
// mapping is made once per cycle and each stack's guard page once, when the
// stack is first used.
//
// A stack may be handed out again only after its thread has been joined. The
// stack given back last is handed out first, so that short workers keep
// reusing the few pages already touched. Used by one thread (the scheduler).
#include <cstddef>
#include <optional>
#include <vector>

namespace platform {

class StackPool {
public:
    struct Stack {
        void* Base = nullptr;  // lowest usable address, above the guard page
        std::size_t Size = 0;
        std::size_t Index = 0;  // to give it back with
    };

    StackPool() = default;  // holds no stacks
    // Reserves `count` stacks of `stackSize` bytes each (rounded up to whole
    // pages), address space only. When the system refuses the mapping, the
    // pool holds no stacks and the threads get theirs from the C library.
    StackPool(std::size_t count, std::size_t stackSize);
    StackPool(const StackPool&) = delete;
    StackPool& operator=(const StackPool&) = delete;
    ~StackPool();  // every thread that ran on one of its stacks must have been joined

    // A free stack, or none when all are in use (or its guard page cannot be made).
    std::optional<Stack> Take();
    // Gives back a stack whose thread has been joined.
    void Give(std::size_t index);

    std::size_t Count() const { return m_count; }

private:
    char* m_base = nullptr;
    std::size_t m_count = 0;
    std::size_t m_pageSize = 0;     // the guard page's size
    std::size_t m_slotSize = 0;     // guard page and stack
    std::size_t m_neverUsed = 0;    // stacks below this index have their guard page
    std::vector<std::size_t> m_free;  // given back, the last one on top
};

}  // namespace platform
