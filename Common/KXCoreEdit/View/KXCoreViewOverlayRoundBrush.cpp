/*
 * Records brush strokes from mouse, tablet and touch input and draws them with the brush cursor
 * over the image. A press starts a new stroke filter, moves add elements to it, and the filter
 * stays after the release so that a later Shift press can continue from its end. For each overlay
 * update, onUpdateOverlayImage first blends the stroke, as red or as cloned pixels, into the image
 * and then lets a round-brush filter draw the cursor on top. The outline of a custom brush tip is
 * cached and remade when the magnification or outer radius changes.
 */
#include "Common/KXCoreEdit/View/KXCoreViewOverlayRoundBrush.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterAffineTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSobel5x5.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"

#include <QMouseEvent>
#include <QTabletEvent>
#include <QTouchEvent>

KXCoreViewOverlayRoundBrush::KXCoreViewOverlayRoundBrush() = default;
KXCoreViewOverlayRoundBrush::~KXCoreViewOverlayRoundBrush() = default;

void KXCoreViewOverlayRoundBrush::setCloneOffset(_KXPointF offset)
{
    if (offset.x != mCloneOffset.x || offset.y != mCloneOffset.y)
        mCloneOffset = offset;
}

void KXCoreViewOverlayRoundBrush::setCloneImage(KXCoreImage* image)
{
    // Setting the same image again leaves the reference alone.
    if (image != mCloneImage.get())
        mCloneImage = KXRetain(image);
}

void KXCoreViewOverlayRoundBrush::setBrushImage(KXCoreImage* image)
{
    if (image == mBrushImage.get())
        return;
    mBrushImage = KXRetain(image);
    // The outline is made at once; a null image clears it, because updateOverlayImage then stores
    // an empty result.
    updateOverlayImage();
}

void KXCoreViewOverlayRoundBrush::setStrokeFilter(KXCoreFilterRadialGradientStroke* filter)
{
    mStrokeFilter = KXRetain(filter);
}

void KXCoreViewOverlayRoundBrush::updateLocalCenter(QPointF position)
{
    const float m = overlayImageMag();
    mLocalCenter = {float(position.x()), float(position.y())};
    // The centre is divided by a magnification above 1: at 4, (200, 80) becomes (50, 20). At 1 or
    // below it is kept unchanged.
    if (m > 1)
        mLocalCenter = {mLocalCenter.x / m, mLocalCenter.y / m};
}

StrokeElement KXCoreViewOverlayRoundBrush::createStroke(QPointF position, Qt::KeyboardModifiers modifiers) const
{
    StrokeElement element;
    // Uses the event position itself, not mLocalCenter, so the division in updateLocalCenter does
    // not enter the stroke. The radii are stored unscaled too; createStrokeImage sets the scale
    // when it draws.
    element.center = localToWorld100(pointToPix(position));
    element.innerRadius = mInnerRadius;
    element.outerRadius = mOuterRadius;
    element.opacity = 1;
    element.modifiers = int32_t(modifiers.toInt());
    return element;
}

void KXCoreViewOverlayRoundBrush::beginStroke(QPointF position, Qt::KeyboardModifiers modifiers)
{
    StrokeElement last;
    bool continues = false;
    if (mStrokeFilter) {
        // The last element must be read before the reset below drops the old stroke. `continues`
        // stays false if that stroke has none.
        if (modifiers & Qt::ShiftModifier)
            continues = mStrokeFilter->lastElement(&last);
        mStrokeFilter.reset();
    }
    // With strokes hidden the old one is gone and no new one starts, so later moves record
    // nothing.
    if (!mShowStroke)
        return;
    auto stroke = KXMakeShared<KXCoreFilterRadialGradientStroke>();
    stroke->setInnerColor({0, 0, 0, 1});
    stroke->setOuterColor({0, 0, 0, 1});
    stroke->setStrokeMode(1);
    // The old end goes in first. If it was at (10, 10), a Shift press at (50, 10) starts a stroke
    // with both points, in that order; the old element keeps its own radii.
    if (continues)
        stroke->addToStroke(last);
    stroke->addToStroke(createStroke(position, modifiers));
    mStrokeFilter = std::move(stroke);
}

void KXCoreViewOverlayRoundBrush::moveStroke(QPointF position, Qt::KeyboardModifiers modifiers)
{
    updateLocalCenter(position);
    // A move without a button down just moves the cursor.
    if (mShowStroke && mMouseDown && mStrokeFilter)
        mStrokeFilter->addToStroke(createStroke(position, modifiers));
}

void KXCoreViewOverlayRoundBrush::endStroke(QPointF position)
{
    mMouseDown = false;
    updateLocalCenter(position);
}

void KXCoreViewOverlayRoundBrush::mousePressEvent(QMouseEvent* event)
{
    updateLocalCenter(event->position());
    mMouseDown = true;
    mStroking = true;
    // The base handler runs before the new stroke exists, so during it mStrokeFilter is still the
    // previous stroke. Moves do the reverse: they add their element before the base sees the
    // event.
    KXCoreViewLayer::mousePressEvent(event);
    beginStroke(event->position(), event->modifiers());
}

