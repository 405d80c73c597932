/*
 * Lends out native command buffers from fixed rings, built once by initialize. Each entry pairs
 * one pool with one buffer and an atomic flag, which alone marks it as claimed: acquire sets the
 * flag and release clears it. The handle carries the entry's index and queue role, from which
 * release finds the entry again.
 */
#include "Common/KXCoreImage/Vulkan/KXVKNativeCmdBufferMgr.h"

#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Platform/Core/KXErrors.h"

#include <atomic>

struct KXVKNativeCmdBufferMgr::Entry {
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer handle = VK_NULL_HANDLE;
    std::atomic<bool> inUse = false;
};

struct KXVKNativeCmdBufferMgr::EntryList {
    explicit EntryList(KXVKDevice* owner)
        : device(owner)
        , entries(owner->numberOfCmdBuffers())
    {
    }

    ~EntryList()
    {
        for (Entry& entry : entries)
            device->destroyCommandPool(entry.commandPool);
    }

    KXVKDevice* device;
    std::vector<Entry> entries;
    std::atomic<uint64_t> cursor = 0;
};

KXVKNativeCmdBufferMgr::KXVKNativeCmdBufferMgr() = default;

KXVKNativeCmdBufferMgr::~KXVKNativeCmdBufferMgr() = default;

int KXVKNativeCmdBufferMgr::initialize(KXVKDevice* device)
{
    KX_REQUIRE(device, kKXErrBadData);
    mDevice = device;
    mEntryLists = {};
    KX_TRY(createEntryList(KXGPUQueueRole::Graphics));
    if (device->supportsDedicatedComputeQueue())
        return KX_LOGGED(createEntryList(KXGPUQueueRole::Compute));
    // Both roles then share one ring and one cursor; a handle acquired for Compute keeps that role
    // and still leads back to the right entry.
    mEntryLists[size_t(KXGPUQueueRole::Compute)] = mEntryLists[size_t(KXGPUQueueRole::Graphics)];
    return kKXNoError;
}

int KXVKNativeCmdBufferMgr::createEntryList(KXGPUQueueRole role)
{
    auto list = std::make_shared<EntryList>(mDevice);
    for (Entry& entry : list->entries) {
        const VkCommandPoolCreateInfo poolInfo {
            .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
            .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
            .queueFamilyIndex = mDevice->nativeQueueFamilyIndex(role),
        };
        KX_VK_TRY(mDevice, vkCreateCommandPool(mDevice->nativeDevice(), &poolInfo, nullptr, &entry.commandPool));

        const VkCommandBufferAllocateInfo bufferInfo {
            .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
            .commandPool = entry.commandPool,
            .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
            .commandBufferCount = 1,
        };
        KX_VK_TRY(mDevice, vkAllocateCommandBuffers(mDevice->nativeDevice(), &bufferInfo, &entry.handle));
    }
    // Stored only once complete: after a failure above, the local pointer drops the list, whose
    // destructor destroys the pools.
    mEntryLists[size_t(role)] = std::move(list);
    return kKXNoError;
}

KXVKNativeCmdBufferMgr::EntryList* KXVKNativeCmdBufferMgr::entryList(KXGPUQueueRole role) const
{
    return size_t(role) < mEntryLists.size() ? mEntryLists[size_t(role)].get() : nullptr;
}

int KXVKNativeCmdBufferMgr::acquire(KXGPUQueueRole role, KXGPUNativeCmdBufferHdl& handle)
{
    EntryList* list = entryList(role);
    KX_REQUIRE(list && !list->entries.empty(), kKXErrBadData);

    // When every command buffer is out, this cycles until another thread checks one in.
    const size_t count = list->entries.size();
    size_t index = list->cursor % count;
    // The exchange returns the old flag, so false means this thread has just claimed the entry.
    // With 4 entries and the cursor at 5, the search starts at index 1; if that is taken, the
    // cursor moves to 6 and index 2 is tried.
    while (list->entries[index].inUse.exchange(true))
        index = (list->cursor.fetch_add(1) + 1) % count;

    handle = {list->entries[index].handle, int64_t(index), role};
    ++list->cursor;
    return kKXNoError;
}

int KXVKNativeCmdBufferMgr::release(const KXGPUNativeCmdBufferHdl& handle)
{
    EntryList* list = entryList(handle.queueRole);
    // The cast turns a negative index into a huge number, so one comparison rejects both ends.
    KX_REQUIRE(list && uint64_t(handle.index) < list->entries.size(), kKXErrBadData);
    Entry& entry = list->entries[handle.index];

    // After a failure the buffer comes back in the middle of its recording, and could not be begun again.
    const VkResult reset = vkResetCommandBuffer(entry.handle, 0);
    // Cleared after the reset, since another thread may claim the entry at once, but before the
    // result is checked, so that a failed reset does not keep the entry out of the ring.
    entry.inUse = false;
    KX_VK_TRY(mDevice, reset);
    return kKXNoError;
}
