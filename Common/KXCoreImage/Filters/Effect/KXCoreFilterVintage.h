#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreCurveTable.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"

inline constexpr CFStringRef kKXVintageAmount = CFSTR("VintageAmount");
inline constexpr CFStringRef kKXVintageSaturation = CFSTR("VintageSaturation");
inline constexpr CFStringRef kKXVintageGrainAmount = CFSTR("VintageGrainAmount");
inline constexpr CFStringRef kKXVintageGrainSize = CFSTR("VintageGrainSize");

/// An aged photograph: a change of saturation, three tone curves from a table blended in by the amount, and film grain
/// from a chained grain filter. Until a table is set the curves keep red and green and lift the blue's ends. The grain
/// filter is made on the first output with grain and kept; a copy takes its source's grain filter, as it takes the
/// curves (each image the grain filter returns holds a copy of its own, so later settings never reach it).
class KXCoreFilterVintage final : public KXCoreFilterOf<KXCoreFilterVintage> {
public:
    static const KXFilterDefinition kDefinition;

    float amount() const { return paramFloat(kKXVintageAmount); }
    void setAmount(float value) { setParamFloat(kKXVintageAmount, value); }
    float saturation() const { return paramFloat(kKXVintageSaturation); }
    void setSaturation(float value) { setParamFloat(kKXVintageSaturation, value); }
    float grainAmount() const { return paramFloat(kKXVintageGrainAmount); }
    void setGrainAmount(float value) { setParamFloat(kKXVintageGrainAmount, value); }
    float grainSize() const { return paramFloat(kKXVintageGrainSize); }
    void setGrainSize(float value) { setParamFloat(kKXVintageGrainSize, value); }

    /// Takes exactly the 768 floats of a table; any other length is refused and changes nothing.
    int updateCurves(std::span<const float> table) { return mCurves.set(table); }
    static const KXCoreCurveTable::Table& defaultCurves();

    void copy(const KXCoreFilter* from) override;
    /// The vintage pass when amount or saturation act, then the held grain filter when the grain does.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXCoreCurveTable mCurves;
    KXSharedPtrCpp<KXCoreFilterFilmGrain> mGrain;
};
