/*
 * Produces a constant colour or a constant mask value from parameters alone, through a kernel or a
 * CPU fill. The two setters write the colour together with the single-channel flag, and
 * outputImageDesc() reads that flag to choose the output format.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Core/KXImage.h"

namespace {

// Runs from -500000 to 500000 on both axes, since -500000 + 1000000 = 500000. It is a finite
// rectangle, used as the initial extent and the upper bound.
constexpr _KXRectF kEverywhere {-500000, -500000, 1000000, 1000000};
constexpr _KXVec4F kWhite {1, 1, 1, 1};

} // namespace

const KXFilterDefinition KXCoreFilterSpotColor::kDefinition {
    .className = "KXCoreFilterSpotColor",
    .displayName = "Spot Color",
    .name = "SpotColor",
    .title = "SPOT COLOR",
    .params = {
        typedParam<_KXRectF>(kKXSpotColorExtent, "Extent", "KXRectF",
            {.initial = kEverywhere, .identity = kEverywhere, .min = _KXRectF {}, .max = kEverywhere}),
        typedParam<_KXVec4F>(kKXSpotColorColor, "Spot Color", "KXVec4F",
            {.initial = _KXVec4F {}, .min = _KXVec4F {}, .max = kWhite, .uniform = "color"}),
        hiddenParam(kKXSpotColorIsSingleChannel, false),
    },
    .vertex = KX_KERNEL(Position_vert),
    .fragment = KX_KERNEL(SpotColor_frag),
};

KX_REGISTER_FILTER(KXCoreFilterSpotColor);

KXCoreFilterSpotColor::KXCoreFilterSpotColor()
{
    // The colour parameter starts as all zeros in the definition, so this call is what makes a new
    // filter opaque white.
    setColor(kWhite);
}

void KXCoreFilterSpotColor::setColor(_KXVec4F color)
{
    // Clears what an earlier setSingleChannelColor() left; otherwise the new colour would still be
    // described as a one-channel mask.
    setIsSingleChannel(false);
    setParam(kKXSpotColorColor, color);
}

void KXCoreFilterSpotColor::setSingleChannelColor(float value)
{
    setIsSingleChannel(true);
    // A value of 0.5 is stored as {0.5, 0, 0, 0}, so color() reports an alpha of 0 for a mask.
    setParam(kKXSpotColorColor, _KXVec4F {value, 0, 0, 0});
}

std::string KXCoreFilterSpotColor::description() const
{
    const auto [red, green, blue, alpha] = color();
    return KXUtilsFormat("SPOT COLOR filter<%p, color(r:%.2f, g:%.2f, b:%.2f, a:%.2f) extent:%s>", this, red, green,
                         blue, alpha, KXCoreImageUtils::extentStringFromRect(extent()).c_str());
}

std::string KXCoreFilterSpotColor::graphvizInfo() const
{
    const auto [red, green, blue, alpha] = color();
    return KXUtilsFormat("color(r:%.2f, g:%.2f, b:%.2f, a:%.2f)", red, green, blue, alpha);
}

KXCoreImageDesc KXCoreFilterSpotColor::outputImageDesc() const
{
    if (!isSingleChannel())
        return KXCoreFilter::outputImageDesc();
    KXCoreImageDesc desc;
    desc.setToOneChannel16();
    return desc;
}

int KXCoreFilterSpotColor::applyToCPUImage(__KXImage* destination, _KXRectF, __KXProgress*) const
{
    // Plane indices are inclusive: four planes give 0 to 3, one plane gives 0 to 0. The requested
    // rectangle is not passed on.
    return KX_LOGGED(KXImageFillColor(destination, color(), 0, KXImageGetNumPlanes(destination) - 1));
}
