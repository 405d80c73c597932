#include "Platform/System/KXSystemMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define KX_SANITIZER_HEAP 1
#endif
#endif

namespace {

/// The threads of a render share four heaps. glibc otherwise gives each thread a heap of its own, and each keeps the
/// tiles and bands that its thread has freed for its next ones, beside the others': a develop of 8 megapixels on the
/// CPU held half as much again as it used, and 15 threads allocate no faster from 15 heaps than from four. Set when
/// the library loads; a host may set its own after.
constexpr int kHeaps = 4;
[[maybe_unused]] const bool kHeapsShared = mallopt(M_ARENA_MAX, kHeaps) == 1;

/// Set once the process keeps the large blocks that it frees in the heaps.
std::atomic<bool> keepsFreedBlocks = false;

/// Whether the process allocates through glibc's own heap: none preloaded or linked in its place, as an analyser's or
/// another allocator's would be.
[[maybe_unused]] bool allocatesFromGlibcHeap()
{
#if defined(__GLIBC__) && !defined(KX_SANITIZER_HEAP)
    // Such an allocator may also answer to glibc's inner names, such as __libc_malloc: the malloc that the process
    // calls is glibc's when it is the one that glibc's own library holds.
    static const bool glibcHeap = [] {
        const char* preloaded = std::getenv("LD_PRELOAD");
        if (preloaded && *preloaded)
            return false;
        void* glibc = dlopen(LIBC_SO, RTLD_LAZY | RTLD_NOLOAD);
        const bool own = glibc && dlsym(RTLD_DEFAULT, "malloc") == dlsym(glibc, "malloc");
        if (glibc)
            dlclose(glibc);
        return own;
    }();
    return glibcHeap;
#else
    return false;
#endif
}

} // namespace

void KXSystemPreferLargePages(void* block, size_t size)
{
    constexpr size_t kLargePageSize = 2 << 20;
    if (block && std::align(kLargePageSize, kLargePageSize, block, size))
        madvise(block, size - size % kLargePageSize, MADV_HUGEPAGE);
}

std::shared_ptr<void> KXSystemMapBlankBlock(size_t size)
{
    if (size == 0)
        return {};
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return {};
    // A large page would be backed whole at the first write into it; the block's own flag also keeps it from being
    // merged with a neighbouring mapping.
    madvise(block, size, MADV_NOHUGEPAGE);
    return {block, [size](void* mapped) { munmap(mapped, size); }};
}

void KXSystemMapForWriting(void* block, size_t size)
{
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(block) / page * page;
    const auto end = (reinterpret_cast<uintptr_t>(block) + size + page - 1) / page * page;
    // The pages that the block shares with its neighbours are mapped too: mapping changes no byte of them.
    if (block && size > 0)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void KXSystemDiscardMemory(void* block, size_t size)
{
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
    const auto end = (reinterpret_cast<uintptr_t>(block) + size) / page * page;
    if (block && end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

bool KXSystemMovePages(void* from, void* to, size_t size)
{
    const auto aligned = [](void* block) { return reinterpret_cast<uintptr_t>(block) % kKXSystemPageBlockSize == 0; };
    if (!from || !to || size == 0 || size % kKXSystemPageBlockSize != 0 || !aligned(from) || !aligned(to))
        return false;
    // The pages are moved, not copied; the block that they leave keeps its mapping, without pages.
    return mremap(from, size, size, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, to) != MAP_FAILED;
}

bool KXSystemMapsBlankBlockAlone(size_t size)
{
#if defined(__GLIBC__) && !defined(KX_SANITIZER_HEAP) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // glibc's largest threshold for mapping a block alone, to which its own rule raises it as blocks are freed.
    constexpr size_t kMappedAloneByGlibc = size_t(32) << 20;
    return size >= kMappedAloneByGlibc && !keepsFreedBlocks.load(std::memory_order_relaxed)
        && !allocatesFromGlibcHeap();
#else
    (void)size;
    return false;
#endif
}

void KXSystemKeepFreedBlocks()
{
    keepsFreedBlocks = true;
#if defined(__GLIBC__) && !defined(KX_SANITIZER_HEAP)
    // Both at once: a fixed threshold for mapping alone turns off glibc's own rule, which raises it as blocks are freed
    // up to 32 MiB, and the trimming that it couples with it. The bands' images of a large photo reach past that.
    constexpr int kLargestMappedByTheHeap = 1 << 30;
    mallopt(M_MMAP_THRESHOLD, kLargestMappedByTheHeap);
    mallopt(M_TRIM_THRESHOLD, kLargestMappedByTheHeap);
#endif
}

void KXSystemReturnFreeMemory()
{
    malloc_trim(0);
}

bool KXSystemIsFreshBlock(const void* block)
{
#if defined(__GLIBC__) && !defined(KX_SANITIZER_HEAP)
    // Only glibc's own heap is read.
    const bool glibcHeap = allocatesFromGlibcHeap();
    // glibc marks a block that it mapped for it alone in the second lowest bit of the size word before it. When asked
    // to fill new blocks it fills the whole block, so a first word of zero stands for all of it.
    constexpr size_t kMappedAlone = 2;
    return glibcHeap && block && (static_cast<const size_t*>(block)[-1] & kMappedAlone) != 0
        && *static_cast<const uint64_t*>(block) == 0;
#else
    (void)block;
    return false;
#endif
}

namespace {

/// The machine's memory that a process may still take without pushing others out (what the kernel counts available:
/// free memory and the caches it can drop), else all of it.
uint64_t machineMemoryAvailable()
{
    if (FILE* info = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        unsigned long long kilobytes = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, info))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
        std::fclose(info);
        if (found)
            return uint64_t(kilobytes) * 1024;
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : UINT64_MAX;
}

/// The address space that the process has mapped, in bytes; 0 where it can't be read.
uint64_t addressSpaceMapped()
{
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
}

} // namespace

KXSystemMemoryRoom KXSystemMemoryLeft()
{
    KXSystemMemoryRoom room {machineMemoryAvailable(), false};
    if (const char* stated = std::getenv("KX_PHYSICAL_MEMORY"); stated && *stated) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(stated, &end, 10);
        if (end && *end == '\0' && bytes > 0)
            room.bytes = bytes;
    }
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const uint64_t mapped = addressSpaceMapped();
        const uint64_t left = uint64_t(limit.rlim_cur) > mapped ? uint64_t(limit.rlim_cur) - mapped : 0;
        if (left < room.bytes)
            room = {left, true};
    }
    return room;
}
