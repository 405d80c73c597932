/*
 * Makes passes that suit a pipeline's kind and hands them out by concrete type, over a base cache
 * that deals in the common pass type. A checkout goes through the inherited checkoutPass and
 * narrows the result with a checked cast. Output pointers are cleared first, so a failed call
 * leaves null and not an earlier pass.
 */
#include "Common/KXCoreImage/Direct3D/KXDXPassCache.h"

#include "Common/KXCoreImage/GPU/KXGPUComputePass.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/GPU/KXGPURenderPass.h"
#include "Platform/Core/KXErrors.h"

int KXDXPassCache::createPass(uint64_t key, std::shared_ptr<KXGPUPass>& pass)
{
    pass.reset();
    // A key that yields no pipeline stops here, before its kind is read.
    const KXGPUPipeline* pipeline = pipelineOf(key);
    KX_REQUIRE(pipeline, kKXErrBadData);
    switch (pipeline->pipelineKind()) {
    case KXGPUPipelineKind::Graphics: {
        std::shared_ptr<KXGPURenderPass> renderPass;
        KX_TRY(context()->createRenderPass(renderPass));
        pass = std::move(renderPass);
        return kKXNoError;
    }
    case KXGPUPipelineKind::Compute: {
        std::shared_ptr<KXGPUComputePass> computePass;
        KX_TRY(context()->createComputePass(computePass));
        pass = std::move(computePass);
        return kKXNoError;
    }
    default: return KX_LOGGED(kKXErrBadData);
    }
}

int KXDXPassCache::checkoutRenderPass(uint64_t key, std::shared_ptr<KXGPURenderPass>& pass)
{
    pass.reset();
    std::shared_ptr<KXGPUPass> any;
    KX_TRY(checkoutPass(key, any));
    // The cast is the check of kind: when a compute pass comes back for the key, it gives null and
    // the call fails.
    pass = std::dynamic_pointer_cast<KXGPURenderPass>(any);
    KX_REQUIRE(pass, kKXErrBadData);
    return kKXNoError;
}

int KXDXPassCache::checkoutComputePass(uint64_t key, std::shared_ptr<KXGPUComputePass>& pass)
{
    pass.reset();
    std::shared_ptr<KXGPUPass> any;
    KX_TRY(checkoutPass(key, any));
    pass = std::dynamic_pointer_cast<KXGPUComputePass>(any);
    KX_REQUIRE(pass, kKXErrBadData);
    return kKXNoError;
}

int KXDXPassCache::checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass)
{
    return checkinPass(pass);
}

int KXDXPassCache::checkinComputePass(const std::shared_ptr<KXGPUComputePass>& pass)
{
    return checkinPass(pass);
}
