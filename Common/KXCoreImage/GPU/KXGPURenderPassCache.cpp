/*
 * Lends out render passes by pipeline and makes new ones for graphics pipelines. Checkout turns
 * the pipeline into a key, takes a pass from the base cache and casts it to the render type.
 * Check-in and removal pass straight on to the base, which does the bookkeeping.
 */
#include "Common/KXCoreImage/GPU/KXGPURenderPassCache.h"

#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/GPU/KXGPURenderPass.h"
#include "Platform/Core/KXErrors.h"

int KXGPURenderPassCache::checkoutRenderPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPURenderPass>& pass)
{
    // Cleared first, so a failed checkout leaves the caller with null and not with an earlier
    // pass.
    pass.reset();
    std::shared_ptr<KXGPUPass> checkedOut;
    KX_TRY(checkoutPass(passKey(pipeline), checkedOut));
    pass = std::dynamic_pointer_cast<KXGPURenderPass>(checkedOut);
    KX_REQUIRE(pass, kKXErrBadData);
    return kKXNoError;
}

int KXGPURenderPassCache::checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass)
{
    return checkinPass(pass);
}

int KXGPURenderPassCache::removeRenderPass(const std::shared_ptr<KXGPURenderPass>& pass)
{
    return removePass(pass);
}

int KXGPURenderPassCache::createPass(uint64_t key, std::shared_ptr<KXGPUPass>& pass)
{
    const KXGPUPipeline* pipeline = pipelineOf(key);
    // A compute pipeline is turned down here, before the context makes anything.
    KX_REQUIRE(pipeline && pipeline->pipelineKind() == KXGPUPipelineKind::Graphics, kKXErrBadData);
    std::shared_ptr<KXGPURenderPass> renderPass;
    KX_TRY(context()->createRenderPass(renderPass));
    pass = std::move(renderPass);
    return kKXNoError;
}
