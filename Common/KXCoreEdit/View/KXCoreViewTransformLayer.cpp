/*
 * Computes the transform tool's frame and gripper rectangles, hit-tests them and feeds the overlay
 * filter that draws them. Rectangles stay unrotated throughout: the hit test turns the point back
 * by the crop and layer angles instead, and drawing passes those angles to the filter beside the
 * upright frame. Both paths zoom the 100 % bounds by the magnification capped at 1 and send them
 * through mapRect, so a change to one has to be matched in the other.
 */
#include "Common/KXCoreEdit/View/KXCoreViewTransformLayer.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterTransformOverlay.h"

#include <QRectF>

#include <cmath>

void KXCoreViewTransformLayer::frameGripperRect(KXCropOverlayGripper gripper, _KXRectF frame, float s, _KXRectF& rect)
{
    if (KXRectFEmpty(frame)) {
        rect.width = rect.height = 0;
        return;
    }
    const float h = s / 2;
    const float x = frame.x, y = frame.y, right = frame.x + frame.width, bottom = frame.y + frame.height;
    const float cx = x + frame.width / 2, cy = y + frame.height / 2;
    // Centres the square on its anchor: s = 8 at (100, 50) gives {96, 46, 8, 8}.
    const auto square = [&](float px, float py) { return _KXRectF {px - h, py - h, s, s}; };
    switch (gripper) {
    case kKXCropOverlayGripperTopLeft: rect = square(x, y); break;
    case kKXCropOverlayGripperTopCenter: rect = square(cx, y); break;
    case kKXCropOverlayGripperTopRight: rect = square(right, y); break;
    case kKXCropOverlayGripperCenterLeft: rect = square(x, cy); break;
    case kKXCropOverlayGripperCenterRight: rect = square(right, cy); break;
    case kKXCropOverlayGripperBottomLeft: rect = square(x, bottom); break;
    case kKXCropOverlayGripperBottomCenter: rect = square(cx, bottom); break;
    case kKXCropOverlayGripperBottomRight: rect = square(right, bottom); break;
    case kKXCropOverlayGripperBody: rect = {x + s, y + s, frame.width, frame.height}; break;
    // Covers the frame's inside as well as the band: frame {100, 100, 200, 100} with s = 7 gives
    // {72, 72, 256, 156}.
    case kKXCropOverlayGripperRotator: rect = {x - 4 * s, y - 4 * s, frame.width + 8 * s, frame.height + 8 * s}; break;
    default:
        // The origin stays as the caller left it.
        rect.width = s;
        rect.height = s;
        break;
    }
}

namespace {

/// p turned back by `degrees` about `center`.
_KXPointF unrotated(_KXPointF p, _KXPointF center, float degrees)
{
    // QMatrix4x4 multiplies each new step on the right, so the last call acts on a point first:
    // centre to origin, turn, move back. Inverting the whole undoes the turn about the same
    // centre.
    QMatrix4x4 turn;
    turn.translate(center.x, center.y);
    turn.rotate(degrees, 0, 0, 1);
    turn.translate(-center.x, -center.y);
    const QPointF back = turn.inverted().map(QPointF(p.x, p.y));
    return {float(back.x()), float(back.y())};
}

_KXRectF toKXRectF(const QRectF& r)
{
    return {float(r.left()), float(r.top()), float(r.width()), float(r.height())};
}

} // namespace

KXCoreViewTransformLayer::KXCoreViewTransformLayer()
    : mOverlay(KXMakeShared<KXCoreFilterTransformOverlay>())
{
}

KXCoreViewTransformLayer::~KXCoreViewTransformLayer() = default;

QMatrix4x4 KXCoreViewTransformLayer::createTransform(_KXRectF bounds, const KXOrientation& o, float scale, bool rotate,
                                                     bool keepMirror)
{
    // Along x, with bounds from 0 to 200, scale 0.5, orientation scale 2 and orientation origin
    // 20, the centre is 50 and the offset 10, so x = 0 goes to (0 - 50) * 2 + 50 + 10 = -40.
    const _KXPointF c = KXRectFCenter(KXRectFScale(bounds, scale));
    QMatrix4x4 matrix;
    matrix.translate(scale * o.origin.x, scale * o.origin.y);
    matrix.translate(c.x, c.y);
    matrix.scale(keepMirror ? o.scale.x : std::abs(o.scale.x), keepMirror ? o.scale.y : std::abs(o.scale.y));
    // Acts on points before the scale above, so an uneven scale skews a rotated shape; swapping
    // the two calls would change the result.
    if (rotate)
        matrix.rotate(o.angle, 0, 0, 1);
    matrix.translate(-c.x, -c.y);
    return matrix;
}

