#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCropOverlayGripper.h"

#include <QMatrix4x4>

class KXCoreFilterTextToolOverlay;

/// The text tool on the canvas: the frame of the text box being edited with its grippers; it tells the host which
/// gripper a point hits. The grippers follow the box's bounds only, not its transform. GUI thread only.
class KXCoreViewTextToolLayer : public KXCoreViewLayer {
public:
    KXCoreViewTextToolLayer();
    ~KXCoreViewTextToolLayer() override;

    /// In world coordinates at 100 %, untransformed.
    _KXRectF getTextToolBounds() const { return mBounds; }
    void setTextToolBounds(_KXRectF bounds) { mBounds = bounds; }
    void setTransform(const QMatrix4x4& transform, float angle)
    {
        mTransform = transform;
        mAngle = angle;
    }

    void getGripperRect(KXCropOverlayGripper gripper, _KXRectF& rect) const;
    KXCropOverlayGripper testGripperHit(_KXPointF local) const;
    void onUpdateOverlayImage(KXCoreImage* image) override;
    /// The rectangle's size at the origin, through the transform.
    _KXRectF mapRect(_KXRectF rect) const;

private:
    KXSharedPtrCpp<KXCoreFilterTextToolOverlay> mOverlay;
    _KXRectF mBounds {0, 0, 0, 0};
    QMatrix4x4 mTransform;
    float mAngle = 0;
    int mGripperSize = 7;
    int mHitTolerance = 12;
};
