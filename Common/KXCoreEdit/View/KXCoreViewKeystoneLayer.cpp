/*
 * Keeps four corner points in 100 % image pixels, hit-tests them against the pointer and hands
 * them to the overlay filter in local coordinates. Hovering updates the gripper and the cursor; a
 * press fixes the gripper until the release. The base class then passes the event to the mouse
 * callback, which can read the gripper. Moving a corner is left to the callers of the corner
 * setters.
 */
#include "Common/KXCoreEdit/View/KXCoreViewKeystoneLayer.h"

#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <QMouseEvent>

KXCoreViewKeystoneLayer::KXCoreViewKeystoneLayer()
    : mOverlay(KXMakeShared<KXCoreFilterKeystoneOverlay>())
{
}

KXCoreViewKeystoneLayer::~KXCoreViewKeystoneLayer() = default;

bool KXCoreViewKeystoneLayer::isKeystoneDefined() const
{
    bool defined = true;
    // One unset corner is enough to make onUpdateOverlayImage replace all four with the default.
    for (const _KXPointF& corner : {mTopLeft, mTopRight, mBottomRight, mBottomLeft})
        defined = defined && !KXPointFEqual(corner, kKXKeystoneUnsetPoint);
    return defined;
}

void KXCoreViewKeystoneLayer::initCoordinates()
{
    const float s = std::clamp(overlayImageMag(), 0.0f, 1.0f);
    const _KXRectF r = KXRectFIntersect(KXRectFZoom(overlayImageROI(), s, 1), mImageBounds);
    const float d = devicePixelRatio();
    // A visible part of 1000 x 800 gives insets of 250 and 200 at a ratio of 1, so the default
    // spans half of each side.
    const float ix = std::trunc(r.width * 0.25f / d), iy = std::trunc(r.height * 0.25f / d);
    mTopLeft = {r.x + ix, r.y + iy};
    mTopRight = {r.x + r.width - ix, r.y + iy};
    mBottomLeft = {r.x + ix, r.y + r.height - iy};
    mBottomRight = {r.x + r.width - ix, r.y + r.height - iy};
}

KXCropOverlayGripper KXCoreViewKeystoneLayer::testGripperHit(_KXPointF local) const
{
    const float s = std::clamp(overlayImageMag(), 0.0f, 1.0f);
    // Dividing by the zoom keeps the hit area steady on screen: at a ratio of 2 and a zoom of 0.5
    // the side is 28 image pixels, which cover 14 device pixels.
    const float side = 7 * devicePixelRatio() / s, half = side / 2;
    if (!mShowKeystoneTool)
        return kKXCropOverlayGripperNone;
    const _KXPointF q = localToWorld100(local);
    const std::pair<_KXPointF, KXCropOverlayGripper> corners[] {{mTopLeft, kKXCropOverlayGripperTopLeft},
                                                                {mTopRight, kKXCropOverlayGripperTopRight},
                                                                {mBottomLeft, kKXCropOverlayGripperBottomLeft},
                                                                {mBottomRight, kKXCropOverlayGripperBottomRight}};
    for (const auto& [corner, gripper] : corners) {
        if (KXPointFInRectFArea(q, {corner.x - half, corner.y - half, side, side}, 12))
            return gripper;
    }
    return kKXCropOverlayGripperNone;
}

void KXCoreViewKeystoneLayer::mousePressEvent(QMouseEvent* event)
{
    mMouseDown = true;
    // Found before the base class runs the mouse callback, so that the callback already sees the
    // pressed corner.
    mGripper = testGripperHit(pointToPix(event->position()));
    KXCoreViewLayer::mousePressEvent(event);
}

void KXCoreViewKeystoneLayer::mouseMoveEvent(QMouseEvent* event)
{
    if (!mMouseDown) {
        mGripper = testGripperHit(pointToPix(event->position()));
        parentView()->setCursor(mGripper != kKXCropOverlayGripperNone ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    KXCoreViewLayer::mouseMoveEvent(event);
}

void KXCoreViewKeystoneLayer::mouseReleaseEvent(QMouseEvent* event)
{
    mMouseDown = false;
    KXCoreViewLayer::mouseReleaseEvent(event);
}

void KXCoreViewKeystoneLayer::onUpdateOverlayImage(KXCoreImage* image)
{
    if (!isKeystoneDefined())
        initCoordinates();
    const float s = std::clamp(overlayImageMag(), 0.0f, 1.0f);
    // An x of 1000 at a zoom of 0.5, with the ROI at 300 and the frame at 20, becomes 500 - 300 +
    // 20 = 220.
    const auto local = [&](_KXPointF corner) { return worldToLocal(KXPointFZoom(corner, 1, s)); };
    mOverlay->setInputImage(image);
    mOverlay->setParentLayer(this);
    mOverlay->setShowKeystoneTool(mShowKeystoneTool);
    mOverlay->setTopLeft(local(mTopLeft));
    mOverlay->setTopRight(local(mTopRight));
    mOverlay->setBottomLeft(local(mBottomLeft));
    mOverlay->setBottomRight(local(mBottomRight));
    mOverlay->setVerticalOnly(mVerticalOnly);
    mOverlay->setHorizontalOnly(mHorizontalOnly);
    const KXSharedPtrCpp<KXCoreImage> output = mOverlay->outputImage();
    setOverlayImage(output.get());
}
