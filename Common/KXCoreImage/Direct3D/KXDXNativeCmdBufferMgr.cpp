/*
 * Builds a ring of allocator and list pairs for graphics and another for compute, then lends the
 * pairs out by index. A handle carries the index and role from checkout to checkin, which finds
 * the entry by them, while the ring keeps ownership. An entry's inUse flag decides who holds it;
 * the cursor just suggests where to look first. Initialization replaces the rings without
 * synchronization, so it must end before other threads check out.
 */
#include "Common/KXCoreImage/Direct3D/KXDXNativeCmdBufferMgr.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Platform/Core/KXErrors.h"

#include <thread>

int KXDXNativeCmdBufferMgr::initialize(KXDXDevice* device)
{
    KX_REQUIRE(device && device->nativeDevice(), kKXErrBadData);
    mDevice = device;
    mEntryLists = {};
    KX_TRY(createEntries(KXGPUQueueRole::Graphics, D3D12_COMMAND_LIST_TYPE_DIRECT));
    KX_TRY(createEntries(KXGPUQueueRole::Compute, D3D12_COMMAND_LIST_TYPE_COMPUTE));
    return kKXNoError;
}

int KXDXNativeCmdBufferMgr::createEntries(KXGPUQueueRole role, D3D12_COMMAND_LIST_TYPE type)
{
    const auto index = size_t(role);
    KX_REQUIRE(index < mEntryLists.size(), kKXErrBadData);
    auto list = std::make_shared<EntryList>();
    list->entries.reserve(KXGPUDevice::numberOfCmdBuffers());
    mEntryLists[index] = list;

    ID3D12Device* device = mDevice->nativeDevice();
    for (uint32_t i = 0; i < KXGPUDevice::numberOfCmdBuffers(); ++i) {
        // Held by pointer because the atomic flag makes an entry immovable, and a growing vector
        // moves its elements.
        auto entry = std::make_unique<Entry>();
        auto [allocatorIID, allocatorOut] = KXDXOut(entry->allocator);
        if (const HRESULT result = device->CreateCommandAllocator(type, allocatorIID, allocatorOut); FAILED(result))
            return KX_LOGGED(mDevice->failed(result, __FILE_NAME__, __LINE__));
        auto [listIID, listOut] = KXDXOut(entry->list);
        if (const HRESULT result = device->CreateCommandList(0, type, entry->allocator, nullptr, listIID, listOut);
            FAILED(result))
            return KX_LOGGED(mDevice->failed(result, __FILE_NAME__, __LINE__));
        list->entries.push_back(std::move(entry));
    }
    return kKXNoError;
}

KXDXNativeCmdBufferMgr::EntryList* KXDXNativeCmdBufferMgr::entryList(KXGPUQueueRole role) const
{
    const auto index = size_t(role);
    return index < mEntryLists.size() ? mEntryLists[index].get() : nullptr;
}

int KXDXNativeCmdBufferMgr::checkout(KXGPUQueueRole role, KXGPUNativeCmdBufferHdl& handle)
{
    EntryList* list = entryList(role);
    KX_REQUIRE(list && !list->entries.empty(), kKXErrBadData);
    const uint64_t count = list->entries.size();
    uint64_t i = list->cursor.load() % count;
    // The exchange tests and claims in one step, so two threads can't take the same entry. With
    // four entries and the cursor at 6, the search starts at 2; if that is taken, the cursor
    // becomes 7 and entry 3 is tried.
    while (list->entries[i]->inUse.exchange(1) == 1) {
        i = (list->cursor.fetch_add(1) + 1) % count;
        if (i == 0)
            std::this_thread::yield();
    }
    handle.cmdBuffer = list->entries[i]->list.get();
    handle.index = int64_t(i);
    handle.queueRole = role;
    ++list->cursor;
    return kKXNoError;
}

int KXDXNativeCmdBufferMgr::checkin(const KXGPUNativeCmdBufferHdl& handle)
{
    EntryList* list = entryList(handle.queueRole);
    KX_REQUIRE(list && handle.index >= 0 && uint64_t(handle.index) < list->entries.size(), kKXErrBadData);
    Entry& entry = *list->entries[size_t(handle.index)];
    // The allocator goes first, since the list's reset opens it for recording into that allocator.
    // The caller must have closed the list by now.
    HRESULT result = entry.allocator->Reset();
    if (SUCCEEDED(result))
        result = entry.list->Reset(entry.allocator, nullptr);
    // Freed after the resets, so that no thread claims a pair still being reset.
    entry.inUse.store(0);
    if (FAILED(result))
        return mDevice ? mDevice->failed(result, __FILE_NAME__, __LINE__) : KX_LOGGED(int(result));
    return kKXNoError;
}
