/*
 * Runs a 5 × 5 edge kernel whose sample spacing follows the scale factor, on the GPU through a
 * uniform and on the CPU as the pixel size.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSobel5x5.h"

#include "Platform/Effects/KXEffectsPrimitive.h"

const KXFilterDefinition KXCoreFilterSobel5x5::kDefinition {
    .className = "KXCoreFilterSobel5x5",
    .displayName = "Sobel 5x5",
    .name = "Sobel5x5",
    .title = "SOBEL 5x5",
    .fragment = KX_KERNEL(Sobel5x5_frag),
};

_KXRectF KXCoreFilterSobel5x5::roiForRect(int, _KXRectF rect) const
{
    // The kernel reaches two pixels to each side, and a negative inset grows the rectangle: (10,
    // 10, 4, 4) becomes (8, 8, 8, 8), then is cut to the input.
    return KXRectFIntersect(KXRectFInset(rect, -2, -2), inputExtent());
}

int KXCoreFilterSobel5x5::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    sampler->magFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    // With both directions clamped to the edge, this colour isn't sampled.
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

void KXCoreFilterSobel5x5::setUniforms(KXFilterUniforms& uniforms) const
{
    // The texture holds the part of the input that the tile needs, so a pixel's step follows from its size.
    const _KXPointF step = pixelStepForImageAtIndex(0);
    uniforms.set("uPixelStep", _KXVec2F {step.x * scaleFactor(), step.y * scaleFactor()});
}

int KXCoreFilterSobel5x5::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Missing input is an error here, as there is nothing to take a gradient of.
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsSobel5x5ForPixelSize(inputPixels(), destination, &integerRect, scaleFactor());
}
