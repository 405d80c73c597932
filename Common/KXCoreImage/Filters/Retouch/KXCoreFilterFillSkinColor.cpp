/*
 * Recolours an image toward one skin colour, on the GPU or the CPU, from the same four parameters.
 * For the fragment kernel setUniforms works out beforehand what depends on the colour alone: its
 * luma, its smallest and largest channel and two reciprocals. The CPU path hands the plain colour
 * and amount to KXEffectsFillSkinColor instead.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFillSkinColor.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsPortrait.h"

// The colour is written as bytes over 255 because the parameters run from 0 to 1: the red 171 /
// 255 is about 0.67.
const KXFilterDefinition KXCoreFilterFillSkinColor::kDefinition {
    .className = "KXCoreFilterFillSkinColor",
    .displayName = "Fill Skin Color",
    .name = "KXCoreFilterFillSkinColor",
    .title = "FILL SKIN COLOR",
    .params =
        {
            floatParam(kKXFillSkinColorAmount, "Amount", {.initial = 0.2f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXFillSkinColorRed, "Red", {.initial = 171 / 255.0f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXFillSkinColorGreen, "Green", {.initial = 133 / 255.0f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXFillSkinColorBlue, "Blue", {.initial = 116 / 255.0f, .identity = 0, .min = 0, .max = 1}),
        },
    .fragment = KX_KERNEL(FillSkinColor_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterFillSkinColor);

std::string KXCoreFilterFillSkinColor::description() const
{
    return describe(KXUtilsFormat("amount:%.2f, red:%.2f, green:%.2f, blue:%.2f", amount(), red(), green(), blue()));
}

void KXCoreFilterFillSkinColor::setUniforms(KXFilterUniforms& uniforms) const
{
    const _KXVec3F c = color();
    // The luma of the colour on the scale on which the kernel measures pixels, so that their luminance stays.
    _KXVec4F yuv {};
    KXEffectsConvertColorMode({c.x, c.y, c.z, 0}, yuv, kKXEffectsColorModeRGBToYUV);
    uniforms.set("uAmount", amount());
    uniforms.set("uLuma0", yuv.x);
    uniforms.set("uColor", c);
    // With the default colour lo is the blue, 116 / 255 or about 0.45, and hi the red, about 0.67.
    const float lo = std::min({c.x, c.y, c.z});
    const float hi = std::max({c.x, c.y, c.z});
    uniforms.set("uMinMax", _KXVec2F {lo, hi});
    uniforms.set("uInvLuma0MinMax", _KXVec2F {1 / (yuv.x - lo), 1 / (yuv.x - hi)});
}

int KXCoreFilterFillSkinColor::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* source = inputPixels();
    // A missing source is an error here, and the destination isn't written.
    if (!source)
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsFillSkinColor(source, destination, &integerRect, color(), amount()));
}
