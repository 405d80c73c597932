#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCropOverlayGripper.h"

class IKXCoreOverlayLayer;
struct KXEffectsCropFrame;

inline constexpr CFStringRef kKXCropOverlayCropRect = CFSTR("CropRect");
inline constexpr CFStringRef kKXCropOverlayShowStraightenTool = CFSTR("ShowStraightenTool");
inline constexpr CFStringRef kKXCropOverlayShowDetailGrid = CFSTR("ShowDetailGrid");
inline constexpr CFStringRef kKXCropOverlayType = CFSTR("OverlayType");
inline constexpr CFStringRef kKXCropOverlayRotation = CFSTR("OverlayRotation");
inline constexpr CFStringRef kKXCropOverlayFlipVertical = CFSTR("FlipVertical");
inline constexpr CFStringRef kKXCropOverlayFlipHorizontal = CFSTR("FlipHorizontal");

/// The rectangle that stands for no crop: it encloses any image.
inline constexpr _KXRectF kKXCropOverlayNoCrop {-500000, -500000, 1000000, 1000000};

/// The composition guide drawn inside the crop.
enum VeskCropOverlayType : int {
    kVeskCropOverlayThirds = 0, ///< Also any value not listed.
    kVeskCropOverlayGrid = 1,
    kVeskCropOverlayDiagonals = 2,
    kVeskCropOverlayTriangles = 3,
    kVeskCropOverlayGoldenRatio = 4,
    kVeskCropOverlayGoldenSpiral = 5,
    kVeskCropOverlayNone = 6,
};

/// Draws the crop tool over the canvas image: the outside darkened, the frame, its eight handles, a composition guide
/// inside and, while the horizon is levelled, the straighten line with its end rings. Its drawing space is the parent
/// layer's local device pixels (the canvas image's world pixels without a parent layer); sizes are device-independent
/// pixels times the parent layer's device pixel ratio. Drawn alike on both paths.
class KXCoreFilterCropOverlay final : public KXCoreFilterOf<KXCoreFilterCropOverlay> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterCropOverlay();

    /// "CropRect" times the filter's scale factor.
    _KXRectF cropRect() const;
    void setCropRect(_KXRectF rect) { setParamKXRectF(kKXCropOverlayCropRect, rect); }
    bool showStraightenTool() const { return paramBool(kKXCropOverlayShowStraightenTool); }
    void setShowStraightenTool(bool show) { setParamBool(kKXCropOverlayShowStraightenTool, show); }
    bool showDetailGrid() const { return paramBool(kKXCropOverlayShowDetailGrid); }
    void setShowDetailGrid(bool show) { setParamBool(kKXCropOverlayShowDetailGrid, show); }
    int overlayType() const { return paramInt(kKXCropOverlayType); }
    void setOverlayType(int type) { setParamInt(kKXCropOverlayType, type); }
    int overlayRotation() const { return paramInt(kKXCropOverlayRotation); }
    void setOverlayRotation(int rotation) { setParamInt(kKXCropOverlayRotation, rotation); }
    /// The horizontal mirror lives under "FlipVertical", the vertical one under "FlipHorizontal", as the kernel reads
    /// them.
    bool flipHorizontal() const { return paramBool(kKXCropOverlayFlipVertical); }
    void setFlipHorizontal(bool flip) { setParamBool(kKXCropOverlayFlipVertical, flip); }
    bool flipVertical() const { return paramBool(kKXCropOverlayFlipHorizontal); }
    void setFlipVertical(bool flip) { setParamBool(kKXCropOverlayFlipHorizontal, flip); }
    /// In drawing-space pixels.
    void setStraightenStartPt(_KXPointF point) { mStraightenStart = point; }
    void setStraightenEndPt(_KXPointF point) { mStraightenEnd = point; }
    /// Not owned; it gives the device pixel ratio and the drawing space.
    void setParentLayer(IKXCoreOverlayLayer* layer) { mParentLayer = layer; }
    IKXCoreOverlayLayer* parentLayer() const { return mParentLayer; }

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What the kernel and the CPU path draw.
    KXEffectsCropFrame drawnFrame() const;

    IKXCoreOverlayLayer* mParentLayer = nullptr;
    _KXPointF mStraightenStart {0, 0};
    _KXPointF mStraightenEnd {0, 0};
};
