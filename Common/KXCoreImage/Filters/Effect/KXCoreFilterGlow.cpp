/*
 * Blurs the input and blends the blur back over it, then optionally warms and saturates the
 * result. The inner blur does the first half, blend included, and is kept between calls, so each
 * output sets all its parameters again. The filter's own kernel and CPU pass do the second half
 * alone, drawn through a copy whose input is the glowing image.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterGlow.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsCopy.h"

#include <array>

namespace {

// One row of the style table. With reversed set, the mode goes through
// KXEffectsGetReverseBlendMode before use.
struct Style {
    KXBlendMode mode;
    bool reversed;
};

// The style parameter is the index into this table, so the order of the rows gives each number its
// look. The parameter's published maximum of 7 has to stay the last index.
constexpr std::array<Style, 8> kStyles {{
    {kKXBlendModeLighten, false},
    {kKXBlendModeDarken, false},
    {kKXBlendModeMultiply, false},
    {kKXBlendModeScreen, false},
    {kKXBlendModeOverlay, false},
    {kKXBlendModeOverlay, true},
    {kKXBlendModeSoftLight, false},
    {kKXBlendModeSoftLight, true},
}};

/// The style of a new glow, which a style outside the table falls back to.
constexpr int kDefaultStyle = 6;

} // namespace

const KXFilterDefinition KXCoreFilterGlow::kDefinition {
    .className = "KXCoreFilterGlow",
    .displayName = "Glow",
    .name = "Glow",
    .title = "GLOW",
    .params = {
        floatParam(kKXGlowAmount, "Amount", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXGlowRadius, "Radius", {.initial = 10, .identity = 0, .min = 1, .max = 100}),
        intParam(kKXGlowStyle, "Style", {.initial = kDefaultStyle, .identity = 0, .min = 0, .max = 7}),
        floatParam(kKXGlowWarmth, "Warmth", {.initial = 0, .identity = 0, .min = -1, .max = 1, .uniform = "uWarmth"}),
        floatParam(kKXGlowSaturation, "Saturation",
                   {.initial = 0, .identity = 0, .min = -1, .max = 1, .uniform = "uSaturation"}),
        hiddenParam(kKXGlowMode, 0),
    },
    .fragment = KX_KERNEL(Glow_frag),
};

KX_REGISTER_FILTER(KXCoreFilterGlow);

KXCoreFilterGlow::KXCoreFilterGlow() = default;
KXCoreFilterGlow::~KXCoreFilterGlow() = default;

KXBlendMode KXCoreFilterGlow::blendMode() const
{
    // A nonzero mode wins over the style, whatever the style holds.
    if (const auto mode = KXBlendMode(uint32_t(paramInt(kKXGlowMode))))
        return mode;
    // Style 5 picks the reversed overlay row, while -1 or 9 would read outside the array and so
    // takes row 6, soft light.
    const int index = style() >= 0 && style() < int(kStyles.size()) ? style() : kDefaultStyle;
    const Style entry = kStyles[size_t(index)];
    return entry.reversed ? KXEffectsGetReverseBlendMode(entry.mode) : entry.mode;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterGlow::outputImage()
{
    const KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    const _KXRectF extent = input->extent();
    if (!mBlur)
        mBlur = KXMakeShared<KXCoreFilterGaussianBlur>();
    mBlur->setInputImage(input.get());
    mBlur->setScaleFactor(scaleFactor());
    mBlur->setRadius(float(radius()));
    mBlur->setAmount(amount());
    mBlur->setBlendMode(blendMode());
    KXSharedPtrCpp<KXCoreImage> glowing = mBlur->outputImage();
    // With both values neutral the blur's own image is the result and no second pass is built. A
    // null from the blur is passed on too.
    if ((warmth() == 0 && saturation() == 0) || !glowing)
        return glowing;
    // The warming pass reads the glowing image. A copy of the filter draws it, so that this filter keeps its input and
    // a second call glows the same picture, not the glowing one.
    const KXSharedPtrCpp<KXCoreFilter> warming = makeCopy();
    warming->setInputImage(glowing.get());
    return KXCoreImage::imageFromKXCoreFilter(warming.get(), extent);
}

std::string KXCoreFilterGlow::description() const
{
    return describe(KXUtilsFormat("amount:%.2f, radius:%d, style:%d, warmth:%.2f, saturation:%.2f", amount(), radius(),
                                  style(), warmth(), saturation()));
}

// The pass works pixel by pixel, so texels are read unfiltered. Clamping to the edge means the
// border colour isn't sampled.
int KXCoreFilterGlow::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Nearest;
    sampler->addressModeU = sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

// Does the warming half only: the source pixels are taken as already glowing. Tint stays 0, as the
// filter has no parameter for it.
int KXCoreFilterGlow::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source, kKXErrGeneric);
    const _KXRect area = KXRectFToKXRectISQ(rect);
    if (warmth() == 0 && saturation() == 0)
        return source == destination ? kKXNoError : KX_LOGGED(KXEffectsCopyImage(source, destination, &area));
    return KX_LOGGED(KXEffectsTemperatureTintAndSaturation(source, destination, &area, warmth(), 0, saturation()));
}
