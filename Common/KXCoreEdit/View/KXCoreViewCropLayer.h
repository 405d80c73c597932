#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterCropOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCropOverlayGripper.h"

class KXCoreFilterRotationTransform;

/// What the host learns from the crop layer: the gripper under the pointer changed.
class KXCoreCropLayerDelegate {
public:
    virtual ~KXCoreCropLayerDelegate() = default;
    virtual void gripperChanged(KXCropOverlayGripper previous, KXCropOverlayGripper current) = 0;
};

/// The crop tool on the canvas: the crop frame with its grippers, a composition guide, a detail grid and the
/// straighten line over the photo turned by the crop angle, drawn by the crop overlay filter into the layer's overlay
/// image. It finds the gripper under the pointer and tells its delegate when that changes; the host moves the crop and
/// writes it back with `setCropRect` and `setCropAngle`. The crop rectangle is in image pixels at 100 %. GUI thread.
class KXCoreViewCropLayer : public KXCoreViewLayer {
public:
    KXCoreViewCropLayer();
    ~KXCoreViewCropLayer() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void onUpdateOverlayImage(KXCoreImage* image) override;

    _KXRectF cropRect() const { return mCropRect; }
    void setCropRect(_KXRectF rect) { mCropRect = rect; }
    float cropAngle() const { return mCropAngle; }
    void setCropAngle(float angle) { mCropAngle = angle; }
    KXCoreCropLayerDelegate* delegate() const { return mDelegate; }
    void setDelegate(KXCoreCropLayerDelegate* delegate) { mDelegate = delegate; }
    /// Kept for the host; the overlay doesn't use them.
    _KXVec4F getGuideColor() const { return mGuideColor; }
    void setGuideColor(_KXVec4F color) { mGuideColor = color; }
    _KXVec4F getPaintOutColor() const { return mPaintOutColor; }
    void setPaintOutColor(_KXVec4F color) { mPaintOutColor = color; }
    bool isShowDetailGrid() const { return mShowDetailGrid; }
    void setShowDetailedGrid(bool show) { mShowDetailGrid = show; }
    bool isShowStraightenTool() const { return mShowStraightenTool; }
    void setShowStraightenTool(bool show) { mShowStraightenTool = show; }
    /// Layer-local.
    _KXPointF straightenToolStartPt() const { return mStraightenStart; }
    void setStraightenToolStartPt(_KXPointF point) { mStraightenStart = point; }
    _KXPointF straightenToolEndPt() const { return mStraightenEnd; }
    void setStraightenToolEndPt(_KXPointF point) { mStraightenEnd = point; }
    VeskCropOverlayType overlayType() const { return mOverlayType; }
    void setOverlayType(VeskCropOverlayType type) { mOverlayType = type; }
    bool overlayAutoHide() const { return mOverlayAutoHide; }
    void setOverlayAutoHide(bool hide) { mOverlayAutoHide = hide; }
    bool overlayFlipHorizontal() const { return mFlipHorizontal; }
    void setOverlayFlipHorizontal(bool flip) { mFlipHorizontal = flip; }
    bool overlayFlipVertical() const { return mFlipVertical; }
    void setOverlayFlipVertical(bool flip) { mFlipVertical = flip; }
    /// The gripper last found under the pointer.
    KXCropOverlayGripper gripper() const { return mGripper; }
    KXCoreFilterCropOverlay* cropOverlay() const { return mCropOverlay.get(); }
    KXCoreFilterRotationTransform* rotation() const { return mRotation.get(); }

    /// The gripper's rectangle in world coordinates; an empty crop leaves the origin and gives no size.
    void getGripperRect(KXCropOverlayGripper gripper, _KXRectF& rect) const;
    /// The gripper at a layer-local point.
    KXCropOverlayGripper testGripperHit(_KXPointF local) const;

private:
    bool isEmpty() const { return mCropRect.width <= 0 || mCropRect.height <= 0; }
    void reset();
    void setFactoryDefaults();

    KXCoreCropLayerDelegate* mDelegate = nullptr;
    KXSharedPtrCpp<KXCoreFilterCropOverlay> mCropOverlay;
    _KXRectF mCropRect = kKXCropOverlayNoCrop;
    float mCropAngle = 0;
    KXCropOverlayGripper mGripper = kKXCropOverlayGripperNone;
    _KXVec4F mGuideColor {0.5f, 0.5f, 0.5f, 1};
    _KXVec4F mPaintOutColor {0, 0, 0, 0.5f};
    bool mShowDetailGrid = false;
    bool mShowStraightenTool = false;
    _KXPointF mStraightenStart {0, 0};
    _KXPointF mStraightenEnd {0, 0};
    VeskCropOverlayType mOverlayType = kVeskCropOverlayThirds;
    bool mOverlayAutoHide = false;
    bool mFlipVertical = false;
    bool mFlipHorizontal = false;
    KXSharedPtrCpp<KXCoreFilterRotationTransform> mRotation;
};
