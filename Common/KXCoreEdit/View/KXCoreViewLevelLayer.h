#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCropOverlayGripper.h"

class KXCoreFilterLevelOverlay;

/// The level tool on the canvas: the straighten line that the user draws across the photo, whose end points the host
/// keeps up to date (layer-local). While the tool is shown every point is LEVEL. GUI thread only.
class KXCoreViewLevelLayer : public KXCoreViewLayer {
public:
    KXCoreViewLevelLayer();
    ~KXCoreViewLevelLayer() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void onUpdateOverlayImage(KXCoreImage* image) override;

    void setShowStraightenTool(bool show) { mShowStraightenTool = show; }
    _KXPointF straightenToolStartPt() const { return mStart; }
    void setStraightenToolStartPt(_KXPointF point) { mStart = point; }
    _KXPointF straightenToolEndPt() const { return mEnd; }
    void setStraightenToolEndPt(_KXPointF point) { mEnd = point; }
    KXCropOverlayGripper gripper() const { return mGripper; }

private:
    KXCropOverlayGripper testGripperHit(_KXPointF) const
    {
        return mShowStraightenTool ? kKXCropOverlayGripperLevel : kKXCropOverlayGripperNone;
    }

    KXSharedPtrCpp<KXCoreFilterLevelOverlay> mOverlay; ///< Made on the first update.
    KXCropOverlayGripper mGripper = kKXCropOverlayGripperNone;
    bool mShowStraightenTool = false;
    _KXPointF mStart {0, 0};
    _KXPointF mEnd {0, 0};
};
