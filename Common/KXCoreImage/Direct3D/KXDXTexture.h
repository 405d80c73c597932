#pragma once

#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"

#include "Common/KXQtCore/KXGPUQueue.h"

/// A texture of the Direct3D 12 back end. All that is particular to Direct3D lies in its `KXDXImage`.
class KXDXTexture final : public KXGPUTexture {};

/// The memory manager of a Direct3D 12 device, which needs nothing beyond the shared class.
class KXDXMemoryMgr final : public KXGPUMemoryMgr {
public:
    using KXGPUMemoryMgr::KXGPUMemoryMgr;
};

/// A job queue of a Direct3D 12 device; its thread carries the queue's name.
class KXDXQueue final : public KXGPUQueue {
public:
    KXDXQueue()
        : KXGPUQueue(QStringLiteral("KXDXQueue"))
    {
    }
};
