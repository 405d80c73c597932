#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterEyeEnhancer;
class IKXCorePortraitMapping;
struct KXFilterDefinition;

/// The base of the filters that retouch one face of a portrait bundle: the skin, eye, mouth and face-shape filters.
/// Before each render the bundle sets inputs 0 and 1 of every enabled one to its input image, links the face's eye
/// filter, hands it the bundle's opacity and lets it map its stored face geometry into the render's coordinates, in
/// that order, so that `outputImage` always finds these current. Not registered: it is never made by itself.
///
/// Stored geometry lives in the parameters (in the coordinates in which the bundle keeps its face, so that it is
/// archived and survives a new crop); the render-space geometry that `remapCoordinate` derives lives in members, which
/// `copy` carries. Outside a bundle (a null bundle) the stored geometry is the render geometry.
class KXCoreFilterPortraitEnhancerBase : public KXCoreFilter {
public:
    /// Whether every adjustment holds exactly the value that `reset` writes; geometry and switches take no part.
    virtual bool isReset() const = 0;
    /// Writes the adjustments' reset values; geometry and switches stay.
    virtual void reset() = 0;
    /// Recomputes the render-space geometry from the stored one through the bundle's mappings.
    virtual void remapCoordinate(IKXCorePortraitMapping*) {}
    /// Links the face's eye filter, which may be null; a class that needs it keeps a reference of its own.
    virtual void setEyeEnhancerFilter(KXCoreFilterEyeEnhancer*) {}
    /// The bundle's opacity, for a class that applies it itself.
    virtual void setOpacity(float) {}

    /// Merges the archive into the parameters: its keys replace or join, the others keep their values, so that an
    /// archive written before a parameter existed leaves that parameter at its construction value.
    int loadInfo(CFDictionaryRef info) override;

protected:
    KXCoreFilterPortraitEnhancerBase() = default;

    /// The bundle's mappings of a stored point, an angle in radians and a length; each is identity without a bundle.
    static _KXPointF bundlePointForward(IKXCorePortraitMapping* bundle, _KXPointF point);
    static float bundleAngleForward(IKXCorePortraitMapping* bundle, float radians);
    static float bundleScalingForward(IKXCorePortraitMapping* bundle);
    /// The class's attributes, where the default, identity, minimum and maximum of each listed switch are the numbers 0
    /// and 1, as the portrait filters describe their switches.
    static CFMutableDictionaryPtr attributesWithSwitchesAsNumbers(const KXFilterDefinition& definition,
                                                                  std::initializer_list<CFStringRef> switches);
};

/// The render input at `index`, or input 0 where it is missing, so that every sampler of a kernel is bound.
KXCoreImage* KXCoreFilterInputOrFirst(const KXCoreFilter& filter, int index);
