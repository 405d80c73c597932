#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXGaussianBlur1DRadius = CFSTR("GaussianBlur1DRadius");
inline constexpr CFStringRef kKXGaussianBlur1DDirection = CFSTR("GaussianBlur1DDirection");

/// One pass of a Gaussian blur, across or down; the Gaussian blur chains two. On the GPU each pass reads texel pairs
/// with one bilinear sample, and the CPU weighs them alike. The grey variant blurs the luma and gives a grey image.
class KXCoreFilterGaussianBlur1D final : public KXCoreFilterOf<KXCoreFilterGaussianBlur1D> {
public:
    static const KXFilterDefinition kDefinition;

    enum BlurDirection : int { kHorizontal = 0, kVertical = 1 };

    explicit KXCoreFilterGaussianBlur1D(bool gray = false);

    /// The deviation, times the scale factor.
    float radius() const { return paramFloat(kKXGaussianBlur1DRadius) * scaleFactor(); }
    void setRadius(float radius) { setParamFloat(kKXGaussianBlur1DRadius, radius); }
    BlurDirection blurDirection() const { return BlurDirection(paramInt(kKXGaussianBlur1DDirection)); }
    void setBlurDirection(BlurDirection direction) { setParamInt(kKXGaussianBlur1DDirection, direction); }
    bool isGray() const { return mGray; }

    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    std::string name() const override { return mGray ? "GaussianBlurGray1D" : "GaussianBlur1D"; }
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// The pass spreads itself over the cores, in tiles that read few rows beyond those they write.
    int maxCPUThreads() const override { return 1; }

private:
    /// How far the kernel reaches on each side.
    int pixelRadius() const;
    _KXRectF outputExtent() const override;
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

    bool mGray;
};
