#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"

/// A tool layer that only follows the pointer and holds a centre and two radii for a tool that the host draws itself
/// (through the layer's overlay callbacks). The centre is the last event position in logical pixels. GUI thread only.
class KXCoreViewOverlayTool : public KXCoreViewLayer {
public:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    _KXPointF center() const { return mCenter; }
    void setCenter(_KXPointF center) { mCenter = center; }
    float innerRadius() const { return mInnerRadius; }
    void setInnerRadius(float radius) { mInnerRadius = radius; }
    float outerRadius() const { return mOuterRadius; }
    void setOuterRadius(float radius) { mOuterRadius = radius; }

private:
    _KXPointF mCenter {0, 0};
    float mInnerRadius = 0;
    float mOuterRadius = 0;
};
