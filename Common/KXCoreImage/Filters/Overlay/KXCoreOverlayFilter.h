#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class IKXCoreOverlayLayer;

/// The rectangle that stands for "not set" in an overlay's rectangle parameters: it encloses any image.
inline constexpr _KXRectF kKXOverlayNoRect {-500000, -500000, 1000000, 1000000};

/// The attributes' entry of an overlay's rectangle parameter.
KXFilterParam overlayRectParam(CFStringRef key, const char* displayName);

/// What the tool overlays of the canvas share: input 0 is the canvas image, the output is that image with the tool
/// drawn over it. Geometry is in drawing-space pixels: the parent layer's local pixels, or the canvas
/// image's own without a parent layer. Line widths and handle sizes are device-independent pixels times the parent
/// layer's device pixel ratio. The layer sets it up on the GUI thread; the parent layer isn't owned.
class KXCoreOverlayFilter : public KXCoreFilter {
public:
    void setParentLayer(IKXCoreOverlayLayer* layer) { mParentLayer = layer; }
    IKXCoreOverlayLayer* parentLayer() const { return mParentLayer; }

    /// Over input 0's extent; null without it.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;

protected:
    KXCoreOverlayFilter() = default;

    /// 1 without a parent layer.
    float devicePixelRatio() const;
    /// What takes an image position into drawing space ("uDrawOffset" of the kernels).
    _KXVec2F drawOffset() const;
    /// Sets "uDevicePixelRatio" and "uDrawOffset".
    void setSpaceUniforms(KXFilterUniforms& uniforms) const;
    /// "FILTER filter<address, details, inputImage:<address, extent:(...)>>".
    std::string describeOverlay(const char* title, const std::string& details = {}) const;

private:
    IKXCoreOverlayLayer* mParentLayer = nullptr;
};
