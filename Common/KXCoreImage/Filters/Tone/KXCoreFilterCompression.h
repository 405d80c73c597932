#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterSurfaceBlur2PassGray;

inline constexpr CFStringRef kKXCompressionAmount = CFSTR("CompressionAmount");
inline constexpr CFStringRef kKXCompressionQuality = CFSTR("CompressionQuality");

/// Compresses the tonal range locally: an edge-preserving grey blur of a tenth of the shorter side (input 1) turns,
/// through a contrast curve, into a mask that lifts dark regions and holds bright ones down, per channel. The blur is
/// the filter's own.
class KXCoreFilterCompression final : public KXCoreFilterOf<KXCoreFilterCompression> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterCompression();
    ~KXCoreFilterCompression() override;

    float amount() const { return paramFloat(kKXCompressionAmount); }
    void setAmount(float amount) { setParamFloat(kKXCompressionAmount, amount); }
    float quality() const { return paramFloat(kKXCompressionQuality); }
    void setQuality(float quality) { setParamFloat(kKXCompressionQuality, quality); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    KXSharedPtrCpp<KXCoreFilterSurfaceBlur2PassGray> mBlur;
};