QMatrix4x4 KXCoreViewTransformLayer::createTransform(float scale, bool rotate, bool keepMirror) const
{
    return createTransform(mLayerBounds, mTransform, scale, rotate, keepMirror);
}

_KXRectF KXCoreViewTransformLayer::mapRect(_KXRectF rect) const
{
    // The rectangle passed in must already be zoomed by this same m, since the transform's centre
    // and offset are scaled by it.
    const float m = std::min(overlayImageMag(), 1.0f);
    return toKXRectF(createTransform(m, false, false).mapRect(QRectF(rect.x, rect.y, rect.width, rect.height)));
}

void KXCoreViewTransformLayer::getGripperRect(KXCropOverlayGripper gripper, _KXRectF& rect) const
{
    const float s = devicePixelRatio() * float(mGripperSize) / std::max(1.0f, overlayImageMag());
    // At magnification 4 the frame stays at its 100 % size, while the side becomes 7 / 4 = 1.75
    // per unit of pixel ratio.
    const float m = std::min(overlayImageMag(), 1.0f);
    frameGripperRect(gripper, mapRect(KXRectFZoom(mLayerBounds, 1, m)), s, rect);
}

KXCropOverlayGripper KXCoreViewTransformLayer::testGripperHit(_KXPointF local) const
{
    const float m = std::min(overlayImageMag(), 1.0f);
    _KXPointF p = localToWorld(local);
    // The crop turn is undone before the layer's: the layer's centre used below is computed
    // without the crop angle, so the point has to be in that frame first.
    if (!KXFloatsEqual(mCropAngle, 0, 0.01f))
        p = unrotated(p, KXRectFCenter(KXRectFZoom(mCanvasRect, 1, m)), mCropAngle);
    // A full turn counts as none, so 359.995 is skipped just like 0.
    if (!KXFloatsEqual(mTransform.angle, 0, 0.01f) && !KXFloatsEqual(mTransform.angle, 360, 0.01f))
        p = unrotated(p, KXRectFCenter(mapRect(KXRectFZoom(mLayerBounds, 1, m))), mTransform.angle);
    _KXRectF rect {0, 0, 0, 0};
    for (KXCropOverlayGripper gripper : kHandles) {
        getGripperRect(gripper, rect);
        if (KXPointFInRectFArea(p, rect, float(mHitTolerance)))
            return gripper;
    }
    // Tried last because its rectangle contains the whole frame; earlier, it would win over the
    // handles and the body.
    getGripperRect(kKXCropOverlayGripperRotator, rect);
    return KXPointFInRectFArea(p, rect, float(mHitTolerance)) ? kKXCropOverlayGripperRotator
                                                              : kKXCropOverlayGripperNone;
}

void KXCoreViewTransformLayer::onUpdateOverlayImage(KXCoreImage* image)
{
    // With drawing off, the input passes through without a frame; a null image is handed on as
    // null.
    if (!mDraw || !image) {
        setOverlayImage(image);
        return;
    }
    const float m = std::min(overlayImageMag(), 1.0f);
    mOverlay->setInputImage(image);
    // mapRect works in world coordinates, while the filter is given layer-local rectangles.
    mOverlay->setCropRect(worldToLocal(mapRect(KXRectFZoom(mLayerBounds, 1, m))));
    mOverlay->setCropAngle(mCropAngle);
    mOverlay->setAngle(mTransform.angle);
    mOverlay->setCanvasRect(worldToLocal(KXRectFZoom(mCanvasRect, 1, m)));
    mOverlay->setParentLayer(this);
    const KXSharedPtrCpp<KXCoreImage> output = mOverlay->outputImage();
    setOverlayImage(output.get());
}
