#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterKeystoneOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCropOverlayGripper.h"

/// The keystone (perspective) tool on the canvas: a quadrilateral of four corner handles over the photo. It proposes a
/// default quadrilateral, finds the corner under the pointer and shows a pointing hand over one; the host moves the
/// corners and writes them back. Corners and bounds are in image pixels at 100 %. GUI thread only.
class KXCoreViewKeystoneLayer : public KXCoreViewLayer {
public:
    KXCoreViewKeystoneLayer();
    ~KXCoreViewKeystoneLayer() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void onUpdateOverlayImage(KXCoreImage* image) override;

    _KXPointF topLeft() const { return mTopLeft; }
    void setTopLeft(const _KXPointF& point) { mTopLeft = point; }
    _KXPointF topRight() const { return mTopRight; }
    void setTopRight(const _KXPointF& point) { mTopRight = point; }
    _KXPointF bottomLeft() const { return mBottomLeft; }
    void setBottomLeft(const _KXPointF& point) { mBottomLeft = point; }
    _KXPointF bottomRight() const { return mBottomRight; }
    void setBottomRight(const _KXPointF& point) { mBottomRight = point; }
    _KXRectF imageBounds() const { return mImageBounds; }
    void setImageBounds(const _KXRectF& bounds) { mImageBounds = bounds; }
    bool verticalOnly() const { return mVerticalOnly; }
    void setVerticalOnly(bool only) { mVerticalOnly = only; }
    bool horizontalOnly() const { return mHorizontalOnly; }
    void setHorizontalOnly(bool only) { mHorizontalOnly = only; }
    void setShowKeystoneTool(bool show) { mShowKeystoneTool = show; }
    KXCropOverlayGripper gripper() const { return mGripper; }
    KXCoreFilterKeystoneOverlay* keystoneOverlay() const { return mOverlay.get(); }

    /// No corner is undefined.
    bool isKeystoneDefined() const;
    /// The corner at a layer-local point; none while the tool is hidden.
    KXCropOverlayGripper testGripperHit(_KXPointF local) const;

private:
    /// The middle half of the visible image (an eighth inset at a ratio of 2).
    void initCoordinates();

    KXSharedPtrCpp<KXCoreFilterKeystoneOverlay> mOverlay;
    KXCropOverlayGripper mGripper = kKXCropOverlayGripperNone;
    bool mShowKeystoneTool = false;
    _KXRectF mImageBounds {0, 0, 0, 0};
    _KXPointF mTopLeft = kKXKeystoneUnsetPoint;
    _KXPointF mTopRight = kKXKeystoneUnsetPoint;
    _KXPointF mBottomLeft = kKXKeystoneUnsetPoint;
    _KXPointF mBottomRight = kKXKeystoneUnsetPoint;
    bool mVerticalOnly = false;
    bool mHorizontalOnly = false;
};
