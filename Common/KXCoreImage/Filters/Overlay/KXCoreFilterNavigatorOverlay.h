#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXNavigatorDevicePixelRatio = CFSTR("NavigatorDevicePixelRatio");
inline constexpr CFStringRef kKXNavigatorOverlayRect = CFSTR("NavigatorOverlayRect");

/// The navigator's rectangle over the canvas image: a white outer rule and, one rule further in, a black one at 80 %,
/// each a device-independent pixel wide. The output covers the canvas image and the rectangle, so a rectangle that
/// reaches beyond the image is drawn whole over the image's repeated edge.
class KXCoreFilterNavigatorOverlay final : public KXCoreFilterOf<KXCoreFilterNavigatorOverlay> {
public:
    static const KXFilterDefinition kDefinition;

    /// The base's state; a filter of another class is refused with a log.
    void copy(const KXCoreFilter* from) override { copyBase(from); }

    KXCoreFilterNavigatorOverlay();

    /// In drawing-space (canvas image) pixels.
    _KXRectF rect() const { return paramKXRectF(kKXNavigatorOverlayRect); }
    void setRect(_KXRectF rect) { setParamKXRectF(kKXNavigatorOverlayRect, rect); }
    float devicePixelRatio() const { return paramFloat(kKXNavigatorDevicePixelRatio); }
    void setDevicePixelRatio(float ratio) { setParamFloat(kKXNavigatorDevicePixelRatio, ratio); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
