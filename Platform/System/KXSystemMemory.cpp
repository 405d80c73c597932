#include "Platform/System/KXSystemMemory.h"

#include <cstdint>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

void KXSystemPreferLargePages(void* block, size_t size)
{
    constexpr size_t kLargePageSize = 2 << 20;
    if (block && std::align(kLargePageSize, kLargePageSize, block, size))
        madvise(block, size - size % kLargePageSize, MADV_HUGEPAGE);
}

void KXSystemDiscardMemory(void* block, size_t size)
{
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
    const auto end = (reinterpret_cast<uintptr_t>(block) + size) / page * page;
    if (block && end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}
