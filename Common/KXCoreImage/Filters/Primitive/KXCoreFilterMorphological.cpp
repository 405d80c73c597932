/*
 * Composes morphology from other filters instead of drawing. outputImage() picks a chain by mode,
 * morph() makes each link with a dilate/erode filter, and the top hats end in an arithmetic
 * subtraction.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterMorphological.h"

#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterDilateErode.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterArithmetic.h"

const KXFilterDefinition KXCoreFilterMorphological::kDefinition {
    .className = "KXCoreFilterMorphological",
    .displayName = "Morphological",
    .params = {intParam(kKXMorphologicalMode, "BlendMode", {.initial = kModeOpen})},
};

const char* KXCoreFilterMorphological::modeName() const
{
    switch (mode()) {
    case kModeOpen: return "Open";
    case kModeClose: return "Close";
    case kModeWhiteTopHat: return "White Top Hat";
    case kModeBlackTopHat: return "Black Top Hat";
    default: return "UNKNOWN!";
    }
}

std::string KXCoreFilterMorphological::description() const
{
    return KXUtilsFormat("Morphological filter<%p, mode:%s extent:%s>", this, modeName(),
                         KXCoreImageUtils::extentStringFromRect(inputExtent()).c_str());
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMorphological::morph(KXCoreImage* image, int operation) const
{
    // The radius goes over already scaled, and the inner filter at scale 1 takes it as it is.
    KXCoreFilterDilateErode filter;
    // radius() has already applied the scale and truncated: a stored 5 at scale 0.5 arrives as
    // int(2.5) = 2.
    filter.setRadius(radius());
    filter.setMode(operation);
    filter.setInputImage(image);
    return filter.outputImage();
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMorphological::outputImage()
{
    KXCoreImage* input = inputImage();
    // The inner morph() result is a temporary that lives until the whole return expression is
    // done, so the pointer from get() stays valid during the outer call.
    const auto opening = [&] { return morph(morph(input, kModeErode).get(), kModeDilate); };
    const auto closing = [&] { return morph(morph(input, kModeDilate).get(), kModeErode); };
    // Operand order matters. In grey-scale morphology an opening is never above its input and a
    // closing never below it, so both top hats pass the larger image as A.
    const auto difference = [](KXCoreImage* a, KXCoreImage* b) {
        KXCoreFilterArithmetic subtract;
        subtract.setArithmeticOp(KXCoreFilterArithmetic::kArithmeticSubtract);
        subtract.setInputAImage(a);
        subtract.setInputBImage(b);
        return subtract.outputImage();
    };
    switch (mode()) {
    case kModeDilate:
    // Modes 0 and 1 have the same values as morph()'s operation codes, so the mode goes straight
    // through.
    case kModeErode: return morph(input, mode());
    case kModeOpen: return opening();
    case kModeClose: return closing();
    case kModeWhiteTopHat: return difference(input, opening().get());
    case kModeBlackTopHat: return difference(closing().get(), input);
    default: return nullptr;
    }
}
