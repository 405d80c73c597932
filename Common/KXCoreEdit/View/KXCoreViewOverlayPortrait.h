#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayPortraitLayer.h"

class KXCoreFilterEyeEnhancer;
class KXCoreFilterMouthEnhancer;
class KXCoreFilterSkinEnhancer;
class KXCoreStackBundle;

/// The face points of a portrait bundle on the canvas: the eyes' and mouth's handles, or the face box with the face
/// tool. It holds the enhancer filters that the host edits (one reference each) and builds a fresh portrait overlay
/// filter for every overlay image, hit test and drag; the points' geometry and drawing are the filter's, which reads
/// them from these enhancers. GUI thread only; the bundle is borrowed.
class KXCoreViewOverlayPortrait : public KXCoreViewLayer, public IKXCoreOverlayPortraitLayer {
public:
    KXCoreViewOverlayPortrait();
    ~KXCoreViewOverlayPortrait() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void onUpdateOverlayImage(KXCoreImage* image) override;
    /// Always while a face filter is set, whatever the base's flag.
    bool enabled() const override;
    bool visible() const override;

    KXCoreStackBundle* targetBundle() const { return mTargetBundle; }
    void setTargetBundle(KXCoreStackBundle* bundle) { mTargetBundle = bundle; }
    /// The setters keep a reference to the new filter before letting the old one go; the getters lend theirs.
    KXCoreFilterSkinEnhancer* face() const override { return mFace.get(); }
    void setFace(KXCoreFilterSkinEnhancer* face);
    KXCoreFilterEyeEnhancer* eyes() const override { return mEyes.get(); }
    void setEyes(KXCoreFilterEyeEnhancer* eyes);
    KXCoreFilterMouthEnhancer* mouth() const override { return mMouth.get(); }
    void setMouth(KXCoreFilterMouthEnhancer* mouth);
    bool isFaceTool() const { return bool(mFace); }
    /// The last hit test's answer; -1 before any.
    int latestPointHit() const override { return mLatestPointHit; }
    _KXRectF imageBounds() const override;
    /// The point under a position of the enhancers' coordinates (a hit code of the portrait overlay filter).
    int hitTest(_KXPointF point);
    /// Drags the point of `part` from `previous` to `current`; a failure other than a cancel is logged.
    int drag(_KXPointF& current, _KXPointF previous, int part);

private:
    KXCoreStackBundle* mTargetBundle = nullptr;
    KXSharedPtrCpp<KXCoreFilterSkinEnhancer> mFace;
    KXSharedPtrCpp<KXCoreFilterEyeEnhancer> mEyes;
    KXSharedPtrCpp<KXCoreFilterMouthEnhancer> mMouth;
    int32_t mLatestPointHit = -1;
};
