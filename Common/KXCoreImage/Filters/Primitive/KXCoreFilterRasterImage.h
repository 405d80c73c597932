#pragma once

#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImageData.h"

inline constexpr CFStringRef kKXRasterImageScale = CFSTR("RasterImageScale");
inline constexpr CFStringRef kKXRasterImageScaleH = CFSTR("RasterImageScaleH");
inline constexpr CFStringRef kKXRasterImageScaleV = CFSTR("RasterImageScaleV");
inline constexpr CFStringRef kKXRasterImageExtent = CFSTR("RasterImageExtent");

/// Places held pixels into an image graph over an extent, scaled about the origin. A horizontal or vertical scale of 0
/// stands for the common one. Where the scaled pixels don't reach, the GPU gives transparent black and the CPU opaque
/// black.
class KXCoreFilterRasterImage final : public KXCoreFilterOf<KXCoreFilterRasterImage, KXCoreFilterRasterImageData> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterRasterImage();

    _KXRectF extent() const { return paramKXRectF(kKXRasterImageExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXRasterImageExtent, extent); }
    float scale() const { return paramFloat(kKXRasterImageScale); }
    void setScale(float scale) { setParamFloat(kKXRasterImageScale, scale); }
    void setScaleH(float scale) { setParamFloat(kKXRasterImageScaleH, scale); }
    void setScaleV(float scale) { setParamFloat(kKXRasterImageScaleV, scale); }
    float scaleH() const;
    float scaleV() const;

    int rotate(const KXCoreRotateParams& params) override;
    /// Follows a container that was resized: the scale grows with it, and the extent becomes the new rectangle.
    int containerRectChanged(_KXRectF oldRect, _KXRectF newRect);

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    const char* missingData() const override;
    CFMutableDictionaryPtr attributes() const override { return kDefinition.createAttributes(); }
    std::string description() const override;
    std::string graphvizInfo() const override { return KXUtilsFormat("scale:%4f", scale()); }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int createInfo(CFMutableDictionaryPtr& info) const override;
    int loadInfo(CFDictionaryRef info) override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    /// Input 0 is a 16-bit copy of the pixels, made once until they change.
    void makeInputImage();

private:
    _KXRectF outputExtent() const override { return KXRectFScale(extent(), scaleFactor()); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
