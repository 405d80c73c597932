#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"

/// A context's pool of native command buffers. Safe on any thread.
class KXGPUNativeCmdBufferMgr {
public:
    virtual ~KXGPUNativeCmdBufferMgr() = default;

    virtual int acquire(KXGPUQueueRole role, KXGPUNativeCmdBufferHdl& handle) = 0;
    virtual int release(const KXGPUNativeCmdBufferHdl& handle) = 0;
};
