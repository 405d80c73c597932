#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreCropParams.h"

inline constexpr CFStringRef kKXCropRect = CFSTR("CropRect");

/// Restricts an image to a rectangle without moving its pixels. The rectangle is kept at 100 % and scaled by the
/// filter's scale factor; the infinite rectangle, as at first, crops nothing.
class KXCoreFilterCrop final : public KXCoreFilterOf<KXCoreFilterCrop> {
public:
    static const KXFilterDefinition kDefinition;

    void setInputImage(KXCoreImage* image) override { setInputImageAtIndex(0, image); }
    /// At 100 %.
    void setCropRect(_KXRectF rect) { setParamKXRectF(kKXCropRect, rect); }
    /// At the filter's scale, shrunk to the whole pixels inside it.
    _KXRectF cropRect() const;
    /// At 100 %, in whole pixels.
    _KXRectF cropRect100() const { return KXRectFToKXRectFISQ(paramKXRectF(kKXCropRect)); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    std::string graphvizInfo() const override;

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int, _KXRectF rect) const override { return rect; }
    KXGPUSpirvCode* vertexListingSpirV() const override { return defaultVertexListingSpirV(); }
    KXGPUSpirvCode* fragmentListingSpirV() const override { return defaultFragmentListingSpirV(); }
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
};
