/*
 * Turns a hue angle into three channel weights and converts to grey with them. The GPU path sends
 * mixture() to the kernel as uMixture, while the CPU path passes the angle itself, as a share of
 * the full circle, to the effects library.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteChannelMixer.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsColor.h"

const KXFilterDefinition KXCoreFilterBlackAndWhiteChannelMixer::kDefinition {
    .className = "KXCoreFilterBlackAndWhiteChannelMixer",
    .displayName = "Black And White Channel Mixer",
    .name = "KXCoreFilterBlackAndWhiteChannelMixer",
    .title = "BLACK AND WHITE CHANNEL MIXER",
    .params
    = {intParam(kKXBlackAndWhiteChannelMixerFilter, "Filter", {.initial = 100, .identity = 0, .min = 0, .max = 360})},
    .fragment = KX_KERNEL(BlackAndWhiteChannelMixer_frag),
};

KX_REGISTER_FILTER(KXCoreFilterBlackAndWhiteChannelMixer);

_KXVec3F KXCoreFilterBlackAndWhiteChannelMixer::mixture() const
{
    _KXVec4F color;
    // The angle is an integer, so it becomes a float before the division; otherwise 100 / 360
    // would be 0.
    KXEffectsConvertColorMode({float(filter()) / 360, 1, 1, 0}, color, kKXEffectsColorModeHSBToRGB);
    // Full saturation and brightness put at least one channel at 1, so the sum can't be 0. The
    // default of 100 degrees gives about (0.333, 1, 0) with a sum of 1.333, and so weights of
    // (0.25, 0.75, 0).
    const float inverseSum = 1 / (color.y + color.x + color.z);
    return {inverseSum * color.x, inverseSum * color.y, inverseSum * color.z};
}

std::string KXCoreFilterBlackAndWhiteChannelMixer::description() const
{
    return describe(KXUtilsFormat("filter:%d", filter()));
}

int KXCoreFilterBlackAndWhiteChannelMixer::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsBlackAndWhite(inputPixels(), destination, &integerRect, float(filter()) / 360, 0.0f,
                                            int64_t(0), 0.0f, int64_t(0), 0.0f));
}
