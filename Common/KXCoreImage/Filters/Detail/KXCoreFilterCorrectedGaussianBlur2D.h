#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"

/// A Gaussian blur for radii up to 1.5 pixels, drawn in one two-dimensional kernel. Each texel weighs what the
/// Gaussian integrates to over its width, not the Gaussian's value at its centre, so that radii below a pixel still
/// give a well-shaped kernel. It shares its key with the Gaussian blur.
class KXCoreFilterCorrectedGaussianBlur2D final : public KXCoreFilterOf<KXCoreFilterCorrectedGaussianBlur2D> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterCorrectedGaussianBlur2D();

    /// As stored, without the scale factor.
    float radius() const { return paramFloat(kKXGaussianBlurRadius); }
    void setRadius(float radius) { setParamFloat(kKXGaussianBlurRadius, radius); }
    /// The deviation in pixels: the radius times the scale factor.
    float sigma() const { return radius() * scaleFactor(); }

    std::string description() const override { return {}; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override { return !(sigma() > 0); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
