#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterDesaturate;
class KXCoreFilterDetail;
class KXCoreFilterFilmGrain;
class KXCoreFilterGlow;

inline constexpr CFStringRef kKXGrungeAmount = CFSTR("GrungeAmount");
inline constexpr CFStringRef kKXGrungeBrightness = CFSTR("GrungeBrightness");
inline constexpr CFStringRef kKXGrungeSaturation = CFSTR("GrungeSaturation");
inline constexpr CFStringRef kKXGrungeDetail = CFSTR("GrungeDetail");
inline constexpr CFStringRef kKXGrungeGlowAmount = CFSTR("GrungeGlowAmount");
inline constexpr CFStringRef kKXGrungeGlowStyle = CFSTR("GrungeGlowStyle");
inline constexpr CFStringRef kKXGrungeGrainAmount = CFSTR("GrungeGrainAmount");
inline constexpr CFStringRef kKXGrungeGrainSize = CFSTR("GrungeGrainSize");

/// A gritty, worn look: a fixed chain of a brightness and saturation pass of its own, a multiply with the photo's
/// greyscale copy, a detail boost, a glow and film grain, each left out at its neutral value. A driver: the inner
/// filters are its own, made on first use; `outputImage` must not run on two threads at once.
class KXCoreFilterGrunge final : public KXCoreFilterOf<KXCoreFilterGrunge> {
public:
    static const KXFilterDefinition kDefinition;

    /// The glow's radius as a share of the photo's shorter side, so that previews and exports match.
    static constexpr float kGlowRadiusShare = 0.03f;

    KXCoreFilterGrunge();
    ~KXCoreFilterGrunge() override;

    float amount() const { return paramFloat(kKXGrungeAmount); }
    void setAmount(float value) { setParamFloat(kKXGrungeAmount, value); }
    float brightness() const { return paramFloat(kKXGrungeBrightness); }
    void setBrightness(float value) { setParamFloat(kKXGrungeBrightness, value); }
    float saturation() const { return paramFloat(kKXGrungeSaturation); }
    void setSaturation(float value) { setParamFloat(kKXGrungeSaturation, value); }
    float detail() const { return paramFloat(kKXGrungeDetail); }
    void setDetail(float value) { setParamFloat(kKXGrungeDetail, value); }
    float glowAmount() const { return paramFloat(kKXGrungeGlowAmount); }
    void setGlowAmount(float value) { setParamFloat(kKXGrungeGlowAmount, value); }
    int glowStyle() const { return paramInt(kKXGrungeGlowStyle); }
    void setGlowStyle(int style) { setParamInt(kKXGrungeGlowStyle, style); }
    float grainAmount() const { return paramFloat(kKXGrungeGrainAmount); }
    void setGrainAmount(float value) { setParamFloat(kKXGrungeGrainAmount, value); }
    float grainSize() const { return paramFloat(kKXGrungeGrainSize); }
    void setGrainSize(float value) { setParamFloat(kKXGrungeGrainSize, value); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreFilterDesaturate> mDesaturate;
    KXSharedPtrCpp<KXCoreFilterDetail> mDetail;
    KXSharedPtrCpp<KXCoreFilterGlow> mGlow;
    KXSharedPtrCpp<KXCoreFilterFilmGrain> mGrain;
};
