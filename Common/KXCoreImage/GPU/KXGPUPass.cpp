/*
 * Gathers the images and storage buffers for one use of a pass and lets them go again in
 * clearBindings. The pipeline and the shader variables, which are made in the constructor, outlast
 * that call.
 */
#include "Common/KXCoreImage/GPU/KXGPUPass.h"

#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUExplicitShaderVariables.h"
#include "Platform/Core/KXErrors.h"

KXGPUPass::KXGPUPass(KXGPUContext* context)
    : mContext(context)
    , mShaderVariables(context->createShaderVariables())
{
}

KXGPUPass::~KXGPUPass() = default;

int KXGPUPass::initialize(KXGPUPipeline* pipeline)
{
    mPipeline = pipeline;
    return kKXNoError;
}

void KXGPUPass::images(std::unordered_set<KXGPUImage*>& images) const
{
    // Asking for the images doesn't create a manager; without one the set stays as it is.
    if (mImageMgr)
        mImageMgr->images(images);
}

KXGPUImageMgr* KXGPUPass::imageMgr()
{
    if (!mImageMgr)
        mImageMgr = KXMakeShared<KXGPUImageMgr>(mContext->device());
    return mImageMgr.get();
}

void KXGPUPass::setImageMgr(KXGPUImageMgr* imageMgr)
{
    mImageMgr = KXRetain(imageMgr);
}

int KXGPUPass::addReadOnlyStorageBuffer(const std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    return addBuffer(buffer, KXGPUResourceBindingKind::ReadOnlyStorageBuffer);
}

int KXGPUPass::addStorageBuffer(const std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    return addBuffer(buffer, KXGPUResourceBindingKind::StorageBuffer);
}

int KXGPUPass::addBuffer(const std::shared_ptr<KXGPUBufferInfo>& buffer, KXGPUResourceBindingKind kind)
{
    // Checked before storing, so a refused buffer leaves the list unchanged. Entries keep the
    // order of the calls, and duplicates are not merged.
    KX_REQUIRE(buffer && buffer->nativeBuffer() && buffer->size() > 0, kKXErrBadData);
    mStorageBuffers.push_back({buffer, kind});
    return kKXNoError;
}

void KXGPUPass::clearBindings()
{
    // The next imageMgr call makes a fresh manager, so don't hold on to a pointer from an earlier
    // one.
    mImageMgr.reset();
    mStorageBuffers.clear();
}
