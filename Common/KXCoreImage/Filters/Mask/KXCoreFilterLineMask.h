#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"
#include "Common/KXCoreImage/Filters/Mask/KXLineMaskShape.h"

inline constexpr CFStringRef kKXLineMaskPaintMode = CFSTR("LineMaskPaintMode");
inline constexpr CFStringRef kKXLineMaskOpacity = CFSTR("LineMaskOpacity");
inline constexpr CFStringRef kKXLineMaskFeather = CFSTR("LineMaskFeather");
inline constexpr CFStringRef kKXLineMaskInvert = CFSTR("LineMaskInvert");
inline constexpr CFStringRef kKXLineMaskExtentOverride = CFSTR("LineMaskExtentOverride");
inline constexpr CFStringRef kKXLineMaskData = CFSTR("LineMaskData");

/// A mask drawn from a user's outline with a painter: the inside one grey and the rest of the extent another, by paint
/// mode, opacity and invert, its edge softened by a Gaussian blur of the feather. It has no inputs.
class KXCoreFilterLineMask final : public KXCoreFilterOf<KXCoreFilterLineMask> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterLineMask();

    KXCorePaintMode paintMode() const { return KXCorePaintMode(paramInt(kKXLineMaskPaintMode)); }
    void setPaintMode(int mode) { setParamInt(kKXLineMaskPaintMode, mode); }
    float opacity() const { return paramFloat(kKXLineMaskOpacity); }
    void setOpacity(float opacity) { setParamFloat(kKXLineMaskOpacity, opacity); }
    float feather() const { return paramFloat(kKXLineMaskFeather); }
    void setFeather(float feather) { setParamFloat(kKXLineMaskFeather, feather); }
    bool invert() const { return paramFloat(kKXLineMaskInvert) != 0; }
    void setInvert(bool invert) { setParamBool(kKXLineMaskInvert, invert); }
    /// A rectangle that the output always covers.
    _KXRectF extentOverride() const { return paramKXRectF(kKXLineMaskExtentOverride); }
    void setExtentOverride(_KXRectF rect) { setParamKXRectF(kKXLineMaskExtentOverride, rect); }

    /// The stored outline: edits through it change what the filter draws.
    KXLineMaskShape& shape() { return mShape; }
    const KXLineMaskShape& shape() const { return mShape; }
    void setShape(const KXLineMaskShape& shape);
    int containerRectChanged(_KXRectF oldRect, _KXRectF newRect);

    /// The outline's bounds at the render scale, in whole pixels, with the override.
    _KXRectF extent() const;

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    bool needsInputImage() const override { return false; }
    /// Without an outline the mask still covers its override; without either it has no rectangle.
    const char* missingData() const override
    {
        return KXRectFEmpty(extent()) ? "an outline or a rectangle to cover" : nullptr;
    }
    KXCoreImageDesc outputImageDesc() const override;
    int createInfo(CFMutableDictionaryPtr& info) const override;
    int loadInfo(CFDictionaryRef info) override;
    int applyTransform(const QMatrix4x4& matrix) override;
    bool useQPainter() const override { return true; }
    void drawQPainter(QPainter& painter, const QRect& rect) const override;

private:
    _KXRectF outputExtent() const override { return extent(); }
    bool isPaintOut() const { return paintMode() == kKXCorePaintModeErase; }

    KXLineMaskShape mShape;
    /// Made on the first feathered output and kept for later ones; copies make their own. Each image it returns
    /// holds a copy of it, so one line mask serves one render graph at a time.
    KXSharedPtrCpp<KXCoreFilterGaussianBlur> mBlur;
};
