/*
 * Tests the allocator of ranges under random use, and the GPU memory allocator on top of an
 * imitation graphics card. The fixture hands the allocator Card's look-up function, so its Vulkan
 * calls land in plain C++ functions that keep memory and buffers in static maps. Tests read those
 * maps to see what the allocator really asked of the driver. The maps outlive each test, so
 * TearDown destroys the buffers, then the allocator, and checks that nothing is left for the next
 * test to trip over.
 */
#include "Platform/GPUMemory/KXGPUAllocator.h"
#include "Platform/GPUMemory/KXRangeAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string_view>
#include <vector>

namespace {

constexpr VkDeviceSize kMiB = 1 << 20;
// Type 0 lies on heap 0 and type 1 on heap 1, so these numbers serve as indices into kHeapSizes
// and the budgets too.
constexpr uint32_t kCardType = 0;
constexpr uint32_t kHostType = 1;

/// A graphics card, which a software device can't stand in for: a small heap of its own that runs out, and the host's.
struct Card {
    static constexpr VkDeviceSize kHeapSizes[] = {64 * kMiB, 128 * kMiB};

    struct Memory {
        uint32_t type;
        VkDeviceSize size;
        // Empty while the memory is not mapped, which is how mapping twice is noticed.
        std::vector<char> mapping;
    };
    // Static because Vulkan's functions are plain pointers with no room for an object of ours.
    static inline std::map<VkDeviceMemory, Memory> memories;
    static inline std::map<VkBuffer, VkDeviceSize> buffers;
    // Raised before use, so handles start at 1 and are never the null handle; memory and buffers
    // draw on the same numbers.
    static inline uintptr_t lastHandle = 0;

    static void properties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties* memory)
    {
        *memory = {2,
                   {{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0},
                    {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1}},
                   2,
                   {{kHeapSizes[0]}, {kHeapSizes[1]}}};
    }

    static VkResult allocate(VkDevice, const VkMemoryAllocateInfo* info, const void*, VkDeviceMemory* handle)
    {
        // Adds the request to all live memory of its type: with 40 MiB held on the card, another
        // 30 MiB would make 70 and fail against its 64.
        VkDeviceSize total = info->allocationSize;
        for (const auto& [other, memory] : memories)
            total += memory.type == info->memoryTypeIndex ? memory.size : 0;
        if (total > kHeapSizes[info->memoryTypeIndex])
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        *handle = reinterpret_cast<VkDeviceMemory>(++lastHandle);
        memories[*handle] = {info->memoryTypeIndex, info->allocationSize};
        return VK_SUCCESS;
    }

    static VkResult map(VkDevice, VkDeviceMemory handle, VkDeviceSize, VkDeviceSize, VkFlags, void** address)
    {
        Memory& memory = memories.at(handle);
        // Vulkan forbids mapping memory that is already mapped, so the allocator has to share one
        // mapping between the buffers of a block.
        EXPECT_TRUE(memory.mapping.empty()) << "mapped twice";
        // The whole allocation is mapped, whatever offset and size were asked for.
        memory.mapping.resize(memory.size);
        *address = memory.mapping.data();
        return VK_SUCCESS;
    }

    static VkResult createBuffer(VkDevice, const VkBufferCreateInfo* info, const void*, VkBuffer* handle)
    {
        *handle = reinterpret_cast<VkBuffer>(++lastHandle);
        buffers[*handle] = info->size;
        return VK_SUCCESS;
    }

    // Asks for an alignment of 256 and allows both memory types (bits 0 and 1), so the choice of
    // type is left to the allocator.
    static void requirements(VkDevice, VkBuffer handle, VkMemoryRequirements* needs)
    {
        *needs = {buffers.at(handle), 256, 3};
    }
    static void deviceProperties(VkPhysicalDevice, VkPhysicalDeviceProperties* properties)
    {
        *properties = {.deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU};
    }
    static void free(VkDevice, VkDeviceMemory handle, const void*) { memories.erase(handle); }
    // Clearing makes the mapping empty again, so that the memory may be mapped anew.
    static void unmap(VkDevice, VkDeviceMemory handle) { memories.at(handle).mapping.clear(); }
    static void destroyBuffer(VkDevice, VkBuffer handle, const void*) { buffers.erase(handle); }
    static VkResult bind(VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize) { return VK_SUCCESS; }

