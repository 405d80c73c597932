/*
 * Renders the split field in two stages: a temporary photo filter draws a linear gradient, and the
 * split field filter receives it before the base class renders the bundle. Distance, angle and
 * transition are read from the split field filter each time, so gradient and blur follow the same
 * line. Both filters take their image rectangle from the stack controller.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSplitField.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterPhoto.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSplitField.h"

namespace {

/// The photo filter's linear gradient.
constexpr int kLinearGradient = 2;
/// The share of the split field's transition that the gradient's transition takes.
constexpr float kTransitionScale = 0.15f;

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleSplitField::kKind {
    .classIDs = {"bundle_split_field"},
    .className = "KXCoreStackBundleSplitField",
    .items = {{"KXCoreFilterSplitField"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleSplitField);

KXCoreFilterSplitField* KXCoreStackBundleSplitField::splitFieldFilter() const
{
    return filterAtIndex<KXCoreFilterSplitField>(0);
}

// The rectangle goes into the filter before the base preparation runs.
int KXCoreStackBundleSplitField::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    splitFieldFilter()->setFilteredImageRectAt100(stackCtrlr()->filteredImageRectAt100());
    if (const int status = KXCoreStackBundle::prepareToCreateImage(params); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackBundleSplitField::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                             KXCoreImage*& out)
{
    KXCoreFilterSplitField* const split = splitFieldFilter();
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    // This filter lives for one call only, so no gradient setting carries over to the next render.
    const auto photo = KXMakeShared<KXCoreFilterPhoto>();
    photo->setScaleFactor(params.scaleFactor());
    photo->setFilteredImageRectAt100(ctrlr->filteredImageRectAt100());
    photo->setColor1({0, 0, 0});
    photo->setColor1Amount(1.0f);
    photo->setColor2({1, 1, 1});
    photo->setColor2Amount(1.0f);
    photo->setDistance(split->distance());
    photo->setRotationAngle(split->angle());
    // A transition of 0.4 on the split field gives the gradient 0.4 * 0.15 = 0.06.
    photo->setTransitionAmount(split->transition() * kTransitionScale);
    photo->setBlendModeType(kPhotoFilterBlendNormal);
    photo->setGradientType(kLinearGradient);
    photo->setInputImage(input);
    // A gradient that can't be made leaves the split field without one, never with an earlier render's.
    const KXSharedPtrCpp<KXCoreImage> image = photo->outputImage();
    KXSharedPtrCpp<KXCoreImage> gradient;
    (void)ctrlr->createImageWithTransform(params, image, gradient.outRef());
    // The gradient must be set before the base call below, which renders with it. An empty pointer
    // is set as well, and so clears the previous one.
    split->setGradientImage(gradient);
    if (const int status = KXCoreStackBundle::createImage(params, input, out); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}
