/*
 * Adds one face's data to the portrait enhancer it derives from. Width, bounds and skin colour are
 * stored under three keys, which `removeFace` deletes and `ignoreOnCompare` names; a further key
 * that belongs to the face has to be added to both.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"

KXCoreFilterSkinEnhancer::KXCoreFilterSkinEnhancer()
{
    // The attributes' defaults: a new face starts untouched.
    setAmount(0);
    setMethod(1);
    setFaceWidth(0);
}

KXCoreFilterSkinEnhancer::~KXCoreFilterSkinEnhancer() = default;

void KXCoreFilterSkinEnhancer::removeFace(CFMutableDictionaryRef params)
{
    if (!params)
        return;
    params->remove(kKXPortraitEnhancerFaceWidth);
    params->remove(kKXPortraitEnhancerFaceBounds);
    params->remove(kKXPortraitEnhancerSkinColor);
}

void KXCoreFilterSkinEnhancer::remapCoordinate(IKXCorePortraitMapping* bundle)
{
    // The result goes to a separate member and the stored width stays in face coordinates, so
    // remapping again doesn't scale twice: 800 at a scaling of 0.5 gives 400 each time.
    mMappedFaceWidth = faceWidth() * bundleScalingForward(bundle);
}

bool KXCoreFilterSkinEnhancer::ignoreOnCompare(CFStringRef key) const
{
    return CFEqual(key, kKXPortraitEnhancerFaceWidth) || CFEqual(key, kKXPortraitEnhancerFaceBounds)
        || CFEqual(key, kKXPortraitEnhancerSkinColor);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSkinEnhancer::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> image = KXCoreFilterPortraitEnhancer::outputImage();
    noteMissing(faceWidth() > 0 ? nullptr : "a face: its width and bounds come from face detection");
    return image;
}

CFMutableDictionaryPtr KXCoreFilterSkinEnhancer::attributes() const
{
    return attributesWithSwitchesAsNumbers(kDefinition, {kKXPortraitEnhancerEnabled});
}
