#pragma once

#include "Common/KXCoreImage/GPU/KXGPURenderComputePassCache.h"

/// A Vulkan context's render and compute passes.
class KXVKPassCache final : public KXGPURenderComputePassCache {
public:
    using KXGPURenderComputePassCache::KXGPURenderComputePassCache;
};
