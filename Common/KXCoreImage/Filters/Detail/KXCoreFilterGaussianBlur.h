#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

class KXCoreFilterBilinearScaleTransform;
class KXCoreFilterBlend;
class KXCoreFilterGaussianBlur1D;

inline constexpr CFStringRef kKXGaussianBlurRadius = CFSTR("GaussianBlurRadius");
inline constexpr CFStringRef kKXGaussianBlurAmount = CFSTR("GaussianBlurAmount");
inline constexpr CFStringRef kKXGaussianBlurBlendMode = CFSTR("GaussianBlurBlendMode");

/// A Gaussian blur of any radius: two one-dimensional passes, run on a reduced copy for radii above 25 pixels, and
/// a blend over the input when the amount or the mode asks for one. It draws nothing itself. The inner filters are
/// its own, made on first use; copies make theirs.
class KXCoreFilterGaussianBlur : public KXCoreFilterOf<KXCoreFilterGaussianBlur> {
public:
    static const KXFilterDefinition kDefinition;

    explicit KXCoreFilterGaussianBlur(bool gray = false);
    ~KXCoreFilterGaussianBlur() override;

    /// The deviation in pixels at 100 %, times the scale factor.
    float radius() const { return paramFloat(kKXGaussianBlurRadius) * scaleFactor(); }
    void setRadius(float radius) { setParamFloat(kKXGaussianBlurRadius, radius); }
    float amount() const { return paramFloat(kKXGaussianBlurAmount); }
    void setAmount(float amount) { setParamFloat(kKXGaussianBlurAmount, amount); }
    KXBlendMode blendMode() const { return KXBlendMode(uint32_t(paramInt(kKXGaussianBlurBlendMode))); }
    void setBlendMode(KXBlendMode mode) { setParamInt(kKXGaussianBlurBlendMode, int(mode)); }
    bool isGray() const { return mGray; }

    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string name() const override { return mGray ? "GaussianBlurGray" : "GaussianBlur"; }
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;

private:
    bool mGray;
    KXSharedPtrCpp<KXCoreFilterGaussianBlur1D> mAcross;
    KXSharedPtrCpp<KXCoreFilterGaussianBlur1D> mDown;
    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mScaler;
    KXSharedPtrCpp<KXCoreFilterBlend> mBlend;
};

/// Blurs the luma, and gives a grey image.
class KXCoreFilterGaussianBlurGray final : public KXCoreFilterGaussianBlur {
public:
    KXCoreFilterGaussianBlurGray()
        : KXCoreFilterGaussianBlur(true)
    {
    }
};

/// Reads beyond the input's edge as the sampler's border colour, transparent black unless set, rather than repeating
/// the edge, so that the result fades out at the border.
class KXCoreFilterGaussianBlurClampToBorder final : public KXCoreFilterGaussianBlur {
public:
    KXCoreFilterGaussianBlurClampToBorder()
        : KXCoreFilterGaussianBlur(false)
    {
        setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToBorder);
    }
};
