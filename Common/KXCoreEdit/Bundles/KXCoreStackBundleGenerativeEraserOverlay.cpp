/*
 * Builds a bundle with one overlay filter that tints its input in two fixed colours. The
 * constructor inserts the filter and sets the colours once; each call of createFiltersImage then
 * gives it a full mask and the input and returns its output.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleGenerativeEraserOverlay.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterMaskOverlays.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"

#include <cmath>

namespace {

/// An sRGB primary in the working space, each channel raised to 1.8, at half strength.
_KXVec4F workingColor(_KXVec3F color)
{
    // The argument is converted in place and then raised to the power: 0.5 would become about
    // 0.287, while 0 and 1 stay. A failed conversion is logged and the calculation goes on.
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    KX_LOGGED(
        KXColorProfileConvertColorKXVec3F(srgb.get(), working.get(), color, kKXRenderingIntentRelativeColorimetric));
    return {std::pow(color.x, 1.8f), std::pow(color.y, 1.8f), std::pow(color.z, 1.8f), 0.5f};
}

} // namespace

KXCoreStackBundleGenerativeEraserOverlay::KXCoreStackBundleGenerativeEraserOverlay()
{
    KX_LOGGED(insertFilterWithClassNameAtIndex(QStringLiteral("KXCoreFilterQuickMaskOverlay"), nullptr, -1));
    // The insertion above only logs an error, so the filter may be missing here.
    if (KXCoreFilterQuickMaskOverlay* overlay = spotColorFilter()) {
        overlay->setKeepColor(keepColor());
        overlay->setDropColor(dropColor());
    }
    setTemporary(true);
}

_KXVec4F KXCoreStackBundleGenerativeEraserOverlay::keepColor()
{
    return workingColor({1, 0, 0});
}

_KXVec4F KXCoreStackBundleGenerativeEraserOverlay::dropColor()
{
    return workingColor({0, 1, 0});
}

KXCoreFilterQuickMaskOverlay* KXCoreStackBundleGenerativeEraserOverlay::spotColorFilter() const
{
    // Relies on the overlay being the first filter of the bundle, as the constructor leaves it.
    return filterAtIndex<KXCoreFilterQuickMaskOverlay>(0);
}

int KXCoreStackBundleGenerativeEraserOverlay::createFiltersImage(KXCoreStackCreateImageParams&, KXCoreImage* input,
                                                                 KXCoreImage*& out)
{
    // Cleared first, so that an early return leaves the caller with null.
    out = nullptr;
    KXCoreFilterQuickMaskOverlay* overlay = spotColorFilter();
    // The overlay's mask is made over the input's extent: there is none without an input.
    KX_REQUIRE(input, kKXErrBadParam);
    // The overlay covers the whole input; the bundle's own mask decides where it shows.
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    // A single-channel image of 1 over the whole extent.
    fill->setSingleChannelColor(1.0f);
    fill->setExtent(input->extent());
    const KXSharedPtrCpp<KXCoreImage> mask = fill->outputImage();
    overlay->setMaskImage(mask.get());
    overlay->setInputImage(input);
    // Hands the reference over to the caller, who must release it.
    out = overlay->outputImage().detach();
    return kKXNoError;
}
