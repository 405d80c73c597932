/*
 * Implements the parts of a render pass that need the full context and geometry types.
 */
#include "Common/KXCoreImage/GPU/KXGPURenderPass.h"

#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUGeometry.h"

// The geometry is made once here and serves the pass through all its resets.
KXGPURenderPass::KXGPURenderPass(KXGPUContext* context)
    : KXGPUPass(context)
    , mGeometry(context->createGeometry())
{
}

void KXGPURenderPass::reset()
{
    // The geometry and the blend are kept.
    clearBindings();
    mTargetImage.reset();
    mViewport = {};
}

void KXGPURenderPass::images(std::unordered_set<KXGPUImage*>& images) const
{
    // The base class adds its images first, and the target joins them if one is set. The set gets
    // plain pointers, which keep nothing alive.
    KXGPUPass::images(images);
    if (mTargetImage)
        images.insert(mTargetImage.get());
}

void KXGPURenderPass::setVertexData(std::shared_ptr<KXGPUVertexData> vertexData)
{
    mGeometry->setVertexData(std::move(vertexData));
}
