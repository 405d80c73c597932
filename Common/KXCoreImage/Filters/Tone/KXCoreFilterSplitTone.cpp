/*
 * Renders split toning on the GPU and the CPU with a blend mode that either the mode parameter or
 * the style parameter decides. The value of blendMode() is what the kernel lookup, the CPU call
 * and the filter's name work from, so the three agree on the mode for the same parameters. The
 * style table and the kernel map use the same codes, and a code added to one needs its partner in
 * the other.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSplitTone.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsColor.h"

#include <array>
#include <map>

namespace {

/// The blend mode of each style.
constexpr std::array<uint32_t, 7> kStyleModes {
    KXEffectsFourCC("norm"), KXEffectsFourCC("colr"), KXEffectsFourCC("lite"), KXEffectsFourCC("dark"),
    KXEffectsFourCC("mul "), KXEffectsFourCC("scrn"), KXEffectsFourCC("over"),
};

const std::map<uint32_t, const KXKernel*>& kernels()
{
    // Built on the first call and kept for the life of the process; C++ makes that first
    // initialisation happen once even when several threads arrive together.
    static const std::map<uint32_t, const KXKernel*> kernels {
        {KXEffectsFourCC("norm"), KX_KERNEL(SplitToneNormal_frag)},
        {KXEffectsFourCC("colr"), KX_KERNEL(SplitToneColor_frag)},
        {KXEffectsFourCC("lite"), KX_KERNEL(SplitToneLighten_frag)},
        {KXEffectsFourCC("dark"), KX_KERNEL(SplitToneDarken_frag)},
        {KXEffectsFourCC("mul "), KX_KERNEL(SplitToneMultiply_frag)},
        {KXEffectsFourCC("scrn"), KX_KERNEL(SplitToneScreen_frag)},
        {KXEffectsFourCC("over"), KX_KERNEL(SplitToneOverlay_frag)},
    };
    return kernels;
}

KXFilterParam amountParam(CFStringRef key, const char* displayName, float initial, const char* uniform)
{
    return floatParam(key, displayName, {.initial = initial, .min = 0, .max = 1, .uniform = uniform});
}

KXFilterParam colorParam(CFStringRef key, const char* displayName, _KXVec3F initial, const char* uniform)
{
    return typedParam<_KXVec3F>(
        key, displayName, "KXVec3F",
        {.initial = initial, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}, .uniform = uniform});
}

} // namespace

// The initial mode 0 leaves the choice to style 1, which is "colr", so the fragment kernel named
// here is also the one that fragmentKernel() finds for a new filter.
const KXFilterDefinition KXCoreFilterSplitTone::kDefinition {
    .className = "KXCoreFilterSplitTone",
    .displayName = "SplitTone",
    .name = "SplitTone",
    .title = "SplitTone",
    .params = {
        colorParam(kKXSplitToneHiliteColor, "Highlight Color", {0.57f, 0.53f, 0.47f}, "uHiliteColor"),
        colorParam(kKXSplitToneShadowColor, "Shadow Color", {0.32f, 0.44f, 0.59f}, "uShadowColor"),
        amountParam(kKXSplitToneHiliteAmount, "Highlight Amount", 0.2f, "uHiliteAmount"),
        amountParam(kKXSplitToneShadowAmount, "Shadow Amount", 0.2f, "uShadowAmount"),
        amountParam(kKXSplitToneBalance, "Balance", 0.5f, "uBalance"),
        typedParam<int>(kKXSplitToneBlendMode, "Mode", "KXBlendMode", {.initial = 0}),
        intParam(kKXSplitToneBlendStyle, "Mode", {.initial = 1, .min = 0, .max = 6}),
    },
    .fragment = KX_KERNEL(SplitToneColor_frag),
};

KX_REGISTER_FILTER(KXCoreFilterSplitTone);

uint32_t KXCoreFilterSplitTone::blendMode() const
{
    // A nonzero mode wins without being checked against the table, so the style is ignored even
    // when no kernel has that code.
    if (const auto mode = uint32_t(paramInt(kKXSplitToneBlendMode)))
        return mode;
    const int style = blendStyle();
    // The bounds check comes before the indexing: style 4 gives "mul ", while -1 or 7 gives 0.
    return style >= 0 && style < int(kStyleModes.size()) ? kStyleModes[style] : 0;
}

std::string KXCoreFilterSplitTone::name() const
{
    const uint32_t mode = blendMode();
    std::string name = KXCoreFilter::name() + "-";
    // A mode of 0x64636261 adds "abcd". Mode 0 adds four NUL characters, which std::string keeps,
    // so the name must not be cut at the first NUL.
    for (int byte = 0; byte < 4; ++byte)
        name += char((mode >> (8 * byte)) & 0xff);
    return name;
}

std::string KXCoreFilterSplitTone::description() const
{
    return describe();
}

const KXKernel* KXCoreFilterSplitTone::fragmentKernel() const
{
    // A lookup with find() leaves the shared map as it is and lets an unknown code, 0 included,
    // come back as null.
    const auto found = kernels().find(blendMode());
    return found != kernels().end() ? found->second : nullptr;
}

int KXCoreFilterSplitTone::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    const _KXVec3F shadow = shadowColor();
    const _KXVec3F hilite = hiliteColor();
    return KX_LOGGED(KXEffectsSplitTone(inputPixels(), destination, &integerRect, &shadow, &hilite, shadowAmount(),
                                        hiliteAmount(), balance(), blendMode()));
}
