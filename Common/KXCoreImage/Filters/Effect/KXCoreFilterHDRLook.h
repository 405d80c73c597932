#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarity.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDetail.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterCompression.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterDesaturate.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSaturation.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterShadowsAndHilights.h"

inline constexpr CFStringRef kKXHDRLookCompression = CFSTR("HDRLookCompression");
inline constexpr CFStringRef kKXHDRLookDetail = CFSTR("HDRLookDetail");
inline constexpr CFStringRef kKXHDRLookClarity = CFSTR("HDRLookClarity");
inline constexpr CFStringRef kKXHDRLookHilights = CFSTR("HDRLookHilights");
inline constexpr CFStringRef kKXHDRLookShadows = CFSTR("HDRLookShadows");
inline constexpr CFStringRef kKXHDRLookVibrance = CFSTR("HDRLookVibrance");
inline constexpr CFStringRef kKXHDRLookGlow = CFSTR("HDRLookGlow");
inline constexpr CFStringRef kKXHDRLookGrunge = CFSTR("HDRLookGrunge");

/// The look of a tone-mapped HDR image from eight sliders, as a chain of tone, colour and detail filters: detail,
/// compression, clarity, shadows and highlights, a soft-light glow of a blurred copy, vibrance and a multiplied grey
/// copy. It draws nothing itself. The eight stage filters are its own: made on the first output, kept until it is
/// destroyed, never copied; each output gives them its parameters, inputs and scale factor.
class KXCoreFilterHDRLook final : public KXCoreFilterOf<KXCoreFilterHDRLook> {
public:
    static const KXFilterDefinition kDefinition;

    float compressionAmount() const { return paramFloat(kKXHDRLookCompression); }
    void setCompressionAmount(float value) { setParamFloat(kKXHDRLookCompression, value); }
    float detailAmount() const { return paramFloat(kKXHDRLookDetail); }
    void setDetailAmount(float value) { setParamFloat(kKXHDRLookDetail, value); }
    float clarityAmount() const { return paramFloat(kKXHDRLookClarity); }
    void setClarityAmount(float value) { setParamFloat(kKXHDRLookClarity, value); }
    float hilightsAmount() const { return paramFloat(kKXHDRLookHilights); }
    void setHilightsAmount(float value) { setParamFloat(kKXHDRLookHilights, value); }
    float shadowsAmount() const { return paramFloat(kKXHDRLookShadows); }
    void setShadowsAmount(float value) { setParamFloat(kKXHDRLookShadows, value); }
    float vibranceAmount() const { return paramFloat(kKXHDRLookVibrance); }
    void setVibranceAmount(float value) { setParamFloat(kKXHDRLookVibrance, value); }
    float glowAmount() const { return paramFloat(kKXHDRLookGlow); }
    void setGlowAmount(float value) { setParamFloat(kKXHDRLookGlow, value); }
    float grungeAmount() const { return paramFloat(kKXHDRLookGrunge); }
    void setGrungeAmount(float value) { setParamFloat(kKXHDRLookGrunge, value); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;

private:
    KXSharedPtrCpp<KXCoreFilterDetail> mDetail;
    KXSharedPtrCpp<KXCoreFilterCompression> mCompression;
    KXSharedPtrCpp<KXCoreFilterClarity> mClarity;
    KXSharedPtrCpp<KXCoreFilterShadowsAndHilights> mShadows;
    KXSharedPtrCpp<KXCoreFilterGaussianBlur> mBlur;
    KXSharedPtrCpp<KXCoreFilterBlend> mGlow;
    KXSharedPtrCpp<KXCoreFilterVibrance> mVibrance;
    KXSharedPtrCpp<KXCoreFilterDesaturate> mGrunge;
};
