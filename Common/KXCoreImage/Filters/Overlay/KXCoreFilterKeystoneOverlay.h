#pragma once

<<<<<<< HEAD
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <limits>

class KXCoreViewLayer;

inline constexpr CFStringRef kKXKeystoneOverlayShowTool = CFSTR("ShowKeystoneTool");

/// A keystone corner that isn't set: the largest float in both coordinates.
inline constexpr _KXPointF kKXKeystoneUnsetPoint {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};

/// The keystone tool over the canvas image: a ring at each of four corners and a white line along each edge between
/// them with a thinner translucent dark one beside it, inside. Corners are in the parent layer's local pixels (the
/// canvas image's without one); sizes are device-independent pixels times the parent layer's ratio. Only the GPU
/// draws; the CPU path passes the image through.
class KXCoreFilterKeystoneOverlay final : public KXCoreFilterOf<KXCoreFilterKeystoneOverlay> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterKeystoneOverlay();

    _KXPointF topLeft() const { return mTopLeft; }
    void setTopLeft(const _KXPointF& point) { mTopLeft = point; }
    _KXPointF topRight() const { return mTopRight; }
    void setTopRight(const _KXPointF& point) { mTopRight = point; }
    _KXPointF bottomLeft() const { return mBottomLeft; }
    void setBottomLeft(const _KXPointF& point) { mBottomLeft = point; }
    _KXPointF bottomRight() const { return mBottomRight; }
    void setBottomRight(const _KXPointF& point) { mBottomRight = point; }
    /// Only the left and right edges.
    bool verticalOnly() const { return mVerticalOnly; }
    void setVerticalOnly(bool only) { mVerticalOnly = only; }
    /// Only the top and bottom edges.
=======
#include "Common/KXCoreImage/Filters/Overlay/KXCoreOverlayFilter.h"

inline constexpr CFStringRef kKXKeystoneOverlayShowTool = CFSTR("ShowKeystoneTool");

/// The keystone tool over the canvas: a ring at each of the four corners and a white line with a thinner dark one
/// inside it along each edge, or only the vertical or only the horizontal edges. Corners are in drawing-space pixels;
/// a corner whose coordinates both hold the largest float is unset, and nothing is drawn until all four are set.
class KXCoreFilterKeystoneOverlay final : public KXCoreFilterOf<KXCoreFilterKeystoneOverlay, KXCoreOverlayFilter> {
public:
    static const KXFilterDefinition kDefinition;
    static constexpr _KXPointF kUnset {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};

    _KXPointF topLeft() const { return mCorners[0]; }
    void setTopLeft(const _KXPointF& point) { mCorners[0] = point; }
    _KXPointF topRight() const { return mCorners[1]; }
    void setTopRight(const _KXPointF& point) { mCorners[1] = point; }
    _KXPointF bottomLeft() const { return mCorners[2]; }
    void setBottomLeft(const _KXPointF& point) { mCorners[2] = point; }
    _KXPointF bottomRight() const { return mCorners[3]; }
    void setBottomRight(const _KXPointF& point) { mCorners[3] = point; }
    bool verticalOnly() const { return mVerticalOnly; }
    void setVerticalOnly(bool only) { mVerticalOnly = only; }
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)
    bool horizontalOnly() const { return mHorizontalOnly; }
    void setHorizontalOnly(bool only) { mHorizontalOnly = only; }
    bool showKeystoneTool() const { return paramBool(kKXKeystoneOverlayShowTool); }
    void setShowKeystoneTool(bool show) { setParamBool(kKXKeystoneOverlayShowTool, show); }
<<<<<<< HEAD
    /// Not owned.
    void setParentLayer(KXCoreViewLayer* layer) { mParentLayer = layer; }
    /// No corner is unset.
    bool isKeystoneDefined() const;

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
=======
    bool isKeystoneDefined() const;

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    void copy(const KXCoreFilter* from) override;
    std::string description() const override { return describeOverlay("KEYSTONE OVERLAY"); }
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

<<<<<<< HEAD
    KXCoreViewLayer* mParentLayer = nullptr;
    _KXPointF mTopLeft = kKXKeystoneUnsetPoint;
    _KXPointF mTopRight = kKXKeystoneUnsetPoint;
    _KXPointF mBottomLeft = kKXKeystoneUnsetPoint;
    _KXPointF mBottomRight = kKXKeystoneUnsetPoint;
=======
    _KXPointF mCorners[4] {kUnset, kUnset, kUnset, kUnset};
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)
    bool mVerticalOnly = false;
    bool mHorizontalOnly = false;
};
