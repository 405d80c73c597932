#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreCurveTable.h"

#include <array>
#include <memory>
#include <span>

inline constexpr CFStringRef kKXCrossProcessAmount = CFSTR("CrossProcessAmount");
inline constexpr CFStringRef kKXCrossProcessBrightness = CFSTR("CrossProcessBrightness");
inline constexpr CFStringRef kKXCrossProcessContrast = CFSTR("CrossProcessContrast");
inline constexpr CFStringRef kKXCrossProcessSaturation = CFSTR("CrossProcessSaturation");

/// Film developed in the wrong chemistry: saturation, brightness and contrast, then three tone curves from a table of
/// 256 (red, green, blue) entries, blended in by the amount. Until a table is set the classic cross-processed curves
/// are used. Copies share the table, which `updateCurves` replaces whole.
class KXCoreFilterCrossProcess final : public KXCoreFilterOf<KXCoreFilterCrossProcess> {
public:
    static const KXFilterDefinition kDefinition;
    using CurveTable = KXCoreCurveTable::Table;

    float amount() const { return paramFloat(kKXCrossProcessAmount); }
    void setAmount(float value) { setParamFloat(kKXCrossProcessAmount, value); }
    float brightness() const { return paramFloat(kKXCrossProcessBrightness); }
    void setBrightness(float value) { setParamFloat(kKXCrossProcessBrightness, value); }
    float contrast() const { return paramFloat(kKXCrossProcessContrast); }
    void setContrast(float value) { setParamFloat(kKXCrossProcessContrast, value); }
    float saturation() const { return paramFloat(kKXCrossProcessSaturation); }
    void setSaturation(float value) { setParamFloat(kKXCrossProcessSaturation, value); }

    /// Takes exactly the 768 floats of a table; any other length is refused and changes nothing.
    int updateCurves(std::span<const float> table);
    static const CurveTable& defaultCurves();

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXCoreCurveTable mCurves;
};
