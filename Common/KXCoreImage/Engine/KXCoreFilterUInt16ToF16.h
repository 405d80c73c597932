#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXUInt16ToF16Conversion = CFSTR("UInt16ToF16Conversion");
inline constexpr CFStringRef kKXUInt16ToF16Extent = CFSTR("UINt16ToF16Extent");

/// Turns an image whose texture holds unsigned 16-bit integers into half floats that the rest of the engine can
/// sample and blend, multiplying each value by a factor. Texels are read exactly; texel (0, 0) of the input lands at
/// the origin of the extent.
class KXCoreFilterUInt16ToF16 final : public KXCoreFilterOf<KXCoreFilterUInt16ToF16> {
public:
    static const KXFilterDefinition kDefinition;

    float conversion() const { return paramFloat(kKXUInt16ToF16Conversion); }
    void setConversion(float factor) { setParamFloat(kKXUInt16ToF16Conversion, factor); }
    _KXRectF extent() const { return paramKXRectF(kKXUInt16ToF16Extent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXUInt16ToF16Extent, extent); }

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    KXCoreImageDesc outputImageDesc() const override;
    std::string description() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
