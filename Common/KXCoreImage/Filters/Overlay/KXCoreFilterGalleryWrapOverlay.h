/*
 * Declares a region filter whose look is set by a wrapped rectangle, an original rectangle, and a
 * colour and width for each of two lines. Setters write to the filter's parameters or members, and
 * outputImage() then yields an image over the wrapped rectangle, so that rectangle should be set
 * before the image is asked for. One private method gathers the values for both the kernel and the
 * CPU path.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Overlay/KXCoreOverlayFilter.h"

// These strings name the parameters in the filter's definition, and the accessors below look
// values up by them. Values stored under one spelling are not found under another, so the strings
// must stay as they are.
inline constexpr CFStringRef kKXGalleryWrapOverlayOriginalRect = CFSTR("galleryWrapOverlayOriginalImageRect");
inline constexpr CFStringRef kKXGalleryWrapOverlayWrappedRect = CFSTR("galleryWrapOverlayWrappedImageRect");
inline constexpr CFStringRef kKXGalleryWrapOverlayLineColor = CFSTR("galleryWrapOverlayLineColor");
inline constexpr CFStringRef kKXGalleryWrapOverlayShadowColor = CFSTR("galleryWrapOverlayeShadowColor");

/// The fold lines of a gallery wrap over the wrapped picture: the original picture's edges, drawn across the whole
/// wrapped rectangle, a coloured line over a dark shadow line.
struct KXEffectsWrapFolds;

class KXCoreFilterGalleryWrapOverlay final
    : public KXCoreFilterOf<KXCoreFilterGalleryWrapOverlay, KXCoreOverlayFilter> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterGalleryWrapOverlay();

    _KXRectF originalImageRect() const { return paramKXRectF(kKXGalleryWrapOverlayOriginalRect); }
    void setOrignalImageRect(_KXRectF rect) { setParamKXRectF(kKXGalleryWrapOverlayOriginalRect, rect); }
    _KXRectF wrappedImageRect() const { return paramKXRectF(kKXGalleryWrapOverlayWrappedRect); }
    void setWrappedImageRect(_KXRectF rect) { setParamKXRectF(kKXGalleryWrapOverlayWrappedRect, rect); }
    // Four components with alpha last; the default {0, 1, 1, 1} is opaque cyan.
    _KXVec4F lineColor() const { return paramKXVec4F(kKXGalleryWrapOverlayLineColor); }
    void setLineColor(_KXVec4F color) { setParamKXVec4F(kKXGalleryWrapOverlayLineColor, color); }
    _KXVec4F shadowLineColor() const { return paramKXVec4F(kKXGalleryWrapOverlayShadowColor); }
    void setShadowLineColor(_KXVec4F color) { setParamKXVec4F(kKXGalleryWrapOverlayShadowColor, color); }
    // The widths live outside the parameters, so code that walks the parameters does not see them.
    float lineWidth() const { return mLineWidth; }
    void setLineWidth(float width) { mLineWidth = width; }
    float shadowLineWidth() const { return mShadowLineWidth; }
    void setShadowLineWidth(float width) { mShadowLineWidth = width; }

    /// Over the wrapped rectangle.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    // Takes over the widths only from another filter of this class.
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    /// What the kernel and the CPU path draw.
    KXEffectsWrapFolds drawnFolds() const;
    void setUniforms(KXFilterUniforms& uniforms) const override;

    // The shadow is wider than the line, 3 against 2, so that it shows beyond the line drawn over
    // it. Keep that order when changing either default.
    float mLineWidth = 2;
    float mShadowLineWidth = 3;
};