    // A template so that the one body serves for both the instance's and the device's look-up
    // function.
    template <class Owner>
    static PFN_vkVoidFunction find(Owner, const char* name)
    {
        const auto erased = [](auto* function) { return reinterpret_cast<PFN_vkVoidFunction>(function); };
        const std::map<std::string_view, PFN_vkVoidFunction> functions = {
            {"vkGetPhysicalDeviceMemoryProperties", erased(properties)},
            {"vkGetPhysicalDeviceProperties", erased(deviceProperties)},
            {"vkAllocateMemory", erased(allocate)},
            {"vkFreeMemory", erased(free)},
            {"vkMapMemory", erased(map)},
            {"vkUnmapMemory", erased(unmap)},
            {"vkCreateBuffer", erased(createBuffer)},
            {"vkDestroyBuffer", erased(destroyBuffer)},
            {"vkGetBufferMemoryRequirements", erased(requirements)},
            {"vkBindBufferMemory", erased(bind)},
        };
        // An unlisted function resolves to abort, so a call to it ends the test run at once
        // instead of jumping to a null pointer.
        return functions.contains(name) ? functions.at(name) : erased(std::abort);
    }
};

class Allocator : public testing::Test {
protected:
    struct Buffer {
        VkResult result;
        VkBuffer handle;
        VmaAllocation allocation;
        VmaAllocationInfo info;
    };

    void SetUp() override
    {
        const VmaAllocatorCreateInfo info {.functions = {Card::find<VkInstance>, Card::find<VkDevice>}};
        ASSERT_EQ(vmaCreateAllocator(&info, &mAllocator), VK_SUCCESS);
    }

    void TearDown() override
    {
        // Buffers go before the allocator that owns their memory; what remains in between are its
        // spare blocks.
        for (const Buffer& buffer : mBuffers)
            vmaDestroyBuffer(mAllocator, buffer.handle, buffer.allocation);
        EXPECT_LE(Card::memories.size(), 2u) << "only one spare block of each type stays";
        vmaDestroyAllocator(mAllocator);
        EXPECT_TRUE(Card::memories.empty());
        EXPECT_TRUE(Card::buffers.empty());
    }

    Buffer create(VkDeviceSize size, uint32_t flags = 0)
    {
        const VkBufferCreateInfo description {.size = size};
        const VmaAllocationCreateInfo request {.flags = flags};
        Buffer buffer {};
        buffer.result
            = vmaCreateBuffer(mAllocator, &description, &request, &buffer.handle, &buffer.allocation, &buffer.info);
        // Only buffers that were made are remembered, so a test may let a creation fail and leave
        // all cleaning up to TearDown.
        if (buffer.result == VK_SUCCESS)
            mBuffers.push_back(buffer);
        return buffer;
    }

    VmaAllocator mAllocator = nullptr;
    std::vector<Buffer> mBuffers;
};

} // namespace

TEST(RangeAllocator, RandomUseNeverOverlapsAndMergesBackIntoOneRange)
{
    constexpr uint64_t kCapacity = 4096;
    KXRangeAllocator ranges(kCapacity);
    // One flag for each unit of the range, an independent record to hold the allocator's answers
    // against.
    std::vector<bool> taken(kCapacity);
    std::vector<std::pair<uint64_t, uint64_t>> live;
    std::mt19937 random(1);
    for (int step = 0; step < 5000; ++step) {
        const uint64_t size = 1 + random() % 200;
        // The remainder is taken before the shift, so alignments are the powers of two from 1 to
        // 64.
        const uint64_t alignment = 1u << random() % 7;
        if (const auto offset = ranges.allocate(size, alignment)) {
            ASSERT_EQ(*offset % alignment, 0u);
            ASSERT_LE(*offset + size, kCapacity);
            ASSERT_EQ(std::count(taken.begin() + *offset, taken.begin() + *offset + size, true), 0);
            std::fill_n(taken.begin() + *offset, size, true);
            live.emplace_back(*offset, size);
        } else {
            // An empty range of 4096 has room for any size up to 200, so a refusal means that
            // something is live and the remainder is not taken by zero.
            const auto victim = live.begin() + random() % live.size();
            ranges.free(victim->first, victim->second);
            std::fill_n(taken.begin() + victim->first, victim->second, false);
            live.erase(victim);
        }
    }
    for (const auto& [offset, size] : live)
        ranges.free(offset, size);
    EXPECT_TRUE(ranges.isUnused());
    // The whole capacity fits at 0 only if the freed pieces have merged into one.
    EXPECT_EQ(ranges.allocate(kCapacity, 1), 0u);
}

