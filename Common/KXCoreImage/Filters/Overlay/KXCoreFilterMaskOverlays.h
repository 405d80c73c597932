#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Mask/KXLineMaskShape.h"

inline constexpr CFStringRef kKXQuickMaskOverlayBorderColor = CFSTR("border_color");
inline constexpr CFStringRef kKXQuickMaskOverlayKeepColor = CFSTR("QuickMaskOverlayKeepColor");
inline constexpr CFStringRef kKXQuickMaskOverlayDropColor = CFSTR("QuickMaskOverlayDropColor");
inline constexpr CFStringRef kKXTintedMaskOverlayAmount = CFSTR("TintedMaskOverlayAmount");
inline constexpr CFStringRef kKXTintedMaskOverlayInvert = CFSTR("TintedMaskOverlayInvert");
inline constexpr CFStringRef kKXLineMaskOverlayShowGrabber = CFSTR("ShowGrabber");

/// Shows a mask over the canvas image (input 0, the mask input 1) in two colours with their alphas as strengths: the
/// keep colour where the mask has any coverage, the drop colour where it has none. Over both inputs' extents.
class KXCoreFilterQuickMaskOverlay final : public KXCoreFilterOf<KXCoreFilterQuickMaskOverlay> {
public:
    static const KXFilterDefinition kDefinition;

    void setMaskImage(KXCoreImage* mask) { setInputImageAtIndex(1, mask); }
    _KXVec4F keepColor() const { return paramKXVec4F(kKXQuickMaskOverlayKeepColor); }
    void setKeepColor(_KXVec4F color) { setParamKXVec4F(kKXQuickMaskOverlayKeepColor, color); }
    _KXVec4F dropColor() const { return paramKXVec4F(kKXQuickMaskOverlayDropColor); }
    void setDropColor(_KXVec4F color) { setParamKXVec4F(kKXQuickMaskOverlayDropColor, color); }
    /// Kept for the callers that set it; nothing draws it.
    _KXVec4F borderColor() const { return paramKXVec4F(kKXQuickMaskOverlayBorderColor); }
    void setBorderColor(_KXVec4F color) { setParamKXVec4F(kKXQuickMaskOverlayBorderColor, color); }

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    std::string description() const override;

private:
    _KXRectF outputExtent() const override;
};

/// Marks in half-strength red where a mask (input 1) exceeds a tenth over the canvas image (input 0); where the mask
/// doesn't reach, the image is unchanged.
class KXCoreFilterHDROverlay final : public KXCoreFilterOf<KXCoreFilterHDROverlay> {
public:
    static const KXFilterDefinition kDefinition;

    void setMaskImage(KXCoreImage* mask) { setInputImageAtIndex(1, mask); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    /// The drawn rectangle within the input, not input 0's whole extent: an input's region is what its texture
    /// coordinates span across the drawn rectangle, so the whole extent for every rectangle would squeeze the whole
    /// image into each tile. The kernel therefore tells where the mask ends from the pixel's position against
    /// "uMaskExtent", since the mask's coordinates span only the part a tile holds.
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    std::string description() const override;

private:
    _KXRectF outputExtent() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
};

/// Veils the part of the canvas image (input 0) that a mask (input 1) leaves out in the tint colour, at the strength
/// of one minus its alpha; inverted, tints the selected part at up to its alpha.
class KXCoreFilterTintedMaskOverlay final : public KXCoreFilterOf<KXCoreFilterTintedMaskOverlay> {
public:
    static const KXFilterDefinition kDefinition;

    void setInputMask(KXCoreImage* mask) { setInputImageAtIndex(1, mask); }
    _KXVec4F tintColor() const { return paramKXVec4F(kKXTintedMaskOverlayAmount); }
    void setTintColor(_KXVec4F color) { setParamKXVec4F(kKXTintedMaskOverlayAmount, color); }
    bool invert() const { return paramBool(kKXTintedMaskOverlayInvert); }
    void setInvert(bool invert) { setParamBool(kKXTintedMaskOverlayInvert, invert); }

    int applyToCPUImage(__KXImage* image, _KXRectF rect, __KXProgress* progress) const override;
    std::string description() const override { return "TINTEDMASKOVERLAY"; }
};

/// Strokes the outline of a line mask in cyan over the canvas image (input 0), with its handles when "ShowGrabber" is
/// set, through the painter. With the painter off it hands the outline to the kernel as a table (input 1: three
/// two-channel texels a segment) and draws the canvas as it is; without segments its picture is the canvas itself.
/// The shape is in the canvas image's coordinates.
class KXCoreFilterLineMaskOverlay final : public KXCoreFilterOf<KXCoreFilterLineMaskOverlay> {
public:
    static const KXFilterDefinition kDefinition;

    /// Ignored while the painter is on.
    void setInputImage(KXCoreImage* image) override;
    const KXLineMaskShape& shape() const { return mShape; }
    void setShape(const KXLineMaskShape& shape);
    float devicePixelRatio() const { return mDevicePixelRatio; }
    void setDevicePixelRatio(float ratio) { mDevicePixelRatio = ratio; }
    float grabberSize() const { return mGrabberSize; }
    void setGrabberSize(float size) { mGrabberSize = size; }
    float lineWidth() const { return mLineWidth; }
    void setLineWidth(float width) { mLineWidth = width; }
    void setUsePainter(bool usePainter) { mUsePainter = usePainter; }
    bool showGrabber() const { return paramBool(kKXLineMaskOverlayShowGrabber); }
    void setShowGrabber(bool show) { setParamBool(kKXLineMaskOverlayShowGrabber, show); }

    /// With the painter, the outline is painted on a clear layer that is laid over input 0, so that both paths draw
    /// alike.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    bool needsInputImage() const override { return !mIsLayer; }
    KXCoreImageDesc outputImageDesc() const override;
    bool useQPainter() const override { return mUsePainter; }
    void drawQPainter(QPainter& painter, const QRect& rect) const override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;

private:
    _KXRectF outputExtent() const override { return mIsLayer ? mLayerExtent : KXCoreFilter::outputExtent(); }

    KXLineMaskShape mShape;
    float mDevicePixelRatio = 1;
    bool mUsePainter = false;
    float mGrabberSize = 6;
    float mLineWidth = 1;
    bool mIsLayer = false;
    _KXRectF mLayerExtent {};
};
