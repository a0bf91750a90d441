#include "platform/StackPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {
namespace {

std::size_t PageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

StackPool::StackPool(std::size_t count, std::size_t stackSize) {
    if (count == 0) return;
    m_pageSize = PageSize();
    const std::size_t stackPages = (stackSize + m_pageSize - 1) / m_pageSize;
    m_slotSize = (stackPages + 1) * m_pageSize;
    if (count > SIZE_MAX / m_slotSize) return;
    // Address space only: the pages a worker touches are the only ones that
    // take memory, and they go back with the mapping at the end of the cycle.
    void* base = ::mmap(nullptr, count * m_slotSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return;
    m_base = static_cast<char*>(base);
    m_count = count;
    m_free.reserve(count);
}

StackPool::~StackPool() {
    if (m_base != nullptr) ::munmap(m_base, m_count * m_slotSize);
}

std::optional<StackPool::Stack> StackPool::Take() {
    std::size_t index = 0;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
    } else {
        if (m_neverUsed >= m_count) return std::nullopt;
        // The lowest page of the slot catches a stack that runs over. It splits
        // the mapping, which the system limits (memory maps): when that limit
        // is reached, no more stacks come from here.
        if (::mprotect(m_base + m_neverUsed * m_slotSize, m_pageSize, PROT_NONE) != 0) return std::nullopt;
        index = m_neverUsed++;
    }
    return Stack{m_base + index * m_slotSize + m_pageSize, m_slotSize - m_pageSize, index};
}

void StackPool::Give(std::size_t index) {
    if (index < m_neverUsed) m_free.push_back(index);
}

}  // namespace platform