void KXCoreViewOverlayRoundBrush::mouseMoveEvent(QMouseEvent* event)
{
    moveStroke(event->position(), event->modifiers());
    KXCoreViewLayer::mouseMoveEvent(event);
}

void KXCoreViewOverlayRoundBrush::mouseReleaseEvent(QMouseEvent* event)
{
    // Release adds no element; the stroke ends at the last recorded move, or at the press.
    mStroking = false;
    mMouseDown = false;
    updateLocalCenter(event->position());
    KXCoreViewLayer::mouseReleaseEvent(event);
}

void KXCoreViewOverlayRoundBrush::tabletPressEvent(QTabletEvent* event)
{
    updateLocalCenter(event->position());
    mMouseDown = true;
    mStroking = true;
    KXCoreViewLayer::tabletPressEvent(event);
    beginStroke(event->position(), event->modifiers());
}

void KXCoreViewOverlayRoundBrush::tabletMoveEvent(QTabletEvent* event)
{
    moveStroke(event->position(), event->modifiers());
    KXCoreViewLayer::tabletMoveEvent(event);
}

void KXCoreViewOverlayRoundBrush::tabletReleaseEvent(QTabletEvent* event)
{
    mStroking = false;
    mMouseDown = false;
    updateLocalCenter(event->position());
    KXCoreViewLayer::tabletReleaseEvent(event);
}

void KXCoreViewOverlayRoundBrush::touchEvent(QPointerEvent* event)
{
    // Touches with more than one point go straight to the base and do not draw.
    if (event->points().size() == 1) {
        const QEventPoint& point = event->points().front();
        switch (point.state()) {
        case QEventPoint::Pressed:
            updateLocalCenter(point.position());
            mMouseDown = true;
            mStroking = true;
            KXCoreViewLayer::touchEvent(event);
            // Touch passes no modifiers, so it cannot continue an earlier stroke.
            beginStroke(point.position(), Qt::NoModifier);
            // Returns here because the base has already had this event; falling through would send
            // it twice.
            return;
        case QEventPoint::Updated: moveStroke(point.position(), Qt::NoModifier); break;
        case QEventPoint::Released:
            mStroking = false;
            endStroke(point.position());
            break;
        default: break;
        }
    }
    KXCoreViewLayer::touchEvent(event);
}

// Blends a source over the input: the shifted clone image if there is one, otherwise a flat
// colour. With `stroke` the stroke filter masks the blend. The input must not be null, since its
// extent is read first.
KXSharedPtrCpp<KXCoreImage> KXCoreViewOverlayRoundBrush::createStrokeImage(KXCoreImage* input, float z, bool stroke)
{
    float opacity = 1;
    KXSharedPtrCpp<KXCoreImage> source;
    const _KXRectF e = input->extent();
    if (mCloneImage) {
        // The helper filters are made at first use and kept for later updates.
        if (!mAffine)
            mAffine = KXMakeShared<KXCoreFilterAffineTransform>();
        if (!mCrop)
            mCrop = KXMakeShared<KXCoreFilterCrop>();
        opacity = mCloneOpacity;
        // Both branches choose t, and the source is then moved by -t. With no offset, z = 0.5, an
        // anchor of (200, 100), an outer radius of 40 and an extent starting at (0, 0), t is (80,
        // 30).
        _KXPointF t;
        _KXRectF cropRect;
        if (mCloneOffset.x == 0 && mCloneOffset.y == 0) {
            // No offset yet: the source around the anchor shows in the image's top left corner.
            t = {z * (mCloneAnchor.x - mOuterRadius) - e.x, z * (mCloneAnchor.y - mOuterRadius) - e.y};
            // Full opacity here, because onUpdateOverlayImage gives mCloneOpacity to the brush in
            // this case; applying it in both places would fade the source twice.
            opacity = 1;
            cropRect = e;
        } else {
            // An offset of (30, -10) at z = 0.5 gives t = (15, -5), so the source moves by (-15,
            // 5).
            t = {z * mCloneOffset.x, z * mCloneOffset.y};
            cropRect = KXRectFIntersect(e, mCloneImage->extent());
        }
        QMatrix4x4 shift;
        shift.translate(-t.x, -t.y);
        mAffine->setInputImage(mCloneImage.get());
        mAffine->setTransform(shift);
        mAffine->setScaleFactor(z);
        const KXSharedPtrCpp<KXCoreImage> shifted = mAffine->outputImage();
        mCrop->setInputImage(shifted.get());
        mCrop->setCropRect(cropRect);
        source = mCrop->outputImage();
    } else {
        if (!mSpotColor)
            mSpotColor = KXMakeShared<KXCoreFilterSpotColor>();
        mSpotColor->setColor({1, 0, 0, 0.5f});
        mSpotColor->setExtent(e);
        source = mSpotColor->outputImage();
    }
    KXCoreFilterBlend blend;
    blend.setBlendMode(kKXBlendModeNormal);
    blend.setInputAboveImage(source.get());
    blend.setInputBelowImage(input);
    blend.setAmount(opacity);
    // Declared outside the branch so that the mask image lives until outputImage has run.
    KXSharedPtrCpp<KXCoreImage> mask;
    if (stroke && mStrokeFilter) {
        mStrokeFilter->setScaleFactor(z);
        mask = mStrokeFilter->outputImage();
        blend.setMaskImage(mask.get());
    }
    return blend.outputImage();
}

