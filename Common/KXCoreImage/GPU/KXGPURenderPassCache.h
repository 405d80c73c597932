/*
 * Narrows the general pass cache to render passes, with typed methods around the untyped ones of
 * the base.
 */
#pragma once

#include "Common/KXCoreImage/GPU/KXGPUPassCache.h"

class KXGPURenderPass;

/// A pass cache for graphics pipelines only.
class KXGPURenderPassCache : public KXGPUPassCache {
public:
    using KXGPUPassCache::KXGPUPassCache;

    int checkoutRenderPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPURenderPass>& pass);
    int checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass);
    int removeRenderPass(const std::shared_ptr<KXGPURenderPass>& pass);

protected:
    // Fails if the key leads to no pipeline or to a compute pipeline.
    int createPass(uint64_t key, std::shared_ptr<KXGPUPass>& pass) override;
};
