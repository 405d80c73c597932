#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRoundBrush.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"

class KXCoreFilterAffineTransform;
class KXCoreFilterCrop;
class KXCoreFilterRadialGradientStroke;
class KXCoreFilterSpotColor;

/// The brush tools on the canvas: the brush cursor at the pointer, the stroke being painted as a red veil or as a clone
/// preview, the clone source around its anchor and the outline of a brush tip. While a button, pen or finger is down
/// it records the stroke, one element per event, into a radial-gradient stroke filter that the host reads back. Radii
/// and clone points are in image pixels at 100 %. GUI thread only.
class KXCoreViewOverlayRoundBrush : public KXCoreViewLayer {
public:
    KXCoreViewOverlayRoundBrush();
    ~KXCoreViewOverlayRoundBrush() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletPressEvent(QTabletEvent* event) override;
    void tabletMoveEvent(QTabletEvent* event) override;
    void tabletReleaseEvent(QTabletEvent* event) override;
    void touchEvent(QPointerEvent* event) override;
    void onUpdateOverlayImage(KXCoreImage* image) override;
    void setEnabled(bool enabled) override { KXCoreViewLayer::setEnabled(enabled); }
    void setVisible(bool visible) override { KXCoreViewLayer::setVisible(visible); }
    bool visible() const override { return KXCoreViewLayer::visible(); }

    float innerRadius() const { return mInnerRadius; }
    void setInnerRadius(float radius) { mInnerRadius = radius; }
    float outerRadius() const { return mOuterRadius; }
    void setOuterRadius(float radius) { mOuterRadius = radius; }
    int angle() const { return mAngle; }
    void setAngle(int angle) { mAngle = angle; }
    void setBrushMode(KXCoreFilterRoundBrushMode mode) { mBrushMode = mode; }
    _KXPointF cloneAnchor() const { return mCloneAnchor; }
    void setCloneAnchor(_KXPointF anchor) { mCloneAnchor = anchor; }
    /// Clone source minus destination; (0, 0) means none chosen yet.
    _KXPointF cloneOffset() const { return mCloneOffset; }
    void setCloneOffset(_KXPointF offset);
    float cloneOpacity() const { return mCloneOpacity; }
    void setCloneOpacity(float opacity) { mCloneOpacity = opacity; }
    KXCoreImage* cloneImage() const { return mCloneImage.get(); }
    void setCloneImage(KXCoreImage* image);
    /// Rebuilds the outline for a new tip.
    void setBrushImage(KXCoreImage* image);
    KXCoreImage* brushOutlineImage() const { return mBrushOutlineImage.get(); }
    bool showBrushOutline() const { return mShowBrushOutline; }
    void setShowBrushOutline(bool show) { mShowBrushOutline = show; }
    bool showCloneAnchor() const { return mShowCloneAnchor; }
    void setShowCloneAnchor(bool show) { mShowCloneAnchor = show; }
    bool showStroke() const { return mShowStroke; }
    void setShowStroke(bool show) { mShowStroke = show; }
    /// Borrowed.
    KXCoreFilterRadialGradientStroke* strokeFilter() const { return mStrokeFilter.get(); }
    void setStrokeFilter(KXCoreFilterRadialGradientStroke* filter);
    bool isStroking() const { return mStroking; }
    _KXPointF localCenter() const { return mLocalCenter; }
    /// Rebuilds the brush tip's outline image.
    void updateOverlayImage();

protected:
    void beginStroke(QPointF position, Qt::KeyboardModifiers modifiers);
    void moveStroke(QPointF position, Qt::KeyboardModifiers modifiers);
    void endStroke(QPointF position);
    void updateLocalCenter(QPointF position);
    StrokeElement createStroke(QPointF position, Qt::KeyboardModifiers modifiers) const;
    KXSharedPtrCpp<KXCoreImage> createStrokeImage(KXCoreImage* input, float scale, bool stroke);

private:
    _KXPointF mLocalCenter {0, 0};
    float mInnerRadius = 0;
    float mOuterRadius = 0;
    KXSharedPtrCpp<KXCoreFilterRadialGradientStroke> mStrokeFilter;
    KXSharedPtrCpp<KXCoreFilterSpotColor> mSpotColor;
    KXSharedPtrCpp<KXCoreFilterAffineTransform> mAffine;
    KXSharedPtrCpp<KXCoreFilterCrop> mCrop;
    bool mShowStroke = false;
    bool mShowCloneAnchor = false;
    KXSharedPtrCpp<KXCoreImage> mCloneImage;
    _KXPointF mCloneOffset {0, 0};
    _KXPointF mCloneAnchor {0, 0};
    float mCloneOpacity = 1;
    KXCoreFilterRoundBrushMode mBrushMode = kKXRoundBrushRings;
    bool mStroking = false;
    bool mShowBrushOutline = true;
    KXSharedPtrCpp<KXCoreImage> mBrushImage;
    KXSharedPtrCpp<KXCoreImage> mBrushOutlineImage;
    int mAngle = 0;
    float mOutlineRadius = 0;
    float mOutlineMag = 0;
};
