#pragma once

#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancer.h"

inline constexpr CFStringRef kKXPortraitEnhancerEnabled = CFSTR("PortraitEnhancerEnabled");
inline constexpr CFStringRef kKXPortraitEnhancerFaceWidth = CFSTR("PortraitEnhancerFaceWidth");
inline constexpr CFStringRef kKXPortraitEnhancerFaceBounds = CFSTR("PortraitEnhancerFaceBounds");

/// The skin filter of one detected face (item 0 of a portrait bundle): the portrait enhancer with an on/off switch and
/// the face's width and bounds, whose width it maps into each render so that every radius follows the face's size.
/// Switched off, it still draws the grain of method 1 and the eye effects.
class KXCoreFilterSkinEnhancer final : public KXCoreFilterOf<KXCoreFilterSkinEnhancer, KXCoreFilterPortraitEnhancer> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterSkinEnhancer();
    ~KXCoreFilterSkinEnhancer() override;

    bool enabled() const override { return paramBool(kKXPortraitEnhancerEnabled); }
    void setEnabled(bool enabled) { setParamBool(kKXPortraitEnhancerEnabled, enabled); }
    /// In the bundle's face coordinates (the photo at 100 %).
    float faceWidth() const override { return paramFloat(kKXPortraitEnhancerFaceWidth); }
    void setFaceWidth(float width) { setParamFloat(kKXPortraitEnhancerFaceWidth, width); }
    _KXRectF faceBounds() const { return paramKXRectF(kKXPortraitEnhancerFaceBounds); }
    void setFaceBounds(_KXRectF bounds) { setParamKXRectF(kKXPortraitEnhancerFaceBounds, bounds); }
    /// Removes what belongs to one face (width, bounds, skin colour) from stored parameters; nothing for null.
    static void removeFace(CFMutableDictionaryRef params);

    void remapCoordinate(IKXCorePortraitMapping* bundle) override;
    /// The portrait enhancer's picture; one that keeps input 0 as it is for want of a face says so.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    bool ignoreOnCompare(CFStringRef key) const override;
    /// The switch is described by the numbers 0, 0 and 1 as its default, minimum and maximum.
    CFMutableDictionaryPtr attributes() const override;
};
