/*
 * Keeps the state of a brush cursor between pointer events and the drawing of its overlay image.
 * The event handlers write the centre and the stroking flag, while the host supplies radii and
 * mode. Those setters just store their value and ask for no redraw, so a change shows when the
 * overlay image is next made.
 */
#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRoundBrush.h"

/// The quick-mask tool's brush cursor at the pointer. It records no stroke: the host paints. It counts as visible
/// exactly when it is enabled. GUI thread only.
class KXCoreViewLayerQuickMask : public KXCoreViewLayer {
public:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletPressEvent(QTabletEvent* event) override;
    void tabletMoveEvent(QTabletEvent* event) override;
    void tabletReleaseEvent(QTabletEvent* event) override;
    void onUpdateOverlayImage(KXCoreImage* image) override;
    bool visible() const override { return enabled(); }

    float innerRadius() const { return mInnerRadius; }
    void setInnerRadius(float radius) { mInnerRadius = radius; }
    float outerRadius() const { return mOuterRadius; }
    void setOuterRadius(float radius) { mOuterRadius = radius; }
    void setBrushMode(KXCoreFilterRoundBrushMode mode) { mBrushMode = mode; }
    // Already divided by the overlay magnification where that is above 1, so it can differ from
    // the raw event position.
    _KXPointF localCenter() const { return mLocalCenter; }
    bool isStroking() const { return mStroking; }

protected:
    // Empty because this layer has nothing to record at the start of a stroke.
    void beginStroke(QPointF, Qt::KeyboardModifiers) {}
    void moveStroke(QPointF position, Qt::KeyboardModifiers) { updateLocalCenter(position); }
    void endStroke(QPointF position);
    void updateLocalCenter(QPointF position);
    int createRoundBrushImage(KXCoreImage* input, float scale, KXSharedPtrCpp<KXCoreImage>& out);

private:
    void press(QPointF position);
    void release(QPointF position);

    _KXPointF mLocalCenter {0, 0};
    float mInnerRadius = 0;
    float mOuterRadius = 0;
    KXCoreFilterRoundBrushMode mBrushMode = kKXRoundBrushRings;
    // True from a press until its release; both change it before the base handler sees the event.
    bool mStroking = false;
};
