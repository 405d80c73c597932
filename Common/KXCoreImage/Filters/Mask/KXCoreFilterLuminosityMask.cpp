/*
 * Turns an image into a mask in one of two ways, chosen by useTransparency: its luma as grey, or
 * its alpha alone. The choice has to agree in two places, since outputImageDesc asks for a single
 * channel exactly when applyToCPUImage calls transparencyMask, which refuses a destination with
 * more planes.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterLuminosityMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsDriver.h"

const KXFilterDefinition KXCoreFilterLuminosityMask::kDefinition {
    .className = "KXCoreFilterLuminosityMask",
    .displayName = "LuminosityMask",
    .name = "LuminosityMask",
    .params = {boolParam(kKXLuminosityMaskUseTransparency, "Use Transparency",
                         {.initial = false, .min = false, .max = true, .uniform = "uUseTransparency"})},
    .fragment = KX_KERNEL(LuminosityMask_frag),
};

KX_REGISTER_FILTER(KXCoreFilterLuminosityMask);

std::string KXCoreFilterLuminosityMask::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("IDENTITY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

KXCoreImageDesc KXCoreFilterLuminosityMask::outputImageDesc() const
{
    // Luma keeps the format that the base class picks; the alpha mask is a single 16-bit channel.
    if (!useTransparency())
        return KXCoreFilter::outputImageDesc();
    KXCoreImageDesc desc;
    desc.setToOneChannel16();
    return desc;
}

int KXCoreFilterLuminosityMask::transparencyMask(const __KXImage* source, _KXRect rect, __KXImage* destination)
{
    // Both images and the plane count are checked before the first write, so a refused call leaves
    // the destination untouched.
    KX_REQUIRE(source && destination && KXImageGetNumPlanes(destination) == 1, kKXErrBadData);
    // Samples of one, two or four bytes are accepted; a source of another size fails as a bad
    // format.
    const int bytes = KXImageGetPlaneBytes(source);
    KX_REQUIRE(bytes == 1 || bytes == 2 || bytes == 4, kKXErrBadFormat);
    // The new pixel is built from the alpha alone, so the source's colour does not reach the mask.
    return KXEffectsMapPixels(
        destination, rect, nullptr, [](KXPixel pixel) { return KXPixel(pixel.a); }, source);
}

int KXCoreFilterLuminosityMask::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source, kKXErrBadData);
    const _KXRect area = KXRectFToKXRectISQ(rect);
    // One plane, as the output's description asks.
    if (useTransparency())
        return KX_LOGGED(transparencyMask(source, area, destination));
    return KX_LOGGED(KXEffectsDesaturate(source, destination, &area, kKXBlendModeNormal, 1.0f));
}
