/*
 * Lends out render and compute passes from one shared cache and checks that the pass has the type
 * the caller wants. Both typed checkouts run through one template, which fetches the pass by its
 * pipeline's key and casts it down. New passes get their type from the pipeline that the key leads
 * back to, so the caller's choice of method has no say in what is made.
 */
#include "Common/KXCoreImage/GPU/KXGPURenderComputePassCache.h"

#include "Common/KXCoreImage/GPU/KXGPUComputePass.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/GPU/KXGPURenderPass.h"
#include "Platform/Core/KXErrors.h"

template <class Pass>
int KXGPURenderComputePassCache::checkoutAs(KXGPUPipeline* pipeline, std::shared_ptr<Pass>& pass)
{
    pass.reset();
    std::shared_ptr<KXGPUPass> any;
    KX_TRY(checkoutPass(passKey(pipeline), any));
    pass = std::dynamic_pointer_cast<Pass>(any);
    // A compute pipeline given to checkoutRenderPass ends up here with a null cast. The pass is
    // handed back before the error is returned, or it would stay checked out with nobody holding
    // it.
    if (!pass)
        checkinPass(any);
    KX_REQUIRE(pass, kKXErrBadData);
    return kKXNoError;
}

int KXGPURenderComputePassCache::checkoutRenderPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPURenderPass>& pass)
{
    return checkoutAs(pipeline, pass);
}

int KXGPURenderComputePassCache::checkoutComputePass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUComputePass>& pass)
{
    return checkoutAs(pipeline, pass);
}

int KXGPURenderComputePassCache::checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass)
{
    return checkinPass(pass);
}

int KXGPURenderComputePassCache::checkinComputePass(const std::shared_ptr<KXGPUComputePass>& pass)
{
    return checkinPass(pass);
}

int KXGPURenderComputePassCache::createPass(uint64_t key, std::shared_ptr<KXGPUPass>& pass)
{
    pass.reset();
    const KXGPUPipeline* pipeline = pipelineOf(key);
    KX_REQUIRE(pipeline, kKXErrBadData);
    switch (pipeline->pipelineKind()) {
    case KXGPUPipelineKind::Graphics: {
        // The context fills a pointer of the derived type, and a reference to a shared_ptr of the
        // base type can't bind to that, hence the local.
        std::shared_ptr<KXGPURenderPass> renderPass;
        KX_TRY(context()->createRenderPass(renderPass));
        pass = std::move(renderPass);
        break;
    }
    case KXGPUPipelineKind::Compute: {
        std::shared_ptr<KXGPUComputePass> computePass;
        KX_TRY(context()->createComputePass(computePass));
        pass = std::move(computePass);
        break;
    }
    default: return KX_LOGGED(kKXErrBadData);
    }
    // Catches a context that reports success but leaves the pointer null.
    KX_REQUIRE(pass, kKXErrBadData);
    return kKXNoError;
}
