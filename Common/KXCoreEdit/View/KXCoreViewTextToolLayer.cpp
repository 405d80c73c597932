/*
 * Hit-tests the grippers of a text box and draws its frame through an overlay filter. Both paths
 * start from the stored bounds, zoomed by the magnification capped at 1, so they agree on where
 * the frame lies. An update reads the bounds and angle as they stand at that moment, so a later
 * change shows only after another update.
 */
#include "Common/KXCoreEdit/View/KXCoreViewTextToolLayer.h"

#include "Common/KXCoreEdit/View/KXCoreViewTransformLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterTextToolOverlay.h"

#include <QRectF>

KXCoreViewTextToolLayer::KXCoreViewTextToolLayer()
    : mOverlay(KXMakeShared<KXCoreFilterTextToolOverlay>())
{
}

KXCoreViewTextToolLayer::~KXCoreViewTextToolLayer() = default;

_KXRectF KXCoreViewTextToolLayer::mapRect(_KXRectF rect) const
{
    // The rectangle's x and y are dropped. A size of 100 by 50 under a shift by (10, 20) gives
    // {10, 20, 100, 50}; a rotation gives the upright bounding box.
    const QRectF r = mTransform.mapRect(QRectF(0, 0, rect.width, rect.height));
    return {float(r.left()), float(r.top()), float(r.width()), float(r.height())};
}

void KXCoreViewTextToolLayer::getGripperRect(KXCropOverlayGripper gripper, _KXRectF& rect) const
{
    // Above 100 % the side shrinks: pixel ratio 2 at magnification 4 gives 2 * 7 / 4 = 3.5.
    const float s = devicePixelRatio() * float(mGripperSize) / std::max(1.0f, overlayImageMag());
    KXCoreViewTransformLayer::frameGripperRect(gripper, KXRectFZoom(mBounds, 1, std::min(overlayImageMag(), 1.0f)), s,
                                               rect);
}

KXCropOverlayGripper KXCoreViewTextToolLayer::testGripperHit(_KXPointF local) const
{
    const _KXPointF p = localToWorld(local);
    _KXRectF rect {0, 0, 0, 0};
    for (KXCropOverlayGripper gripper : KXCoreViewTransformLayer::kHandles) {
        getGripperRect(gripper, rect);
        if (KXPointFInRectFArea(p, rect, float(mHitTolerance)))
            return gripper;
    }
    return kKXCropOverlayGripperNone;
}

void KXCoreViewTextToolLayer::onUpdateOverlayImage(KXCoreImage* image)
{
    if (!image) {
        setOverlayImage(nullptr);
        return;
    }
    mOverlay->setInputImage(image);
    mOverlay->setCropRect(worldToLocal(KXRectFZoom(mBounds, 1, std::min(overlayImageMag(), 1.0f))));
    mOverlay->setAngle(mAngle);
    mOverlay->setParentLayer(this);
    // Keeps the output alive while its raw pointer is handed over.
    const KXSharedPtrCpp<KXCoreImage> output = mOverlay->outputImage();
    setOverlayImage(output.get());
}
