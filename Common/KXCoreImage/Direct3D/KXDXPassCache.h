#pragma once

#include "Common/KXCoreImage/GPU/KXGPURenderComputePassCache.h"

/// A Direct3D 12 context's render and compute passes.
class KXDXPassCache final : public KXGPURenderComputePassCache {
public:
    using KXGPURenderComputePassCache::KXGPURenderComputePassCache;
};
