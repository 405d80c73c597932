#include "Platform/System/KXSystemMemory.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <memory>

TEST(SystemMemory, MovedPagesBackTheirNewPlaceAndLeaveZerosBehind)
{
    constexpr size_t kBlock = kKXSystemPageBlockSize;
    const std::unique_ptr<uint8_t, decltype(&std::free)> memory(
        static_cast<uint8_t*>(std::aligned_alloc(kBlock, 3 * kBlock)), &std::free);
    ASSERT_TRUE(memory);
    uint8_t* const from = memory.get();
    uint8_t* const to = from + 2 * kBlock;
    for (size_t i = 0; i < kBlock; ++i)
        from[i] = uint8_t(i * 7 + i / 4096);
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
    EXPECT_EQ(to[7], uint8_t(7 * 7));
}
