#include "Common/KXCoreEdit/View/KXCoreViewLevelLayer.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterLevelOverlay.h"

#include <QMouseEvent>

KXCoreViewLevelLayer::KXCoreViewLevelLayer() = default;
KXCoreViewLevelLayer::~KXCoreViewLevelLayer() = default;

void KXCoreViewLevelLayer::mousePressEvent(QMouseEvent* event)
{
    mMouseDown = true;
    mGripper = testGripperHit(pointToPix(event->position()));
    KXCoreViewLayer::mousePressEvent(event);
}

void KXCoreViewLevelLayer::mouseMoveEvent(QMouseEvent* event)
{
    if (!mMouseDown)
        mGripper = testGripperHit(pointToPix(event->position()));
    KXCoreViewLayer::mouseMoveEvent(event);
}

void KXCoreViewLevelLayer::mouseReleaseEvent(QMouseEvent* event)
{
    mMouseDown = false;
    KXCoreViewLayer::mouseReleaseEvent(event);
}

void KXCoreViewLevelLayer::onUpdateOverlayImage(KXCoreImage* image)
{
    if (!mOverlay)
        mOverlay = KXMakeShared<KXCoreFilterLevelOverlay>();
    // A filter refuses a null input and keeps the one it has: without this the line of a picture that is gone would
    // still be drawn over it.
    if (!image)
        mOverlay->clearInputImages();
    mOverlay->setInputImage(image);
    mOverlay->setParentLayer(this);
    mOverlay->setStraightenStartPt(mStart);
    mOverlay->setStraightenEndPt(mEnd);
    mOverlay->setShowStraightenTool(mShowStraightenTool);
    const KXSharedPtrCpp<KXCoreImage> output = mOverlay->outputImage();
    setOverlayImage(output.get());
}
