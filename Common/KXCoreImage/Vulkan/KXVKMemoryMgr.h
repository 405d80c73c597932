#pragma once

#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"

/// The memory manager of a Vulkan device, which needs nothing beyond the shared class.
class KXVKMemoryMgr final : public KXGPUMemoryMgr {
public:
    using KXGPUMemoryMgr::KXGPUMemoryMgr;
};
