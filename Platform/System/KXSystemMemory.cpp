#include "Platform/System/KXSystemMemory.h"

#include <memory>

#include <sys/mman.h>

void KXSystemPreferLargePages(void* block, size_t size)
{
    constexpr size_t kLargePageSize = 2 << 20;
    if (block && std::align(kLargePageSize, kLargePageSize, block, size))
        madvise(block, size - size % kLargePageSize, MADV_HUGEPAGE);
}
