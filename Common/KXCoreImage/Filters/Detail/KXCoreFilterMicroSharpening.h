#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterCorrectedGaussianBlur2D;
class KXCoreFilterSobel5x5;

inline constexpr CFStringRef kKXMicroSharpeningRadius = CFSTR("Radius");
inline constexpr CFStringRef kKXMicroSharpeningAmount = CFSTR("Amount");
inline constexpr CFStringRef kKXMicroSharpeningThreshold = CFSTR("Threshold");

/// Sharpens fine texture in the luma and leaves edges alone: the luma's unsharp mask over a small corrected Gaussian
/// is added with a weight that falls to 0 as the blur's strongest Sobel gradient rises to the threshold, in 8-bit
/// levels. Inputs 1 and 2 are the blur and its gradients, which `outputImage` makes with the filter's own two
/// filters; copies make theirs.
class KXCoreFilterMicroSharpening final : public KXCoreFilterOf<KXCoreFilterMicroSharpening> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterMicroSharpening();
    ~KXCoreFilterMicroSharpening() override;

    float radius() const { return paramFloat(kKXMicroSharpeningRadius); }
    void setRadius(float radius) { setParamFloat(kKXMicroSharpeningRadius, radius); }
    float amount() const { return paramFloat(kKXMicroSharpeningAmount); }
    void setAmount(float amount) { setParamFloat(kKXMicroSharpeningAmount, amount); }
    float threshold() const { return paramFloat(kKXMicroSharpeningThreshold); }
    void setThreshold(float threshold) { setParamFloat(kKXMicroSharpeningThreshold, threshold); }

    void copy(const KXCoreFilter* from) override { copyBase(from); }
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreFilterSobel5x5> mEdges;
    KXSharedPtrCpp<KXCoreFilterCorrectedGaussianBlur2D> mBlur;
};
