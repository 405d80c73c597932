#pragma once

#include "Common/KXCoreImage/GPU/KXGPUNativeCmdBufferMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <array>
#include <memory>

class KXVKDevice;

/// A context's native command buffers: a ring of them for each queue role. Thread-safe.
///
/// Vulkan lets only one thread at a time record into the buffers of one pool, so each buffer has a pool of its own.
class KXVKNativeCmdBufferMgr final : public KXGPUNativeCmdBufferMgr {
public:
    KXVKNativeCmdBufferMgr();
    ~KXVKNativeCmdBufferMgr() override;

    int initialize(KXVKDevice* device);

    /// Hands out an empty command buffer. While all are out, waits for one to come back.
    int acquire(KXGPUQueueRole role, KXGPUNativeCmdBufferHdl& handle) override;

    /// Takes back a command buffer that the GPU has finished with, or was never given.
    int release(const KXGPUNativeCmdBufferHdl& handle) override;

private:
    struct Entry;
    struct EntryList;

    int createEntryList(KXGPUQueueRole role);
    EntryList* entryList(KXGPUQueueRole role) const;

    KXVKDevice* mDevice = nullptr;
    std::array<std::shared_ptr<EntryList>, 2> mEntryLists; ///< By role; one list twice without a compute queue.
};