// Remakes the cached tip outline, not the layer's overlay image: the brush image is scaled to the
// cursor's size and its edges are taken.
void KXCoreViewOverlayRoundBrush::updateOverlayImage()
{
    KXSharedPtrCpp<KXCoreImage> outline;
    if (mBrushImage) {
        KXCoreFilterBilinearScaleTransform scale;
        scale.setInputImage(mBrushImage.get());
        // The scaled width comes to 8 * radius * magnification / pixel ratio. With radius 20,
        // magnification 1, ratio 2 and an image 160 wide, the scale is 160 / 320 = 0.5 and the
        // result is 80 wide.
        scale.setScale(8 * mOuterRadius * overlayImageMag() / (devicePixelRatio() * mBrushImage->extent().width));
        const KXSharedPtrCpp<KXCoreImage> scaled = scale.outputImage();
        KXCoreFilterSobel5x5 sobel;
        sobel.setInputImage(scaled.get());
        outline = sobel.outputImage();
    }
    // The values that the outline was made for; onUpdateOverlayImage compares them to see whether
    // it is stale.
    mOutlineMag = overlayImageMag();
    mOutlineRadius = mOuterRadius;
    mBrushOutlineImage = std::move(outline);
}

void KXCoreViewOverlayRoundBrush::onUpdateOverlayImage(KXCoreImage* image)
{
    const float z = std::min(overlayImageMag(), 1.0f);
    const _KXPointF c = localToWorld(pointToPix(mLocalCenter));
    KXSharedPtrCpp<KXCoreImage> base = mShowStroke ? createStrokeImage(image, z, true) : KXRetain(image);
    // Without a cursor the image, with its stroke if shown, is the whole overlay.
    if (!mShowBrushOutline) {
        setOverlayImage(base.get());
        return;
    }
    KXCoreFilterRoundBrush brush;
    brush.setParentView(this);
    brush.setInputImage(base.get());
    brush.setExtent(overlayImageROI());
    brush.setCenter(c);
    // Outlives the branch below, so the clone image is still held when the brush renders.
    KXSharedPtrCpp<KXCoreImage> clone;
    // The anchor cursor comes before the clone and plain ones. It is a plus of fixed size,
    // independent of the brush radii and zoom: at a pixel ratio of 2 both radii are 20.
    if (mShowCloneAnchor) {
        brush.setMode(kKXRoundBrushPlus);
        brush.setInnerRadius(10 * devicePixelRatio());
        brush.setOuterRadius(10 * devicePixelRatio());
    } else if (mCloneImage) {
        _KXPointF anchor {z * mCloneAnchor.x, z * mCloneAnchor.y};
        if (mCloneOffset.x == 0 && mCloneOffset.y == 0) {
            const _KXRectF e = image->extent();
            // Matches the shift in createStrokeImage, which puts the source around the anchor in
            // the top left corner: with z = 0.5, radius 40 and an extent at (0, 0) the marker is
            // at (20, 20).
            anchor = {e.x + z * mOuterRadius, e.y + z * mOuterRadius};
            brush.setCloneOpacity(mCloneOpacity);
        }
        // Made without the stroke mask, so the brush gets the clone source over the whole image
        // and not just where the user has painted.
        clone = createStrokeImage(image, z, false);
        brush.setCloneImage(clone.get());
        brush.setMode(mStroking ? kKXRoundBrushCloneMarker : kKXRoundBrushClonePreview);
        brush.setScaleFactor(z);
        brush.setInnerRadius(mInnerRadius);
        brush.setOuterRadius(mOuterRadius);
        brush.setCloneAnchor(anchor);
        brush.setCloneOffset({z * mCloneOffset.x, z * mCloneOffset.y});
    } else {
        brush.setMode(mBrushMode);
        brush.setScaleFactor(z);
        brush.setInnerRadius(mInnerRadius);
        brush.setOuterRadius(mOuterRadius);
        brush.setAngle(mAngle);
        // A zoom or a new radius makes the cached outline the wrong size, so it is rebuilt before
        // use.
        if (mBrushOutlineImage && (mOutlineMag != overlayImageMag() || mOutlineRadius != mOuterRadius))
            updateOverlayImage();
        // Tested again because the rebuild replaces the pointer. With an outline the tip mode
        // overrides mBrushMode, while the radii and angle set above remain.
        if (mBrushOutlineImage) {
            brush.setOverlayImage(mBrushOutlineImage.get());
            brush.setMode(kKXRoundBrushTip);
        }
    }
    const KXSharedPtrCpp<KXCoreImage> output = brush.outputImage();
    setOverlayImage(output.get());
}
