#pragma once

#include "Common/KXCoreImage/GPU/KXGPUPassCache.h"

#include <cstdint>

class KXGPUComputePass;
class KXGPURenderPass;

/// A Direct3D 12 context's render and compute passes. A pass's key is the address of the pipeline that it runs, whose
/// kind decides the kind of pass. Safe on any thread.
class KXDXPassCache final : public KXGPUPassCache {
public:
    using KXGPUPassCache::KXGPUPassCache;

    /// A free pass of the pipeline, or a new one; a pass of the other kind than the one asked for gives
    /// kKXErrBadData.
    int checkoutRenderPass(uint64_t key, std::shared_ptr<KXGPURenderPass>& pass);
    int checkoutComputePass(uint64_t key, std::shared_ptr<KXGPUComputePass>& pass);
    int checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass);
    int checkinComputePass(const std::shared_ptr<KXGPUComputePass>& pass);

protected:
    /// A render pass for a graphics pipeline, a compute pass for a compute one, from the context.
    int createPass(uint64_t key, std::shared_ptr<KXGPUPass>& pass) override;
};
