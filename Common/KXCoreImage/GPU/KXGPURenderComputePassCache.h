#pragma once

#include "Common/KXCoreImage/GPU/KXGPUPassCache.h"

class KXGPUComputePass;
class KXGPURenderPass;

/// A context's render and compute passes, keyed by their pipeline, whose kind decides the kind of pass. Asking for a
/// pass of the other kind than the pipeline's fails. Safe on any thread.
class KXGPURenderComputePassCache : public KXGPUPassCache {
public:
    using KXGPUPassCache::KXGPUPassCache;

    int checkoutRenderPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPURenderPass>& pass);
    int checkoutComputePass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUComputePass>& pass);
    int checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass);
    int checkinComputePass(const std::shared_ptr<KXGPUComputePass>& pass);

protected:
    int createPass(uint64_t key, std::shared_ptr<KXGPUPass>& pass) override;

private:
    template <class Pass>
    int checkoutAs(KXGPUPipeline* pipeline, std::shared_ptr<Pass>& pass);
};
