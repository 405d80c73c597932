/*
 * Blurs an image along zoom, spin or spiral paths around a centre, either in a fragment kernel or
 * on the CPU. The stored parameters become a path angle, a path zoom and a sample count, and the
 * uniforms and the CPU pass take the same three values, so both renderers draw the same paths.
 * outputImage() has to run before rendering, because it records the layout that the region of
 * interest, the uniforms and the CPU pass read. Input 0 is the photo and input 1 an optional mask.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterRadialZoomBlur.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsRadialZoomBlur.h"

#include <cmath>

const KXFilterDefinition KXCoreFilterRadialZoomBlur::kDefinition {
    .className = "KXCoreFilterRadialZoomBlur",
    .displayName = "Radial Zoom Blur",
    .name = "KXCoreFilterRadialZoomBlur",
    .title = "RADIAL ZOOM BLUR",
    .params =
        {
            floatParam(kKXRadialZoomBlurAmount, "Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXRadialZoomBlurZoomAmount, "Zoom Amount", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXRadialZoomBlurAngleAmount, "Angle Amount",
                       {.initial = 0.1f, .identity = 0, .min = -1, .max = 1}),
            intParam(kKXRadialZoomBlurQuality, "Quality", {.initial = 100, .identity = 0, .min = 1, .max = 100}),
            floatParam(kKXRadialZoomBlurCenterX, "Center X", {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXRadialZoomBlurCenterY, "Center Y", {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
            intParam(kKXRadialZoomBlurSmoothing, "Smoothing", {.initial = 0, .identity = 0, .min = 0, .max = 50}),
        },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(RadialZoomBlur_frag),
};

KX_REGISTER_FILTER(KXCoreFilterRadialZoomBlur);

float KXCoreFilterRadialZoomBlur::angle() const
{
    // A sixteenth of a full turn: an amount of 1 gives about 0.393 radians, and the default of 0.1
    // about 0.039. The sign is kept.
    return angleAmount() * 6.2831855f * 0.0625f;
}

float KXCoreFilterRadialZoomBlur::zoom() const
{
    // The parameter's range of -1 to 1 becomes -0.5 to 0.5.
    return zoomAmount() * 0.5f;
}

int KXCoreFilterRadialZoomBlur::qualityScaled() const
{
    // The scale may be tiny and the quality comes from archives: either would make a pixel's loop endless, so the
    // count stops at kMaxSteps. A count below 0 takes no sample, as 0 does.
    const double steps = double(quality()) / double(scaleFactor()) + 0.5;
    // Quality 100 at scale 0.5 gives 200.5, cut to 200 samples. A scale of 0 gives infinity or
    // NaN, which clamping can't settle, hence the separate test. The clamp works on doubles
    // because converting an out-of-range double to int is undefined.
    return std::isfinite(steps) ? int(std::clamp(steps, 0.0, double(kMaxSteps))) : kMaxSteps;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRadialZoomBlur::outputImage()
{
    // Stored before the base call, so a copy taken while the output is built already carries it.
    mLayout = inputExtent();
    return KXCoreFilter::outputImage();
}

void KXCoreFilterRadialZoomBlur::copy(const KXCoreFilter* from)
{
    // The layout isn't a parameter, so it is carried over by hand. Without it a copy would lay its
    // paths around the centre of an empty rectangle.
    if (const auto* source = copyBase(from))
        mLayout = source->mLayout;
}

std::string KXCoreFilterRadialZoomBlur::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("RADIAL ZOOM BLUR filter<%p, amount:%.2f, angleAmount:%.2f, zoomAmount:%.2f, quality:%d, "
                         "center X:%.2f, center Y:%.2f, smoothing:%2d, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f "
                         "h:%.2f)>>",
                         this, amount(), angleAmount(), zoomAmount(), quality(), centerX(), centerY(), smoothing(),
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

_KXRectF KXCoreFilterRadialZoomBlur::roiForRect(int index, _KXRectF rect) const
{
    // Takes the same layout, angle, zoom and centre as the blur itself; if they differed, paths
    // could reach pixels that were not requested.
    const _KXRectF source
        = KXEffectsRadialZoomBlurGetSourceRect(mLayout, rect, angle(), zoom(), {centerX(), centerY()});
    return KXRectFIntersect(inputExtent(index), source);
}

int KXCoreFilterRadialZoomBlur::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 2;
}

KXCoreImage* KXCoreFilterRadialZoomBlur::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    if (!input && index == 1 && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

int KXCoreFilterRadialZoomBlur::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    KX_REQUIRE(sampler, kKXErrBadParam);
    // Paths can leave the texture, and such samples repeat its edge pixels.
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

void KXCoreFilterRadialZoomBlur::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXCoreImage* mask = inputImageAtIndex(1);
    const KXCoreImage* photo = inputImage();
    uniforms.set("uHasMask", mask ? 1.0f : 0.0f);
    uniforms.set("uSteps", qualityScaled());
    uniforms.set("uZoom", _KXPointF {angle(), zoom()});
    uniforms.set("uAmount", amount());
    uniforms.set("uCenter", _KXPointF {centerX(), centerY()});
    uniforms.set("uLayout", mLayout);
    uniforms.set("uImageTexture", photo ? photo->textureExtent() : _KXRectF {0, 0, 1, 1});
    uniforms.set("uMaskTexture", mask ? mask->textureExtent() : _KXRectF {0, 0, 1, 1});
}

int KXCoreFilterRadialZoomBlur::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Only the photo is required; the mask's pixels are passed on unchecked because the mask is
    // optional.
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    const int status
        = KXEffectsRadialZoomBlur(inputPixels(), destination, inputPixels(1), &integerRect, amount(), angle(), zoom(),
                                  {centerX(), centerY()}, qualityScaled(), mLayout, nullptr);
    // A cancelled run is returned without logging, unlike the other errors.
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}
