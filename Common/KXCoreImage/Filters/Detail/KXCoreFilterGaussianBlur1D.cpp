/*
 * Blurs along one axis, so that two of these filters in a row, one for each direction, make a full
 * Gaussian blur. The radius is used as the Gaussian's deviation, and the whole number of pixels
 * derived from it sets how far the kernel reads, how much the output grows and which part of the
 * input is needed. The grey flag chooses another kernel and is also passed to the CPU version.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur1D.h"

#include "Platform/Effects/KXEffectsBlur.h"

const KXFilterDefinition KXCoreFilterGaussianBlur1D::kDefinition {
    .className = "KXCoreFilterGaussianBlur1D",
    .displayName = "Gaussian Blur 1D",
    .title = "GAUSSIAN BLUR 1D",
    .params = {
        floatParam(kKXGaussianBlur1DRadius, "Radius", {.initial = 0, .identity = 0, .min = 0, .max = 100}),
        typedParam<int>(kKXGaussianBlur1DDirection, "Direction", "KXCoreFilterGaussianBlur1D::BlurDirection",
                        {.initial = 0, .min = 0, .max = 1}),
    },
    .fragment = KX_KERNEL(GaussianBlur1D_frag),
};

KXCoreFilterGaussianBlur1D::KXCoreFilterGaussianBlur1D(bool gray)
    : mGray(gray)
{
    setNameUTF8(gray ? "GaussianBlurGray1D" : "GaussianBlur1D");
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterGaussianBlur1D::makeCopy() const
{
    // `mGray` is no parameter, so the duplicate must be built with it.
    KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<KXCoreFilterGaussianBlur1D>(mGray);
    duplicate->copy(this);
    return duplicate;
}

// The extent, the region and the kernel all take their reach from here; if they differed, the blur
// would be cut short or read pixels that were never asked for.
int KXCoreFilterGaussianBlur1D::pixelRadius() const
{
    return KXEffectsGaussianReach(radius());
}

std::string KXCoreFilterGaussianBlur1D::description() const
{
    return describe(KXUtilsFormat("radius:%.2f, pixelRadius:%d, direction:%s, sigma:%.2f", radius(), pixelRadius(),
                                  blurDirection() == kHorizontal ? "horiz" : "vert", 2.5));
}

_KXRectF KXCoreFilterGaussianBlur1D::outputExtent() const
{
    const float reach = float(pixelRadius());
    const bool across = blurDirection() == kHorizontal;
    // The output grows only along the blur. With a reach of 10, an input of 100 by 80 becomes 120
    // by 80 across, and a second pass down makes it 120 by 100.
    return KXRectFInset(inputExtent(0), across ? -reach : 0, across ? 0 : -reach);
}

_KXRectF KXCoreFilterGaussianBlur1D::roiForRect(int, _KXRectF rect) const
{
    const float reach = float(pixelRadius());
    const bool across = blurDirection() == kHorizontal;
    // The rect is grown first and then cut, so nothing is asked for outside the input; the
    // sampler's address mode supplies what lies beyond.
    return KXRectFIntersect(KXRectFInset(rect, across ? -reach : 0, across ? 0 : -reach), inputExtent(0));
}

// Takes the place of the definition's single kernel, so that one class serves both colour and
// grey.
const KXKernel* KXCoreFilterGaussianBlur1D::fragmentKernel() const
{
    return mGray ? KX_KERNEL(GaussianBlurGray1D_frag) : KX_KERNEL(GaussianBlur1D_frag);
}

void KXCoreFilterGaussianBlur1D::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXCoreImage* input = inputImage();
    const _KXRectF texture = input ? input->textureExtent() : _KXRectF {0, 0, 1, 1};
    // The step is 0 on the other axis, which keeps the kernel on one row or column.
    uniforms.set("uPixelStep", blurDirection() == kHorizontal ? _KXVec2F {float(1.0 / double(texture.width)), 0}
                                                              : _KXVec2F {0, float(1.0 / double(texture.height))});
    uniforms.set("uPixelRadius", pixelRadius());
    const float sigma = radius();
    // The factor of the squared distance in the Gaussian, -1 / (2 sigma²): a deviation of 2 gives
    // -0.125, so a texel 2 pixels away weighs exp(-0.5), about 0.61 of the centre. The radius must
    // be above 0, as it is when `KXCoreFilterGaussianBlur` runs the passes.
    uniforms.set("uExponent", float(-0.5 / double(sigma * sigma)));
}

int KXCoreFilterGaussianBlur1D::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    // Each pass blurs its own way, so that a pass reads beyond the ends of its input as its kernel does.
    const bool toBorder = samplerAddressMode() == KXGPUSamplerDesc::AddressMode::ClampToBorder;
    // The direction is passed as a flag that is true for the vertical pass.
    return KX_LOGGED(KXEffectsGaussianBlurPass(inputPixels(), destination, &area, radius(),
                                               blurDirection() != kHorizontal, mGray, toBorder, samplerBorderColor()));
}
