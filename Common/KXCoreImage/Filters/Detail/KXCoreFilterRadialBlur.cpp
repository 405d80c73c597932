/*
 * Mixes each pixel with samples taken along the line from a centre point through it, on the GPU or
 * on the CPU. The GPU path describes the blur as uniforms relative to the texture that holds the
 * input, which may be just part of the picture, while the CPU path passes the centre in image
 * coordinates to the effects library. Both paths take the sample count and the centre from the
 * same two helpers, so a change in either helper shows in both. An optional mask travels as input
 * 1, and the render-time input queries put the picture in its place on devices that need a fixed
 * number of inputs.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterRadialBlur.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsBlur.h"

const KXFilterDefinition KXCoreFilterRadialBlur::kDefinition {
    .className = "KXCoreFilterRadialBlur",
    .displayName = "Radial Blur",
    .name = "KXCoreFilterRadialBlur",
    .title = "RADIAL BLUR",
    .params = {
        floatParam(kKXRadialBlurAmount, "Amount",
                   {.initial = 1, .identity = 0, .min = 0, .max = 1, .uniform = "uAmount"}),
        floatParam(kKXRadialBlurZooming, "Zooming", {.initial = 0.1f, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXRadialBlurQuality, "Quality", {.initial = 100, .identity = 0, .min = 1, .max = 100}),
        floatParam(kKXRadialBlurCenterX, "Center X", {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXRadialBlurCenterY, "Center Y", {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXRadialBlurSmoothing, "Smoothing", {.initial = 0, .identity = 0, .min = 0, .max = 50}),
    },
    .fragment = KX_KERNEL(RadialBlur_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterRadialBlur);

KXCoreFilterRadialBlur::KXCoreFilterRadialBlur()
{
    // The outer samples lie at 1 + zooming times a pixel's offset, so near the border they fall
    // outside the picture. Clamping repeats the edge pixels there instead of mixing in a border
    // colour.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    setSamplerBorderColor({});
}

// Divides the quality by the scale factor, rounds to nearest and keeps at least 1. Quality 100 at
// scale 2 gives 50; quality 1 at scale 4 gives int(0.75), which is 0 and is raised to 1.
int KXCoreFilterRadialBlur::qualityScaled() const
{
    // Too few samples for the scale factor would leave the kernel none, and the step undefined.
    return std::max(int(float(quality()) / scaleFactor() + 0.5f), 1);
}

std::string KXCoreFilterRadialBlur::description() const
{
    return describe(KXUtilsFormat("amount:%.2f, zooming:%.2f, quality:%d, center X:%.2f, center Y:%.2f, "
                                  "smoothing:%2d, ",
                                  double(amount()), double(zooming()), quality(), double(centerX()), double(centerY()),
                                  smoothing()));
}

// Turns the fractions into image coordinates: with an extent that starts at x = 100 and is 400
// wide, a centre X of 0.5 gives 300.
_KXPointF KXCoreFilterRadialBlur::center() const
{
    const _KXRectF extent = inputExtent(0);
    return {centerX() * extent.width + extent.x, centerY() * extent.height + extent.y};
}

// Scales the rectangle's edges about the centre by both 1 + zooming and 1 - zooming and keeps the
// outermost results, cut to the picture. The index is ignored, so the mask is asked for the same
// region as the picture.
_KXRectF KXCoreFilterRadialBlur::roiForRect(int, _KXRectF rect) const
{
    // About the centre where the kernel has it, which includes the extent's origin.
    const _KXPointF c = center();
    const float z = zooming();
    // Which factor reaches further depends on the side of the centre that the edge lies on. With
    // the centre at 300 and z = 0.1, a left edge at 400 maps to 410 and 390, so the smaller is
    // needed; a left edge at 200 maps to 190 and 210.
    const auto reach = [z](float edge, float middle, bool least) {
        const float a = (edge - middle) * (1 + z) + middle;
        const float b = (edge - middle) * (1 - z) + middle;
        return least ? std::min(a, b) : std::max(a, b);
    };
    const float left = reach(rect.x, c.x, true);
    const float top = reach(rect.y, c.y, true);
    const float right = reach(rect.x + rect.width, c.x, false);
    const float bottom = reach(rect.y + rect.height, c.y, false);
    return KXRectFIntersect({left, top, right - left, bottom - top}, inputExtent(0));
}

int KXCoreFilterRadialBlur::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 2;
}

KXCoreImage* KXCoreFilterRadialBlur::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    if (!input && index == 1 && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

void KXCoreFilterRadialBlur::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImage* mask = inputImageAtIndex(1);
    const _KXRectF texture = input ? input->textureExtent() : _KXRectF {0, 0, 1, 1};
    const _KXRectF maskTexture = mask ? mask->textureExtent() : texture;
    const int n = qualityScaled();
    // Taken as a step and a first offset, the pair puts n samples in the middles of n equal slices
    // of -zooming to +zooming. For zooming 0.1 and n = 2, d is 0.05 and the pair is {0.1, -0.05},
    // which gives offsets -0.05 and 0.05.
    const float d = zooming() / float(n);
    uniforms.set("uHasMask", mask ? 1.0f : 0.0f);
    uniforms.set("uSteps", n);
    uniforms.set("uZoom", _KXVec2F {2 * d, d - zooming()});
    // The centre in the input's texture coordinates. The texture's place in the image lets the jitter follow the
    // pixel, not the tile, and the mask, whose texture may cover another region, be read at the same place.
    const _KXPointF c = center();
    // In a tile the centre may lie outside the texture, and the result then falls outside 0 to 1.
    // For a texture 200 wide that starts at 400, a centre at 300 becomes -0.5.
    uniforms.set("uCenter", _KXVec2F {(c.x - texture.x) / texture.width, (c.y - texture.y) / texture.height});
    uniforms.set("uTextureOrigin", _KXVec2F {texture.x, texture.y});
    uniforms.set("uTextureSize", _KXVec2F {texture.width, texture.height});
    uniforms.set("uMaskOrigin", _KXVec2F {maskTexture.x, maskTexture.y});
    uniforms.set("uMaskSize", _KXVec2F {maskTexture.width, maskTexture.height});
}

int KXCoreFilterRadialBlur::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0))
        return kKXErrGeneric;
    // Without input 1 the mask is null and the blur runs unmasked; the picture's own pixels are
    // the only ones this method insists on.
    const __KXImage* mask = inputImageAtIndex(1) ? inputPixels(1) : nullptr;
    const _KXPointF c = center();
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsRadialBlur(inputPixels(0), destination, mask, &integerRect, nullptr, zooming(),
                                         qualityScaled(), c.x, c.y, amount()));
}
