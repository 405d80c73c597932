/*
 * Shows the face points of a portrait and lets the user hit and drag them. Overlay updates, hit
 * tests and drags each build their own filter, which gets the layer as its parent view and so
 * works from the layer's present state. Hit tests also leave their answer in the layer, where
 * latestPointHit() finds it. A face filter, once set, keeps the layer enabled and visible.
 */
#include "Common/KXCoreEdit/View/KXCoreViewOverlayPortrait.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/View/KXCoreViewOverlayMaskBug.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterPortraitOverlay.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

/// A filter set up from the layer, in the order that the other bundle overlays use; with an input, for an overlay
/// image.
KXSharedPtrCpp<KXCoreFilterPortraitOverlay> makeFilter(KXCoreViewOverlayPortrait* layer, KXCoreImage* input)
{
    // No image bounds are passed here, unlike for the mask-bug overlays; the layer offers them
    // through its own imageBounds().
    auto filter = KXMakeShared<KXCoreFilterPortraitOverlay>();
    filter->setParentView(layer);
    filter->setTargetBundle(layer->targetBundle());
    filter->setScaleFactor(std::min(layer->overlayImageMag(), 1.0f));
    // Without an input the filter serves a hit test or drag and needs no extent.
    if (input) {
        filter->setInputImage(input);
        filter->setExtent(layer->overlayImageROI());
    }
    return filter;
}

} // namespace

KXCoreViewOverlayPortrait::KXCoreViewOverlayPortrait() = default;
KXCoreViewOverlayPortrait::~KXCoreViewOverlayPortrait() = default;

void KXCoreViewOverlayPortrait::setFace(KXCoreFilterSkinEnhancer* face)
{
    // Takes a reference of its own, so the caller keeps the one it holds.
    mFace = KXSharedPtrCpp<KXCoreFilterSkinEnhancer>::retain(face);
}

void KXCoreViewOverlayPortrait::setEyes(KXCoreFilterEyeEnhancer* eyes)
{
    mEyes = KXSharedPtrCpp<KXCoreFilterEyeEnhancer>::retain(eyes);
}

void KXCoreViewOverlayPortrait::setMouth(KXCoreFilterMouthEnhancer* mouth)
{
    mMouth = KXSharedPtrCpp<KXCoreFilterMouthEnhancer>::retain(mouth);
}

bool KXCoreViewOverlayPortrait::enabled() const
{
    // Eyes or a mouth alone do not force this; without a face the base decides.
    return mFace ? true : KXCoreViewLayer::enabled();
}

bool KXCoreViewOverlayPortrait::visible() const
{
    return mFace ? true : KXCoreViewLayer::visible();
}

_KXRectF KXCoreViewOverlayPortrait::imageBounds() const
{
    return KXCoreViewBundleBounds::imageBounds(mTargetBundle);
}

void KXCoreViewOverlayPortrait::onUpdateOverlayImage(KXCoreImage* image)
{
    const KXSharedPtrCpp<KXCoreImage> output = makeFilter(this, image)->outputImage();
    setOverlayImage(output.get());
}

int KXCoreViewOverlayPortrait::hitTest(_KXPointF point)
{
    // Stored whatever the answer is, so a miss replaces an earlier hit.
    mLatestPointHit = makeFilter(this, nullptr)->hitTest(point);
    return mLatestPointHit;
}

int KXCoreViewOverlayPortrait::drag(_KXPointF& current, _KXPointF previous, int part)
{
    const int status = makeFilter(this, nullptr)->drag(current, previous, part);
    // A cancelled drag is passed back without a log entry.
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

void KXCoreViewOverlayPortrait::mousePressEvent(QMouseEvent* event)
{
    mMouseDown = true;
    KXCoreViewLayer::mousePressEvent(event);
}

void KXCoreViewOverlayPortrait::mouseMoveEvent(QMouseEvent* event)
{
    KXCoreViewLayer::mouseMoveEvent(event);
}

void KXCoreViewOverlayPortrait::mouseReleaseEvent(QMouseEvent* event)
{
    mMouseDown = false;
    KXCoreViewLayer::mouseReleaseEvent(event);
}
