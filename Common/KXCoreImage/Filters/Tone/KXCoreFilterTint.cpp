/*
 * Adjusts temperature, tint, saturation and vibrance, with a kernel for the GPU and a matching set
 * of effect calls for the CPU. The CPU path needs one call unless flesh tones are to be protected;
 * then it keeps results with and without vibrance apart and combines them.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterTint.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsColor.h"

const KXFilterDefinition KXCoreFilterTint::kDefinition {
    .className = "KXCoreFilterTint",
    .displayName = "Tint",
    .title = "TINT",
    .params = {
        floatParam(kKXTintTemperature, "Temperature", {.initial = 0, .identity = 0, .min = -4, .max = 4, .uniform = "uTemp"}),
        floatParam(kKXTintAmount, "Tint", {.initial = 0, .identity = 0, .min = -4, .max = 4, .uniform = "uTint"}),
        floatParam(kKXTintVibrance, "Vibrance", {.initial = 0, .identity = 0, .min = -1, .max = 1, .uniform = "uVibrance"}),
        floatParam(kKXTintSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1, .uniform = "uSaturation"}),
        floatParam(kKXTintSkinProtectionAmount, "Skin Protection",
                   {.initial = 0, .identity = 0, .min = 0, .max = 1, .uniform = "uProtectSkin"}),
    },
    .fragment = KX_KERNEL(Tint_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterTint);

// The comparisons are exact, so even a tiny value makes the filter render. Skin protection counts
// too, although on its own it has no vibrance to hold back.
bool KXCoreFilterTint::isIdentity() const
{
    return temperature() == 0 && tint() == 0 && vibrance() == 0 && saturation() == 0 && skinProtectionAmount() == 0;
}

std::string KXCoreFilterTint::description() const
{
    return describe(KXUtilsFormat("temp:%.2f tint:%.2f, vibrance:%.2f, saturation:%.2f protectSkin:%.2f", temperature(),
                                  tint(), vibrance(), saturation(), skinProtectionAmount()));
}

int KXCoreFilterTint::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    // Protection matters only where vibrance changes something, so if either is off the combined
    // call does the work without a scratch image.
    if (skinProtectionAmount() <= 0 || vibrance() == 0) {
        return KX_LOGGED(KXEffectsTemperatureTintSaturationAndVibrance(source, destination, &area, temperature(),
                                                                       tint(), saturation(), vibrance()));
    }

    // The scratch image covers just the area, in the source's depth and plane count. It is made
    // before the destination is written, so a failed allocation leaves the destination untouched.
    const KXImagePtr vivid = KXImageMake(area, KXImageGetDepth(source), KXImageGetNumPlanes(source));
    KX_REQUIRE(vivid, kKXErrMemory);
    KX_TRY(KXEffectsTemperatureTintAndSaturation(source, destination, &area, temperature(), tint(), saturation()));
    // The destination now holds the picture before vibrance and must stay so until the last call,
    // which reads both versions and writes over the first.
    KX_TRY(KXEffectsVibrance(destination, vivid, &area, vibrance()));
    return KX_LOGGED(KXEffectsProtectColors(destination, vivid, destination, &area, 0, 0, skinProtectionAmount(),
                                            kKXEffectsFleshColorTable));
}
