#include "platform/StackPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace platform {
namespace {

std::size_t PageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

StackPool::StackPool(std::size_t count, std::size_t stackSize) {
    if (count == 0) return;
    const std::size_t page = PageSize();
    const std::size_t stackPages = (stackSize + page - 1) / page;
    m_slotSize = (stackPages + 1) * page;
    if (count > SIZE_MAX / m_slotSize) return;
    m_length = count * m_slotSize;
    // Address space only: the pages a worker touches are the only ones that
    // take memory, and they go back with the mapping at the end of the cycle.
    void* base = ::mmap(nullptr, m_length, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) {
        m_length = 0;
        return;
    }
    m_base = static_cast<char*>(base);
    m_count = count;
    m_free.reserve(count);
}

StackPool::StackPool(StackPool&& other) noexcept
    : m_base(std::exchange(other.m_base, nullptr)),
      m_length(std::exchange(other.m_length, 0)),
      m_count(std::exchange(other.m_count, 0)),
      m_slotSize(std::exchange(other.m_slotSize, 0)),
      m_neverUsed(std::exchange(other.m_neverUsed, 0)),
      m_free(std::move(other.m_free)) {}

StackPool& StackPool::operator=(StackPool&& other) noexcept {
    if (this != &other) {
        Unmap();
        m_base = std::exchange(other.m_base, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_count = std::exchange(other.m_count, 0);
        m_slotSize = std::exchange(other.m_slotSize, 0);
        m_neverUsed = std::exchange(other.m_neverUsed, 0);
        m_free = std::move(other.m_free);
    }
    return *this;
}

StackPool::~StackPool() { Unmap(); }

void StackPool::Unmap() noexcept {
    if (m_base != nullptr) ::munmap(m_base, m_length);
    m_base = nullptr;
    m_length = 0;
    m_count = 0;
}

std::optional<StackPool::Stack> StackPool::Take() {
    const std::size_t page = PageSize();
    std::size_t index = 0;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
    } else {
        if (m_neverUsed >= m_count) return std::nullopt;
        // The lowest page of the slot catches a stack that runs over. It splits
        // the mapping, which the system limits (memory maps): when that limit
        // is reached, no more stacks come from here.
        if (::mprotect(m_base + m_neverUsed * m_slotSize, page, PROT_NONE) != 0) return std::nullopt;
        index = m_neverUsed++;
    }
    return Stack{m_base + index * m_slotSize + page, m_slotSize - page, index};
}

void StackPool::Give(std::size_t index) {
    if (index < m_neverUsed) m_free.push_back(index);
}

}  // namespace platform
