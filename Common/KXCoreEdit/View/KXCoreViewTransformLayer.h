#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCropOverlayGripper.h"
#include "Platform/Core/KXOrientation.h"

#include <QMatrix4x4>

class KXCoreFilterTransformOverlay;

/// The transform tool on the canvas: a frame around the transformed layer of the document with grippers at its corners
/// and edge middles, a body to drag and a band around it that rotates; it tells the host which gripper a point hits.
/// The layer bounds and the canvas rectangle are at 100 %. GUI thread only.
class KXCoreViewTransformLayer : public KXCoreViewLayer {
public:
    KXCoreViewTransformLayer();
    ~KXCoreViewTransformLayer() override;

    _KXRectF layerBounds() const { return mLayerBounds; }
    void setLayerBounds(_KXRectF bounds) { mLayerBounds = bounds; }
    void setCanvasRect(_KXRectF rect) { mCanvasRect = rect; }
    /// Degrees.
    void setCropAngle(float angle) { mCropAngle = angle; }
    void setDraw(bool draw) { mDraw = draw; }
    const KXOrientation& transform() const { return mTransform; }
    void setTransform(const KXOrientation& transform) { mTransform = transform; }

    /// Moves the bounds' centre (scaled by `scale`) to the origin, rotates (with `rotate`), scales by the
    /// orientation's scale (made positive unless `keepMirror`), moves back and then by the scaled offset.
    static QMatrix4x4 createTransform(_KXRectF bounds, const KXOrientation& orientation, float scale, bool rotate,
                                      bool keepMirror);
    /// The gripper's rectangle in world coordinates; an empty frame leaves the origin and gives no size.
    void getGripperRect(KXCropOverlayGripper gripper, _KXRectF& rect) const;
    /// The gripper at a layer-local point.
    KXCropOverlayGripper testGripperHit(_KXPointF local) const;
    void onUpdateOverlayImage(KXCoreImage* image) override;

    /// The gripper rectangles of a frame, which the transform and text tool layers share: squares of side `s` on the
    /// corners and edge middles, the frame moved by `s` for the body, and the frame grown by 4s for the rotator.
    static void frameGripperRect(KXCropOverlayGripper gripper, _KXRectF frame, float s, _KXRectF& rect);
    /// The handles in the order that hits are tested.
    static constexpr KXCropOverlayGripper kHandles[] {
        kKXCropOverlayGripperTopLeft,      kKXCropOverlayGripperTopCenter,   kKXCropOverlayGripperTopRight,
        kKXCropOverlayGripperCenterLeft,   kKXCropOverlayGripperCenterRight, kKXCropOverlayGripperBottomLeft,
        kKXCropOverlayGripperBottomCenter, kKXCropOverlayGripperBottomRight, kKXCropOverlayGripperBody,
    };

protected:
    QMatrix4x4 createTransform(float scale, bool rotate, bool keepMirror) const;
    /// Through the layer's transform at the overlay magnification, unrotated and unmirrored.
    _KXRectF mapRect(_KXRectF rect) const;

private:
    KXSharedPtrCpp<KXCoreFilterTransformOverlay> mOverlay;
    _KXRectF mLayerBounds {0, 0, 0, 0};
    _KXRectF mCanvasRect {0, 0, 0, 0};
    float mCropAngle = 0;
    KXOrientation mTransform = KXOrientationIdentity();
    int mGripperSize = 7;
    int mHitTolerance = 12;
    bool mDraw = true;
};
