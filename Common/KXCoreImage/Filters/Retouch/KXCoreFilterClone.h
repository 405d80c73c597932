#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXCloneFilterOffset = CFSTR("kCloneFilterOffset");
inline constexpr CFStringRef kKXCloneFilterOpacity = CFSTR("kCloneFilterOpacity");
inline constexpr CFStringRef kKXBlemishFilterTextureSize = CFSTR("kBlemishFilterTextureSize");
inline constexpr CFStringRef kKXBlemishFilterOpacity = CFSTR("kBlemishFilterOpacity");

/// One clone stroke: copies the image's pixels from a fixed offset (in pixels of the render scale) into the area under
/// the stroke's mask. Inputs: 0 the image, 1 the stroke mask (first channel). It renders on the CPU only.
class KXCoreFilterClone final : public KXCoreFilterOf<KXCoreFilterClone> {
public:
    static const KXFilterDefinition kDefinition;

    void setMaskImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    _KXPointF offset() const { return paramKXPointF(kKXCloneFilterOffset); }
    void setOffset(_KXPointF offset) { setParamKXPointF(kKXCloneFilterOffset, offset); }
    float opacity() const { return paramFloat(kKXCloneFilterOpacity); }
    void setOpacity(float opacity) { setParamFloat(kKXCloneFilterOpacity, opacity); }

    std::string description() const override;
    bool hasGPUPath() const override { return false; }
    /// The image and the stroke's mask.
    int requiredInputCount() const override { return 2; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// Maps the offset as a point.
    int applyTransform(const QMatrix4x4& matrix) override;
    /// Scales the offset by the change of the container's width and height.
    int containerRectChanged(const _KXRectF& oldRect, const _KXRectF& newRect);
};

/// One blemish stroke: covers what lies under the stroke's mask with the skin about a texture size around it. Inputs:
/// 0 the image, 1 the stroke mask. It renders on the CPU only, on one thread.
class KXCoreFilterBlemish final : public KXCoreFilterOf<KXCoreFilterBlemish> {
public:
    static const KXFilterDefinition kDefinition;

    void setMaskImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    int textureSize() const { return paramInt(kKXBlemishFilterTextureSize); }
    void setTextureSize(int size) { setParamInt(kKXBlemishFilterTextureSize, size); }
    float opacity() const { return paramFloat(kKXBlemishFilterOpacity); }
    void setOpacity(float opacity) { setParamFloat(kKXBlemishFilterOpacity, opacity); }

    std::string description() const override;
    bool hasGPUPath() const override { return false; }
    int maxCPUThreads() const override { return 1; }
    int requiredInputCount() const override { return 2; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
