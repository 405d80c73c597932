#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <array>

inline constexpr CFStringRef kKXBlackAndWhiteColorResponseRed = CFSTR("BlackAndWhiteColorResponseRed");
inline constexpr CFStringRef kKXBlackAndWhiteColorResponseYellow = CFSTR("BlackAndWhiteColorResponseYellow");
inline constexpr CFStringRef kKXBlackAndWhiteColorResponseGreen = CFSTR("BlackAndWhiteColorResponseGreen");
inline constexpr CFStringRef kKXBlackAndWhiteColorResponseAqua = CFSTR("BlackAndWhiteColorResponseAqua");
inline constexpr CFStringRef kKXBlackAndWhiteColorResponseBlue = CFSTR("BlackAndWhiteColorResponseBlue");
inline constexpr CFStringRef kKXBlackAndWhiteColorResponseMagenta = CFSTR("BlackAndWhiteColorResponseMagenta");

/// Grey as the pixel's luma plus weighted amounts of its primary and secondary colour parts, so that a negative blue
/// weight darkens blue areas.
class KXCoreFilterBlackAndWhiteColorResponse final : public KXCoreFilterOf<KXCoreFilterBlackAndWhiteColorResponse> {
public:
    static const KXFilterDefinition kDefinition;
    /// The keys of the weights of red, yellow, green, aqua, blue and magenta, in that order.
    static const std::array<CFStringRef, 6> kWeightKeys;

    float red() const { return paramFloat(kKXBlackAndWhiteColorResponseRed); }
    void setRed(float weight) { setParamFloat(kKXBlackAndWhiteColorResponseRed, weight); }
    float yellow() const { return paramFloat(kKXBlackAndWhiteColorResponseYellow); }
    void setYellow(float weight) { setParamFloat(kKXBlackAndWhiteColorResponseYellow, weight); }
    float green() const { return paramFloat(kKXBlackAndWhiteColorResponseGreen); }
    void setGreen(float weight) { setParamFloat(kKXBlackAndWhiteColorResponseGreen, weight); }
    float aqua() const { return paramFloat(kKXBlackAndWhiteColorResponseAqua); }
    void setAqua(float weight) { setParamFloat(kKXBlackAndWhiteColorResponseAqua, weight); }
    float blue() const { return paramFloat(kKXBlackAndWhiteColorResponseBlue); }
    void setBlue(float weight) { setParamFloat(kKXBlackAndWhiteColorResponseBlue, weight); }
    float magenta() const { return paramFloat(kKXBlackAndWhiteColorResponseMagenta); }
    void setMagenta(float weight) { setParamFloat(kKXBlackAndWhiteColorResponseMagenta, weight); }

    /// Weights that suit the image, under the weight keys, in a new dictionary that the caller owns. On failure they
    /// are all 0 and the status says why.
    static int createAutoColorResponseValues(const __KXImage* image, CFMutableDictionaryPtr& values);

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    std::array<float, 6> weights() const;
};
