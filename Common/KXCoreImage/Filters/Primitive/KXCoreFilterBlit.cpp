/*
 * Copies pixels between two rectangles by one linear mapping, from sourceRect() to
 * destinationRect(), which resolve the unset parameters. The mapping methods, the region of
 * interest and the output extent all rest on this pair. isScaling() then picks the filtering for
 * both the GPU sampler and the CPU resampler, so an unscaled copy keeps its pixels unblended.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"

#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Effects/KXEffectsCopy.h"

namespace {

// Allowed deviation of the size ratio from 1: 1000 pixels drawn as 1000.5 still count as a plain
// copy, 1000 drawn as 1002 do not.
constexpr float kScaleTolerance = 0.001f;

/// Carries a point from one frame to another. Between frames of one size it is exact.
_KXPointF carry(_KXPointF point, _KXRectF from, _KXRectF to)
{
    // An empty frame has no ratio to scale by, so the point stays as it is and no division by zero
    // occurs.
    if (KXRectFEmpty(from))
        return point;
    return {(point.x - from.x) * (to.width / from.width) + to.x, (point.y - from.y) * (to.height / from.height) + to.y};
}

// The origin moves like a point while the size is only scaled. From (0, 0, 100, 100) to (10, 20,
// 50, 50), the rectangle (40, 60, 20, 20) becomes (30, 50, 10, 10).
_KXRectF carry(_KXRectF rect, _KXRectF from, _KXRectF to)
{
    if (KXRectFEmpty(from))
        return rect;
    const _KXPointF origin = carry(rect.origin(), from, to);
    return {origin.x, origin.y, rect.width * (to.width / from.width), rect.height * (to.height / from.height)};
}

} // namespace

const KXFilterDefinition KXCoreFilterBlit::kDefinition {
    .className = "KXCoreFilterBlit",
    .displayName = "Blit",
    .title = "BLIT",
    .params = {
        hiddenParam(kKXBlitSrcR, kKXRectFInfinite),
        hiddenParam(kKXBlitDstR, _KXRectF {}),
        hiddenParam(kKXBlitBorderColor, _KXVec4F {}, "uBorderColor"),
        hiddenParam(kKXBlitClearBackground, false),
    },
};

KXCoreFilterBlit::KXCoreFilterBlit()
{
    setSamplerMagFilter(KXGPUSamplerDesc::Filter::Nearest);
    setSamplerMinFilter(KXGPUSamplerDesc::Filter::Nearest);
}

void KXCoreFilterBlit::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterBlit* source = copyBase(from))
        mSampler2DRect = source->mSampler2DRect;
}

std::string KXCoreFilterBlit::name() const
{
    return mSampler2DRect ? "BlitSampler2DRect" : "Blit";
}

_KXRectF KXCoreFilterBlit::sourceRect() const
{
    const _KXRectF rect = srcR();
    return KXRectFIsInfinite(rect) ? inputExtent() : rect;
}

// With both rectangles unset this is the input's extent, and the mapping changes nothing.
_KXRectF KXCoreFilterBlit::destinationRect() const
{
    const _KXRectF rect = dstR();
    return KXRectFEmpty(rect) ? KXRectFIntersect(sourceRect(), inputExtent()) : rect;
}

// One stretched axis is enough to count as scaling.
bool KXCoreFilterBlit::isScaling() const
{
    const _KXRectF source = sourceRect();
    const _KXRectF destination = destinationRect();
    return !KXFloatsEqual(destination.width / source.width, 1, kScaleTolerance)
        || !KXFloatsEqual(destination.height / source.height, 1, kScaleTolerance);
}

_KXRectF KXCoreFilterBlit::inputRectForOutput(int index, _KXRectF rect) const
{
    // Clips to the parameter and not to sourceRect(): an infinite source clips nothing, so the
    // result may reach beyond the input, where the border colour applies.
    return KXRectFIntersect(mapRectBackward(index, KXRectFToKXRectFISQ(rect)), srcR());
}

_KXRectF KXCoreFilterBlit::roiForRect(int index, _KXRectF rect) const
{
    // Interpolation reads up to a pixel beyond the mapped rectangle.
    const float margin = isScaling() && !KXRectFEmpty(rect) ? 1 : 0;
    // An empty rectangle gets no margin, since growing it would request pixels that nobody needs.
    // When 200 pixels shrink to 100 from a common origin, (10, 10, 20, 20) maps to (20, 20, 40,
    // 40) and grows to (19, 19, 42, 42).
    return KXRectFIntersect(KXRectFOutset(mapRectBackward(index, rect), margin), srcR());
}

_KXPointF KXCoreFilterBlit::mapPointForward(int, _KXPointF point) const
{
    return carry(point, sourceRect(), destinationRect());
}

_KXPointF KXCoreFilterBlit::mapPointBackward(int, _KXPointF point) const
{
    return carry(point, destinationRect(), sourceRect());
}

_KXRectF KXCoreFilterBlit::mapRectForward(int, _KXRectF rect) const
{
    return carry(rect, sourceRect(), destinationRect());
}

_KXRectF KXCoreFilterBlit::mapRectBackward(int, _KXRectF rect) const
{
    return carry(rect, destinationRect(), sourceRect());
}

const KXKernel* KXCoreFilterBlit::fragmentKernel() const
{
    return mSampler2DRect ? KX_KERNEL(BlitRectangle_frag) : KX_KERNEL(Blit_frag);
}

int KXCoreFilterBlit::bindGPU(QMatrix4x4& projection, KXGPUBlend& blend)
{
    // The base's binding is used only when clearing is asked for. Otherwise just the matrix is
    // set, and the caller's blend stays untouched.
    if (shouldClearBackground())
        return KXCoreFilter::bindGPU(projection, blend);
    setMVPMatrix(projection);
    return kKXNoError;
}

void KXCoreFilterBlit::setUniforms(KXFilterUniforms& uniforms) const
{
    if (mSampler2DRect && inputImage())
        uniforms.set("uInvPixelStep", inputImage()->textureExtent().size());
}

int KXCoreFilterBlit::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    using Filter = KXGPUSamplerDesc::Filter;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToBorder;
    sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToBorder;
    // The filter's own border colour is not set here; it is a parameter with the uniform name
    // uBorderColor.
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    sampler->magFilter = isScaling() ? Filter::Linear : Filter::Nearest;
    sampler->minFilter = sampler->magFilter;

    const KXGPUTexture* texture = inputImage() ? inputImage()->rootTexture() : nullptr;
    // Mipmaps matter only for shrinking, so the magnifying filter stays linear. This must follow
    // the line that copies magFilter, which would overwrite it.
    if (isScaling() && texture && texture->mipmap())
        sampler->minFilter = Filter::LinearMipmapLinear;
    return kKXNoError;
}

int KXCoreFilterBlit::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    __KXImage* source = inputPixels();
    KX_REQUIRE(source, kKXErrNoObject);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // Interpolation follows isScaling() as the sampler does, which keeps CPU and GPU results
    // alike.
    return KX_LOGGED(KXEffectsResample(source, inputRectForOutput(0, rect), destination, &integerRect,
                                       {.interpolate = isScaling(), .outside = borderColor()}, progress));
}
