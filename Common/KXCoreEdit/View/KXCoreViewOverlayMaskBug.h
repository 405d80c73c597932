#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterGradientLensOverlay.h"

class KXCoreStackBundle;

/// What the canvas layers over a bundle's stack share: the rectangle of its image.
struct KXCoreViewBundleBounds {
    /// The filtered rectangle of the bundle's stack once it has settings, its original one before; empty without a
    /// bundle.
    static _KXRectF imageBounds(KXCoreStackBundle* bundle);
};

/// The handles of the gradient masks (bugs) of an adjustment bundle on the canvas. For each overlay image it builds a
/// fresh mask-bug overlay filter from its state, uses it once and lets it go: the handles' geometry and drawing are
/// the filter's. GUI thread only; the bundle and model are borrowed.
class KXCoreViewOverlayMaskBug : public KXCoreViewLayer {
public:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void onUpdateOverlayImage(KXCoreImage* image) override;

    KXCoreStackBundle* targetBundle() const { return mTargetBundle; }
    void setTargetBundle(KXCoreStackBundle* bundle) { mTargetBundle = bundle; }
    /// With `useModel` the filter shows this model alone; without, the bundle's bugs.
    void setTargetBugModel(__KXPreviewBugModel* model, bool useModel)
    {
        mBugModel = model;
        mUseModel = useModel;
    }
    _KXRectF imageBounds() const { return KXCoreViewBundleBounds::imageBounds(mTargetBundle); }
    /// The handle at a point of the overlay's drawing space.
    KXBugHitRec hitTest(_KXPointF point);
    /// Drags the hit handle from `previous` to `current`, which moves back where the model took less; a failure other
    /// than a cancel is logged.
    int drag(_KXPointF& current, _KXPointF previous, const KXBugHitRec& hit);
    static void setMaximumMaskBugsAllowed(int count) { KXCoreFilterMaskBugOverlay::setMaximumMaskBugsAllowed(count); }

protected:
    /// A filter set up from the layer's state; with an input, for an overlay image.
    KXSharedPtrCpp<KXCoreFilterMaskBugOverlay> makeFilter(KXCoreImage* input);

private:
    KXCoreStackBundle* mTargetBundle = nullptr;
    __KXPreviewBugModel* mBugModel = nullptr;
    bool mUseModel = false;
};

/// The gradient-lens handle on the canvas, as the mask-bug layer shows a bundle's bugs.
class KXCoreViewOverlayGradientLens : public KXCoreViewLayer {
public:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void onUpdateOverlayImage(KXCoreImage* image) override;

    KXCoreStackBundle* targetBundle() const { return mTargetBundle; }
    void setTargetBundle(KXCoreStackBundle* bundle) { mTargetBundle = bundle; }
    __KXPreviewBugModel* targetBug() const { return mTargetBug; }
    void setTargetBug(__KXPreviewBugModel* bug) { mTargetBug = bug; }
    _KXRectF imageBounds() const { return KXCoreViewBundleBounds::imageBounds(mTargetBundle); }
    KXBugHitRec hitTest(_KXPointF point);
    int drag(_KXPointF& current, _KXPointF previous, const KXBugHitRec& hit);
    static void setMaximumMaskBugsAllowed(int count)
    {
        KXCoreFilterGradientLensOverlay::setMaximumMaskBugsAllowed(count);
    }

protected:
    KXSharedPtrCpp<KXCoreFilterGradientLensOverlay> makeFilter(KXCoreImage* input);

private:
    KXCoreStackBundle* mTargetBundle = nullptr;
    __KXPreviewBugModel* mTargetBug = nullptr;
};