TEST_F(Allocator, SmallBuffersShareABlockAndAreMappedSideBySide)
{
    const Buffer first = create(1000, VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT);
    const Buffer second = create(1000, VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT);
    // The card's own memory is not visible to the host, so the flag leads to the other type.
    EXPECT_EQ(first.info.memoryType, kHostType);
    EXPECT_EQ(Card::memories.size(), 1u);

    void* addresses[2] = {};
    ASSERT_EQ(vmaMapMemory(mAllocator, first.allocation, &addresses[0]), VK_SUCCESS);
    ASSERT_EQ(vmaMapMemory(mAllocator, second.allocation, &addresses[1]), VK_SUCCESS);
    // Each 1000 bytes are rounded up to the next multiple of 256, which is 1024.
    EXPECT_EQ(static_cast<char*>(addresses[1]) - static_cast<char*>(addresses[0]), 1024);
    vmaUnmapMemory(mAllocator, first.allocation);
    // The second buffer still needs the shared mapping, so the first unmapping must not end it.
    EXPECT_FALSE(Card::memories.begin()->second.mapping.empty());
    vmaUnmapMemory(mAllocator, second.allocation);
    EXPECT_TRUE(Card::memories.begin()->second.mapping.empty());

    // Made without the flag, this buffer lies where the host can't map it.
    EXPECT_EQ(vmaMapMemory(mAllocator, create(1000).allocation, &addresses[0]), VK_ERROR_MEMORY_MAP_FAILED);
}

TEST_F(Allocator, FillsTheCardThenSpillsToTheHostThenFails)
{
    // The steps depend on their order: 62 and 1 MiB leave one of the card's 64, so 100 MiB goes to
    // the host, and a second 100 exceeds the host's 128 as well.
    EXPECT_EQ(create(62 * kMiB).info.memoryType, kCardType);
    EXPECT_EQ(create(kMiB).info.memoryType, kCardType) << "no whole block is left, but there is room";
    EXPECT_EQ(create(100 * kMiB).info.memoryType, kHostType);
    EXPECT_EQ(create(100 * kMiB).result, VK_ERROR_OUT_OF_DEVICE_MEMORY);

    VmaBudget budgets[2];
    vmaGetHeapBudgets(mAllocator, budgets);
    // Usage counts what buffers take, not the size of the blocks around them.
    EXPECT_EQ(budgets[0].usage, 63 * kMiB);
    EXPECT_EQ(budgets[1].usage, 100 * kMiB);
    EXPECT_LT(budgets[0].budget, Card::kHeapSizes[0]);
}

TEST_F(Allocator, RefusesWhatWouldPassTheLimit)
{
    vmaSetAllocationLimit(mAllocator, 3000);
    EXPECT_EQ(create(2000).result, VK_SUCCESS);
    // A further 2000 would make 4000 in all, above the limit of 3000, though the heaps have plenty
    // of room.
    EXPECT_EQ(create(2000).result, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    // VK_WHOLE_SIZE lifts the limit, and the same request then succeeds beside the first buffer.
    vmaSetAllocationLimit(mAllocator, VK_WHOLE_SIZE);
    EXPECT_EQ(create(2000).result, VK_SUCCESS);
}
