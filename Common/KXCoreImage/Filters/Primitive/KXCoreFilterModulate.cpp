/*
 * Joins the two-picture-and-mask blend to its GPU kernels and gives the matching CPU path, which
 * hands the pixels of all three inputs to a single effects routine.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterModulate.h"

#include "Platform/Effects/KXEffectsPrimitive.h"

const KXFilterDefinition KXCoreFilterModulate::kDefinition {
    .className = "KXCoreFilterModulate",
    .displayName = "Mask",
    .name = "Modulate",
    .vertex = KX_KERNEL(ThreeInputs_vert),
    .fragment = KX_KERNEL(Modulate_frag),
};

std::string KXCoreFilterModulate::description() const
{
    // Slots count from 0 but the text counts from 1: slot 0 prints as inputImage1, slot 1 as
    // inputImage2 and slot 2 as maskImage.
    const auto extent = [this](int index) { return KXCoreImageUtils::extentStringFromRect(inputExtent(index)); };
    return KXUtilsFormat("MODULATE filter<%p, inputImage1:<%p, extent:%s>, inputImage2:<%p, extent:%s>, "
                         "maskImage:<%p, extent:%s>>",
                         this, inputImageAtIndex(0), extent(0).c_str(), inputImageAtIndex(1), extent(1).c_str(),
                         inputImageAtIndex(2), extent(2).c_str());
}

int KXCoreFilterModulate::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // The blend reads all three slots, so a missing one is refused here, before any pixels are
    // fetched.
    KX_REQUIRE(inputImageAtIndex(0) && inputImageAtIndex(1) && inputImageAtIndex(2), kKXErrBadData);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsModulate(inputPixels(0), inputPixels(1), inputPixels(2), destination, &integerRect));
}
