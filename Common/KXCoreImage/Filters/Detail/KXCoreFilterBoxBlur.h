#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterBilinearScaleTransform;
class KXCoreFilterBoxBlur1D;

inline constexpr CFStringRef kKXBoxBlurRadius = CFSTR("BoxBlurRadius");

/// A box blur of any radius: two box passes on a copy reduced to half size, or to 25 / radius above a radius of 25,
/// so that a pass never averages more than 51 texels, enlarged again. It draws nothing itself. The inner filters are
/// its own, made on first use; copies make theirs.
class KXCoreFilterBoxBlur final : public KXCoreFilterOf<KXCoreFilterBoxBlur> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterBoxBlur();
    ~KXCoreFilterBoxBlur() override;

    /// The stored radius times the scale factor, rounded half away from zero.
    unsigned radius() const;
    void setRadius(unsigned radius) { setParamInt(kKXBoxBlurRadius, int(radius)); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    /// The blur has no node of its own to describe.
    std::string description() const override;

private:
    KXSharedPtrCpp<KXCoreFilterBoxBlur1D> mAcross;
    KXSharedPtrCpp<KXCoreFilterBoxBlur1D> mDown;
    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mScaler;
};
