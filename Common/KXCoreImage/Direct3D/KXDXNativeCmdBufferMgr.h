#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUNativeCmdBufferMgr.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class KXDXDevice;

/// A context's command allocators and command lists: a fixed ring of pairs for each queue role, handed out round-robin
/// and reset when given back. Lock-free and safe on any thread.
class KXDXNativeCmdBufferMgr final : public KXGPUNativeCmdBufferMgr {
public:
    struct Entry {
        KXDXPtr<ID3D12CommandAllocator> allocator;
        KXDXPtr<ID3D12GraphicsCommandList> list;
        std::atomic<uint32_t> inUse = 0;
    };
    struct EntryList {
        std::vector<std::unique_ptr<Entry>> entries;
        std::atomic<uint64_t> cursor = 0;
    };

    int initialize(KXDXDevice* device);

    /// Hands out a command list that is open for recording. While every one of the role is out, waits for one.
    int checkout(KXGPUQueueRole role, KXGPUNativeCmdBufferHdl& handle);
    int acquire(KXGPUQueueRole role, KXGPUNativeCmdBufferHdl& handle) override { return checkout(role, handle); }

    /// Resets the list and its allocator, which the GPU must have finished with, and frees the entry.
    int checkin(const KXGPUNativeCmdBufferHdl& handle);
    int release(const KXGPUNativeCmdBufferHdl& handle) override { return checkin(handle); }

    /// The list of a role; null for a role without one.
    EntryList* entryList(KXGPUQueueRole role) const;

private:
    int createEntries(KXGPUQueueRole role, D3D12_COMMAND_LIST_TYPE type);

    std::array<std::shared_ptr<EntryList>, 2> mEntryLists; ///< Graphics, then compute.
    KXDXDevice* mDevice = nullptr;
};
