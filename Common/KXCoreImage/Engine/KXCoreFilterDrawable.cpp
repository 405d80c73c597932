/*
 * Presents a filter to the GPU render through the drawable interface. The calls are passed
 * straight to the filter, except that the output format is read from its image description and the
 * input textures are gathered from its input images. Nothing is cached, so each call sees the
 * filter's current state.
 */
#include "Common/KXCoreImage/Engine/KXCoreFilterDrawable.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

std::string KXCoreFilterDrawable::name() const
{
    return mFilter.name();
}

bool KXCoreFilterDrawable::useQPainter() const
{
    return mFilter.useQPainter();
}

void KXCoreFilterDrawable::drawQPainter(QPainter& painter, const QRect& bounds) const
{
    mFilter.drawQPainter(painter, bounds);
}

KXGPUFormat KXCoreFilterDrawable::outputPixelFormat() const
{
    return mFilter.outputImageDesc().pixelFormat();
}

int KXCoreFilterDrawable::bindGPU(QMatrix4x4& projection, KXGPUBlend& blend)
{
    return mFilter.bindGPU(projection, blend);
}

int KXCoreFilterDrawable::vertexData(_KXRectF rect, KXGPUVertexData* data) const
{
    return mFilter.vertexData(rect, data);
}

KXGPUSpirvCode* KXCoreFilterDrawable::vertexListingSpirV() const
{
    return mFilter.vertexListingSpirV();
}

KXGPUSpirvCode* KXCoreFilterDrawable::fragmentListingSpirV() const
{
    return mFilter.fragmentListingSpirV();
}

int KXCoreFilterDrawable::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    return mFilter.updateShaderVariables(variables);
}

std::vector<KXGPUTexture*> KXCoreFilterDrawable::inputTexturesForRender(KXGPUDeviceType engine) const
{
    // A slot is kept for each input. With a null second input of three, the result is first, null,
    // third, so later textures keep the index that setSamplerAttributesForIndex is asked about.
    // The pointers are borrowed from the images.
    std::vector<KXGPUTexture*> textures(mFilter.inputImageCountForRender(engine));
    for (uint32_t index = 0; index < textures.size(); ++index) {
        if (KXCoreImage* image = mFilter.inputImageAtIndexForRender(index, engine))
            textures[index] = image->rootTexture();
    }
    return textures;
}

int KXCoreFilterDrawable::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    return mFilter.setSamplerAttributesForIndex(index, sampler);
}
