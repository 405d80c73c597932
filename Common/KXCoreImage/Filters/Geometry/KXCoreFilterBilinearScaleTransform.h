#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXBilinearScale = CFSTR("BilinearScale");

/// Scales an image by one factor about the origin (0, 0), bilinearly, repeating its edge outward. A scale within 0.001
/// of 1 leaves the input as it is.
class KXCoreFilterBilinearScaleTransform final : public KXCoreFilterOf<KXCoreFilterBilinearScaleTransform> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterBilinearScaleTransform();

    /// The output's size divided by the input's.
    float scale() const { return paramFloat(kKXBilinearScale); }
    void setScale(float scale) { setParamFloat(kKXBilinearScale, scale); }
    /// Snaps the output extent to whole pixels, at least one by one. Not archived.
    void setQuantizeOutput(bool quantize) { mQuantizeOutput = quantize; }
    bool quantizeOutput() const { return mQuantizeOutput; }
    /// Whether a filter at this scale would do anything, enlargements included.
    static bool willDownsample(float scale);

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    std::string graphvizInfo() const override;

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    int mapPointsForward(int index, int count, _KXPointF* points) const override;
    int mapPointsBackward(int index, int count, _KXPointF* points) const override;
    _KXRectF mapRectForward(int index, _KXRectF rect) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;

    KXGPUSpirvCode* vertexListingSpirV() const override { return defaultVertexListingSpirV(); }
    KXGPUSpirvCode* fragmentListingSpirV() const override { return defaultFragmentListingSpirV(); }
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool mQuantizeOutput = false;
};
