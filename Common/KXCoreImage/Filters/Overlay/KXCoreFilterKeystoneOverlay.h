#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <limits>

class IKXCoreOverlayLayer;
struct KXEffectsKeystoneFrame;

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
    bool horizontalOnly() const { return mHorizontalOnly; }
    void setHorizontalOnly(bool only) { mHorizontalOnly = only; }
    bool showKeystoneTool() const { return paramBool(kKXKeystoneOverlayShowTool); }
    void setShowKeystoneTool(bool show) { setParamBool(kKXKeystoneOverlayShowTool, show); }
    /// Not owned.
    void setParentLayer(IKXCoreOverlayLayer* layer) { mParentLayer = layer; }
    /// No corner is unset.
    bool isKeystoneDefined() const;

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What the kernel and the CPU path draw.
    KXEffectsKeystoneFrame drawnFrame() const;

    IKXCoreOverlayLayer* mParentLayer = nullptr;
    _KXPointF mTopLeft = kKXKeystoneUnsetPoint;
    _KXPointF mTopRight = kKXKeystoneUnsetPoint;
    _KXPointF mBottomLeft = kKXKeystoneUnsetPoint;
    _KXPointF mBottomRight = kKXKeystoneUnsetPoint;
    bool mVerticalOnly = false;
    bool mHorizontalOnly = false;
};
