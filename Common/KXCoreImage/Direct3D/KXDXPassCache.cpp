#include "Common/KXCoreImage/Direct3D/KXDXPassCache.h"

#include "Common/KXCoreImage/GPU/KXGPUComputePass.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/GPU/KXGPURenderPass.h"
#include "Platform/Core/KXErrors.h"

template <class Pass>
int KXDXPassCache::checkoutAs(KXGPUPipeline* pipeline, std::shared_ptr<Pass>& pass)
{
    pass.reset();
    std::shared_ptr<KXGPUPass> any;
    KX_TRY(checkoutPass(pipeline, any));
    pass = std::dynamic_pointer_cast<Pass>(any);
    if (!pass)
        checkinPass(any);
    KX_REQUIRE(pass, kKXErrBadData);
    return kKXNoError;
}

int KXDXPassCache::checkoutRenderPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPURenderPass>& pass)
{
    return checkoutAs(pipeline, pass);
}

int KXDXPassCache::checkoutComputePass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUComputePass>& pass)
{
    return checkoutAs(pipeline, pass);
}

int KXDXPassCache::checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass)
{
    return checkinPass(pass);
}

int KXDXPassCache::checkinComputePass(const std::shared_ptr<KXGPUComputePass>& pass)
{
    return checkinPass(pass);
}

int KXDXPassCache::createPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUPass>& pass)
{
    pass.reset();
    KX_REQUIRE(pipeline, kKXErrBadData);
    switch (pipeline->pipelineKind()) {
    case KXGPUPipelineKind::Graphics: {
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
    KX_REQUIRE(pass, kKXErrBadData);
    return kKXNoError;
}
