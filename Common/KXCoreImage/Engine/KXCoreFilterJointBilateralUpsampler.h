#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXJointBilateralUpsamplerSpatialSigma = CFSTR("JointBilateralUpsamplerSpatialSigma");
inline constexpr CFStringRef kKXJointBilateralUpsamplerRangeSigma = CFSTR("JointBilateralUpsamplerRangeSigma");
inline constexpr CFStringRef kKXJointBilateralUpsamplerUsePyramid = CFSTR("JointBilateralUpsamplerUsePyramid");

/// Brings a low-resolution image (a mask, a depth map, a matte) up to the resolution of a full-resolution guide,
/// following the guide's edges: each output pixel is the mean of the input around the matching place, weighted by the
/// distance and by how far the guide's colour there differs from the guide's colour at the pixel. With the pyramid,
/// the guide's resolution is reached in steps of two.
///
/// Input 0 is the guide, in whose extent and resolution the output lies; input 1 is the low-resolution input.
class KXCoreFilterJointBilateralUpsampler final : public KXCoreFilterOf<KXCoreFilterJointBilateralUpsampler> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterJointBilateralUpsampler();

    void setGuideImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    void setInputImage(KXCoreImage* image) override { setInputImageAtIndex(1, image); }
    /// In guide pixels at 100 %.
    void setSpatialSigma(float sigma) { setParamFloat(kKXJointBilateralUpsamplerSpatialSigma, sigma); }
    /// At the render scale.
    float spatialSigma() const { return paramFloat(kKXJointBilateralUpsamplerSpatialSigma) * scaleFactor(); }
    /// In the units of the guide's colour components.
    void setRangeSigma(float sigma) { setParamFloat(kKXJointBilateralUpsamplerRangeSigma, sigma); }
    float rangeSigma() const { return paramFloat(kKXJointBilateralUpsamplerRangeSigma); }
    void setUsePyramid(bool use) { setParamBool(kKXJointBilateralUpsamplerUsePyramid, use); }
    bool usePyramid() const { return paramBool(kKXJointBilateralUpsamplerUsePyramid); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    KXCoreImageDesc outputImageDesc() const override;
    std::string description() const override { return {}; }

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeMapped; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    int mapPointsForward(int index, int count, _KXPointF* points) const override;
    int mapPointsBackward(int index, int count, _KXPointF* points) const override;
    _KXRectF mapRectForward(int index, _KXRectF rect) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;

    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

    /// The radius of the window at the render scale: 2.5 sigmas, rounded.
    int spatialRadius() const;

private:
    /// The ratio of input `index`'s extent to the guide's, in x and in y.
    _KXSizeF ratio(int index) const;
};
