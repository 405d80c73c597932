/*
 * Hit-tests the pointer against the crop frame's grippers and renders the frame over the photo.
 * Mouse events convert the position to layer pixels, look up a gripper in world coordinates and
 * keep it in `mGripper`, which stays fixed while the button is down. An overlay update sends the
 * source image through an optional rotation and then the crop overlay filter. Both paths zoom the
 * crop by the magnification capped at 1, so the drawn frame and the hit areas agree. The handlers
 * never move the crop; a release only zeroes one that is empty.
 */
#include "Common/KXCoreEdit/View/KXCoreViewCropLayer.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"

#include <QMouseEvent>

#include <cmath>

KXCoreViewCropLayer::KXCoreViewCropLayer()
{
    reset();
}

KXCoreViewCropLayer::~KXCoreViewCropLayer()
{
    // The overlay filter was given a pointer to this layer, so it is released while the layer's
    // fields still exist. `reset` leaves both filters alone, which is why they are dropped here.
    mCropOverlay.reset();
    mRotation.reset();
    reset();
}

void KXCoreViewCropLayer::reset()
{
    mDelegate = nullptr;
    mCropRect = kKXCropOverlayNoCrop;
    mCropAngle = 0;
    mGripper = kKXCropOverlayGripperNone;
    mGuideColor = {0.5f, 0.5f, 0.5f, 1};
    mPaintOutColor = {0, 0, 0, 0.5f};
    mShowDetailGrid = mShowStraightenTool = false;
    mStraightenStart = mStraightenEnd = {0, 0};
    mOverlayType = kVeskCropOverlayThirds;
    mOverlayAutoHide = mFlipVertical = mFlipHorizontal = false;
}

void KXCoreViewCropLayer::setFactoryDefaults()
{
    // Only the gripper and the crop are cleared; the angle, the overlay settings and the delegate
    // keep their values.
    mGripper = kKXCropOverlayGripperNone;
    mCropRect = {0, 0, 0, 0};
}

void KXCoreViewCropLayer::getGripperRect(KXCropOverlayGripper gripper, _KXRectF& rect) const
{
    // Above 100 % the grippers shrink in world units as the magnification grows: at a pixel ratio
    // of 2 and a magnification of 4, `size` is 31 * 2 / 4 = 15.5. Below 100 % the divisor stays 1
    // and the crop is zoomed down instead.
    const float m = std::max(1.0f, overlayImageMag());
    const float d = devicePixelRatio();
    const float size = 31 * d / m;
    const float shift = 2 * d / m;
    const _KXRectF crop = KXRectFZoom(mCropRect, 1, std::min(overlayImageMag(), 1.0f));
    if (crop.width <= 0 || crop.height <= 0) {
        rect.width = rect.height = 0;
        return;
    }
    const float x = crop.x, y = crop.y, r = crop.x + crop.width, b = crop.y + crop.height;
    const float cx = x + crop.width / 2, cy = y + crop.height / 2;
    // The edge strips fill what the corner squares leave: a crop 200 wide with `size` 31 gives 200
    // - 31 = 169. A crop narrower than `size` makes this negative, and then the top, bottom and
    // body rectangles can't be hit.
    const float w = crop.width - size, h = crop.height - size;
    const auto square = [&](float px, float py) { return _KXRectF {px - size / 2, py - size / 2, size, size}; };
    switch (gripper) {
    case kKXCropOverlayGripperTopLeft: rect = square(x - shift, y); break;
    case kKXCropOverlayGripperTopCenter: rect = {cx - w / 2, y - size / 2, w, size}; break;
    case kKXCropOverlayGripperTopRight: rect = square(r, y); break;
    case kKXCropOverlayGripperCenterLeft: rect = {x - shift - size / 2, cy - h / 2, size, h}; break;
    case kKXCropOverlayGripperCenterRight: rect = {r - size / 2, cy - h / 2, size, h}; break;
    case kKXCropOverlayGripperBottomLeft: rect = square(x - shift, b); break;
    case kKXCropOverlayGripperBottomCenter: rect = {cx - w / 2, b - size / 2, w, size}; break;
    case kKXCropOverlayGripperBottomRight: rect = square(r, b); break;
    case kKXCropOverlayGripperBody: rect = {cx - w / 2, cy - h / 2, w, h}; break;
    case kKXCropOverlayGripperRotator:
        // Reaches 1.5 * `size` beyond the crop on each side and covers the body too, so it has to
        // be tested last.
        rect = {cx - w / 2 - 2 * size, cy - h / 2 - 2 * size, w + 4 * size, h + 4 * size};
        break;
    // Other grippers leave `rect` as the caller passed it.
    default: break;
    }
}

