/*
 * Turns mouse and tablet events into a brush centre and two flags, and draws the cursor from them.
 * The press, move and release handlers store the new state first and then pass the event to
 * KXCoreViewLayer, so the base handler runs with the position up to date. onUpdateOverlayImage
 * reads the centre, radii and mode, renders the cursor through a round-brush filter and sets it as
 * the overlay image.
 */
#include "Common/KXCoreEdit/View/KXCoreViewLayerQuickMask.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXErrors.h"

#include <QMouseEvent>
#include <QTabletEvent>

void KXCoreViewLayerQuickMask::updateLocalCenter(QPointF position)
{
    const float m = overlayImageMag();
    mLocalCenter = {float(position.x()), float(position.y())};
    // Above a magnification of 1 the position is divided by it: at 2, (300, 120) is kept as (150,
    // 60). At 0.5 it stays (300, 120).
    if (m > 1)
        mLocalCenter = {mLocalCenter.x / m, mLocalCenter.y / m};
}

void KXCoreViewLayerQuickMask::endStroke(QPointF position)
{
    // mStroking is left as it is here; release() is what clears it.
    mMouseDown = false;
    updateLocalCenter(position);
}

void KXCoreViewLayerQuickMask::press(QPointF position)
{
    updateLocalCenter(position);
    mMouseDown = true;
    mStroking = true;
}

void KXCoreViewLayerQuickMask::release(QPointF position)
{
    mStroking = false;
    updateLocalCenter(position);
    mMouseDown = false;
}

void KXCoreViewLayerQuickMask::mousePressEvent(QMouseEvent* event)
{
    press(event->position());
    KXCoreViewLayer::mousePressEvent(event);
}

void KXCoreViewLayerQuickMask::mouseMoveEvent(QMouseEvent* event)
{
    updateLocalCenter(event->position());
    KXCoreViewLayer::mouseMoveEvent(event);
}

void KXCoreViewLayerQuickMask::mouseReleaseEvent(QMouseEvent* event)
{
    release(event->position());
    KXCoreViewLayer::mouseReleaseEvent(event);
}

void KXCoreViewLayerQuickMask::tabletPressEvent(QTabletEvent* event)
{
    press(event->position());
    KXCoreViewLayer::tabletPressEvent(event);
}

void KXCoreViewLayerQuickMask::tabletMoveEvent(QTabletEvent* event)
{
    updateLocalCenter(event->position());
    KXCoreViewLayer::tabletMoveEvent(event);
}

void KXCoreViewLayerQuickMask::tabletReleaseEvent(QTabletEvent* event)
{
    release(event->position());
    KXCoreViewLayer::tabletReleaseEvent(event);
}

int KXCoreViewLayerQuickMask::createRoundBrushImage(KXCoreImage* input, float scale, KXSharedPtrCpp<KXCoreImage>& out)
{
    KXCoreFilterRoundBrush brush;
    brush.setParentView(this);
    brush.setInputImage(input);
    brush.setExtent(overlayImageROI());
    brush.setCenter(localToWorld(pointToPix(mLocalCenter)));
    brush.setMode(mBrushMode);
    brush.setScaleFactor(scale);
    brush.setInnerRadius(mInnerRadius);
    brush.setOuterRadius(mOuterRadius);
    // The filter is a local and ends with this call; the shared pointer carries its result out.
    out = brush.outputImage();
    return kKXNoError;
}

void KXCoreViewLayerQuickMask::onUpdateOverlayImage(KXCoreImage* image)
{
    KXSharedPtrCpp<KXCoreImage> cursor;
    // A failure keeps the last overlay image.
    if (const int status = createRoundBrushImage(image, std::min(overlayImageMag(), 1.0f), cursor); status != 0)
        KX_LOGGED(status);
    else
        setOverlayImage(cursor.get());
}
