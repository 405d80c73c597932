#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXBarrelDistortionAmount = CFSTR("BarrelDistortionAmount");

/// Bends an image radially about the centre of its extent: an output position at radius r, in coordinates where
/// the extent's edges lie at ±1, shows the input at radius r^a, a = 1 + 0.3·amount. Positive amounts magnify the
/// centre (barrel), negative ones the rim (pincushion). Not thread-safe: one filter object serves one draw at a time.
class KXCoreFilterBarrelDistortion final : public KXCoreFilterOf<KXCoreFilterBarrelDistortion> {
public:
    static const KXFilterDefinition kDefinition;

    float amount() const { return paramFloat(kKXBarrelDistortionAmount); }
    void setAmount(float amount) { setParamFloat(kKXBarrelDistortionAmount, amount); }
    /// The exponent a, from 0.7 to 1.3.
    float mappedAmount() const { return 1 + 0.3f * amount(); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    /// What `rect` samples: the bounds of all four of its edges mapped back, grown by the bilinear footprint.
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    _KXRectF mapRectForward(int index, _KXRectF rect) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;

    KXGPUSpirvCode* vertexListingSpirV() const override { return defaultVertexListingSpirV(); }
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXPointF mapPoint(int index, _KXPointF point, bool forward) const;
    _KXRectF mapRect(int index, _KXRectF rect, bool forward, bool allEdges = false) const;

    // Set by `vertexData` for the pass that draws this copy, and read by `updateShaderVariables`; not copied.
    mutable QMatrix4x4 mViewToImage;
    mutable QMatrix4x4 mImageToTexture;
};
