/*
 * Checks three memory helpers against the running system: one moves whole blocks of pages, one
 * maps a block of zeros, and one makes the pages of a block resident. Contents are checked by
 * reading bytes back, while the question whether pages really take memory goes to the kernel,
 * through `/proc/self/smaps` or `mincore`. The tests share no state, and smart pointers release
 * the memory they work on.
 */
#include "Platform/System/KXSystemMemory.h"
#include "Tests/Support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

TEST(SystemMemory, MovedPagesBackTheirNewPlaceAndLeaveZerosBehind)
{
    // Source and destination are the first and the third of three aligned blocks, so the two
    // ranges neither overlap nor adjoin.
    constexpr size_t kBlock = kKXSystemPageBlockSize;
    const std::unique_ptr<uint8_t, decltype(&std::free)> memory(
        static_cast<uint8_t*>(std::aligned_alloc(kBlock, 3 * kBlock)), &std::free);
    ASSERT_TRUE(memory);
    uint8_t* const from = memory.get();
    uint8_t* const to = from + 2 * kBlock;
    // `i * 7` alone repeats every 256 bytes and would make all pages alike; `i / 4096` tells them
    // apart: byte 0 holds 0, byte 4096 holds 1.
    for (size_t i = 0; i < kBlock; ++i)
        from[i] = uint8_t(i * 7 + i / 4096);
    // The destination already holds data, so the move has to replace it.
    std::memset(to, 0xAB, 16);

    ASSERT_TRUE(KXSystemMovePages(from, to, kBlock));
    for (size_t i = 0; i < kBlock; i += 997)
        ASSERT_EQ(to[i], uint8_t(i * 7 + i / 4096)) << i;
    EXPECT_EQ(to[kBlock - 1], uint8_t((kBlock - 1) * 7 + (kBlock - 1) / 4096));
    for (size_t i = 0; i < kBlock; i += 4096)
        ASSERT_EQ(from[i], 0) << i;
    // Both places stay writable memory of the process's own.
    from[5] = 1;
    to[5] = 2;
    EXPECT_EQ(from[5], 1);

    // Blocks that aren't whole and aligned are left as they are.
    EXPECT_FALSE(KXSystemMovePages(from + 4096, to, kBlock));
    EXPECT_FALSE(KXSystemMovePages(from, to, kBlock / 2));
    EXPECT_FALSE(KXSystemMovePages(nullptr, to, kBlock));
    // Still 49 from the first move: the refused calls changed nothing.
    EXPECT_EQ(to[7], uint8_t(7 * 7));
}

namespace {

/// The kB of the process's memory that back the mapping starting at `block`, as the system counts them.
long residentKilobytes(const void* block)
{
    std::ifstream maps("/proc/self/smaps");
    char start[32];
    std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(block));
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        // A mapping's header has its first space before its first colon ("start-end rw-p ...
        // 00:00"); a field such as "Rss: 8 kB" has the colon first.
        if (line.find('-') != std::string::npos && line.find(':') > line.find(' '))
            inside = line.rfind(start, 0) == 0;
        else if (inside && line.rfind("Rss:", 0) == 0)
            return std::stol(line.substr(4));
    }
    // No mapping starts exactly at `block`. As -1 is neither 0 nor above it, the checks below then
    // fail.
    return -1;
}

} // namespace

TEST(SystemMemory, ABlankBlockReadsAsZerosAndTakesPagesOnlyWhereWritten)
{
    constexpr size_t kSize = 256 * 4096 + 100;
    const std::shared_ptr<void> block = KXSystemMapBlankBlock(kSize);
    ASSERT_TRUE(block);
    // Volatile makes each read and write really happen, which the resident counts depend on.
    auto* const bytes = static_cast<volatile uint8_t*>(block.get());
    unsigned sum = 0;
    for (size_t i = 0; i < kSize; ++i)
        sum += bytes[i];
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(residentKilobytes(block.get()), 0);
    bytes[3 * 4096 + 1] = 9;
    bytes[kSize - 1] = 7;
    const long written = residentKilobytes(block.get());
    EXPECT_GT(written, 0);
    // Two bytes in two different pages were written, so with pages of 4096 bytes at most 8 kB may
    // count.
    EXPECT_LE(written, 2 * long(sysconf(_SC_PAGESIZE)) / 1024);
    EXPECT_EQ(bytes[3 * 4096 + 1], 9);

    EXPECT_FALSE(KXSystemMapBlankBlock(0));
}

TEST(SystemMemory, MappingForWritingBacksTheBlockAndKeepsWhatItHolds)
{
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    constexpr size_t kPages = 8;
    void* const mapped = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const std::unique_ptr<void, std::function<void(void*)>> unmap(mapped,
                                                                  [&](void* block) { munmap(block, kPages * page); });
    auto* const memory = static_cast<uint8_t*>(mapped);
    const auto resident = [&] {
        std::vector<unsigned char> pages(kPages);
        EXPECT_EQ(mincore(mapped, kPages * page, pages.data()), 0);
        return std::vector<bool>(pages.begin(), pages.end());
    };
    for (size_t i = 0; i < page; ++i)
        memory[page + i] = uint8_t(i * 13 + 1);
    ASSERT_FALSE(resident()[2]);

    // From inside the second page to inside the sixth: every page that the block touches, and no other.
    KXSystemMapForWriting(memory + page + 100, 4 * page);
    // The block ends at 5 * page + 100, which is 100 bytes into the page with index 5. The
    // snapshot comes before the reads below, as reading a page can itself make it resident.
    const std::vector<bool> after = resident();
    for (size_t index = 1; index <= 5; ++index)
        EXPECT_TRUE(after[index]) << index;
    EXPECT_FALSE(after[0]);
    EXPECT_FALSE(after[7]);
    for (size_t i = 0; i < page; ++i)
        ASSERT_EQ(memory[page + i], uint8_t(i * 13 + 1)) << i;
    for (size_t i = 2 * page; i < kPages * page; ++i)
        ASSERT_EQ(memory[i], 0) << i;
}