KXCropOverlayGripper KXCoreViewCropLayer::testGripperHit(_KXPointF local) const
{
    const _KXPointF q = localToWorld(local);
    // With the straighten tool shown, the whole layer acts as one gripper, whatever the point.
    if (mShowStraightenTool)
        return kKXCropOverlayGripperLevel;
    _KXRectF rect {0, 0, 0, 0};
    // The first match wins, so the order matters: corners take precedence over edges where they
    // overlap, and the body comes before the rotator that surrounds it.
    for (KXCropOverlayGripper gripper :
         {kKXCropOverlayGripperTopLeft, kKXCropOverlayGripperTopCenter, kKXCropOverlayGripperTopRight,
          kKXCropOverlayGripperCenterLeft, kKXCropOverlayGripperCenterRight, kKXCropOverlayGripperBottomLeft,
          kKXCropOverlayGripperBottomCenter, kKXCropOverlayGripperBottomRight, kKXCropOverlayGripperBody,
          kKXCropOverlayGripperRotator}) {
        getGripperRect(gripper, rect);
        if (q.x >= rect.x && q.x <= rect.x + rect.width && q.y >= rect.y && q.y <= rect.y + rect.height)
            return gripper;
    }
    return kKXCropOverlayGripperNone;
}

void KXCoreViewCropLayer::mousePressEvent(QMouseEvent* event)
{
    mMouseDown = true;
    const KXCropOverlayGripper hit = testGripperHit(pointToPix(event->position()));
    // The delegate hears of a body press as a drag, while `mGripper` stores the plain body
    // gripper.
    if (hit == kKXCropOverlayGripperBody && mDelegate)
        mDelegate->gripperChanged(mGripper, kKXCropOverlayGripperDragBody);
    mGripper = hit;
    KXCoreViewLayer::mousePressEvent(event);
}

void KXCoreViewCropLayer::mouseMoveEvent(QMouseEvent* event)
{
    // No hit test runs during a drag, so the pressed gripper stays current even when the pointer
    // leaves its rectangle.
    if (!mMouseDown) {
        const KXCropOverlayGripper hit = testGripperHit(pointToPix(event->position()));
        if (hit != mGripper) {
            if (mDelegate)
                mDelegate->gripperChanged(mGripper, hit);
            mGripper = hit;
        }
    }
    KXCoreViewLayer::mouseMoveEvent(event);
}

void KXCoreViewCropLayer::mouseReleaseEvent(QMouseEvent* event)
{
    mMouseDown = false;
    KXCoreViewLayer::mouseReleaseEvent(event);
    // Checked after the base handler has run; a negative width or height counts as empty too.
    if (isEmpty())
        mCropRect = {0, 0, 0, 0};
}

void KXCoreViewCropLayer::onUpdateOverlayImage(KXCoreImage* image)
{
    if (!mCropOverlay)
        mCropOverlay = KXMakeShared<KXCoreFilterCropOverlay>();
    const _KXRectF drawn = worldToLocal(KXRectFZoom(mCropRect, 1, std::min(overlayImageMag(), 1.0f)));
    // Angles within 0.01 of zero skip the rotation pass and use the source image directly.
    if (std::abs(mCropAngle) <= 0.01f) {
        mCropOverlay->setInputImage(image);
    } else {
        if (!mRotation)
            mRotation = KXMakeShared<KXCoreFilterRotationTransform>();
        const QColor background = backgroundColor();
        mRotation->setClearColor({float(background.redF()), float(background.greenF()), float(background.blueF()),
                                  float(background.alphaF())});
        mRotation->setInputImage(image);
        mRotation->setAngle(mCropAngle);
        const KXSharedPtrCpp<KXCoreImage> rotated = mRotation->outputImage();
        mCropOverlay->setInputImage(rotated.get());
    }
    mCropOverlay->setCropRect(drawn);
    mCropOverlay->setParentLayer(this);
    mCropOverlay->setShowDetailGrid(mShowDetailGrid);
    mCropOverlay->setShowStraightenTool(mShowStraightenTool);
    mCropOverlay->setStraightenStartPt(mStraightenStart);
    mCropOverlay->setStraightenEndPt(mStraightenEnd);
    // Auto-hide suppresses only the composition guide, and only while the button is up; the detail
    // grid and straighten line follow their own flags.
    mCropOverlay->setOverlayType(mOverlayAutoHide && !mMouseDown ? int(kVeskCropOverlayNone) : int(mOverlayType));
    // The photo has already been turned above, so the frame itself stays upright.
    mCropOverlay->setOverlayRotation(0);
    // The filter's keys are swapped against its accessors; each flag of the layer mirrors the way its name says.
    mCropOverlay->setParamBool(kKXCropOverlayFlipHorizontal, mFlipVertical);
    mCropOverlay->setParamBool(kKXCropOverlayFlipVertical, mFlipHorizontal);
    const KXSharedPtrCpp<KXCoreImage> output = mCropOverlay->outputImage();
    setOverlayImage(output.get());
}
