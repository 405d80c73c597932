/*
 * Draws, hit-tests and drags gradient handles for two layers, one for mask bugs and one for the
 * gradient lens. Both work alike: makeFilter builds a temporary overlay filter from the layer's
 * current bundle, bug and image bounds, and the caller asks it for one result. Nothing of the
 * filter is kept between calls, so a changed bundle or bug takes effect at the next call. The
 * mouse handlers keep the button flag and leave the rest to KXCoreViewLayer.
 */
#include "Common/KXCoreEdit/View/KXCoreViewOverlayMaskBug.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Platform/Core/KXErrors.h"

_KXRectF KXCoreViewBundleBounds::imageBounds(KXCoreStackBundle* bundle)
{
    IKXCoreStackCtrlr* const stack = bundle ? bundle->stackCtrlr() : nullptr;
    if (!stack)
        return {0, 0, 0, 0};
    // A settings version of 0 gives the original rectangle, 1 or more the filtered one.
    return stack->settingsVersion() > 0 ? stack->filteredImageRectAt100() : stack->origImageRectAt100();
}

namespace {

/// The set-up that both gradient overlays take from their layer, in this order.
template <class Filter>
void setUp(Filter& filter, KXCoreViewLayer* layer, KXCoreStackBundle* bundle)
{
    filter.setParentView(layer);
    filter.setTargetBundle(bundle);
}

template <class Filter>
void finishSetUp(Filter& filter, KXCoreViewLayer* layer, KXCoreImage* input, _KXRectF bounds)
{
    // The scale follows the magnification up to 1: 0.5 stays 0.5, while 3 becomes 1.
    filter.setScaleFactor(std::min(layer->overlayImageMag(), 1.0f));
    // Hit tests and drags pass no input. They still get the scale and bounds, but no extent, which
    // belongs to an overlay image.
    if (input) {
        filter.setInputImage(input);
        filter.setExtent(layer->overlayImageROI());
    }
    filter.setImageBounds(bounds);
}

} // namespace

KXSharedPtrCpp<KXCoreFilterMaskBugOverlay> KXCoreViewOverlayMaskBug::makeFilter(KXCoreImage* input)
{
    auto filter = KXMakeShared<KXCoreFilterMaskBugOverlay>();
    setUp(*filter, this, mTargetBundle);
    // Both the model and the flag go to the filter, which chooses between the model and the
    // bundle's bugs.
    filter->setTargetBugModel(mBugModel, mUseModel);
    finishSetUp(*filter, this, input, imageBounds());
    return filter;
}

void KXCoreViewOverlayMaskBug::onUpdateOverlayImage(KXCoreImage* image)
{
    // The temporary filter ends with this statement; the shared pointer keeps its image until the
    // layer has been given it.
    const KXSharedPtrCpp<KXCoreImage> output = makeFilter(image)->outputImage();
    setOverlayImage(output.get());
}

void KXCoreViewOverlayMaskBug::mousePressEvent(QMouseEvent* event)
{
    mMouseDown = true;
    KXCoreViewLayer::mousePressEvent(event);
}

void KXCoreViewOverlayMaskBug::mouseMoveEvent(QMouseEvent* event)
{
    KXCoreViewLayer::mouseMoveEvent(event);
}

void KXCoreViewOverlayMaskBug::mouseReleaseEvent(QMouseEvent* event)
{
    mMouseDown = false;
    KXCoreViewLayer::mouseReleaseEvent(event);
}

KXSharedPtrCpp<KXCoreFilterGradientLensOverlay> KXCoreViewOverlayGradientLens::makeFilter(KXCoreImage* input)
{
    auto filter = KXMakeShared<KXCoreFilterGradientLensOverlay>();
    setUp(*filter, this, mTargetBundle);
    filter->setTargetBug(mTargetBug);
    finishSetUp(*filter, this, input, imageBounds());
    return filter;
}

void KXCoreViewOverlayGradientLens::onUpdateOverlayImage(KXCoreImage* image)
{
    const KXSharedPtrCpp<KXCoreImage> output = makeFilter(image)->outputImage();
    setOverlayImage(output.get());
}

void KXCoreViewOverlayGradientLens::mousePressEvent(QMouseEvent* event)
{
    mMouseDown = true;
    KXCoreViewLayer::mousePressEvent(event);
}

void KXCoreViewOverlayGradientLens::mouseMoveEvent(QMouseEvent* event)
{
    KXCoreViewLayer::mouseMoveEvent(event);
}

void KXCoreViewOverlayGradientLens::mouseReleaseEvent(QMouseEvent* event)
{
    mMouseDown = false;
    KXCoreViewLayer::mouseReleaseEvent(event);
}

KXBugHitRec KXCoreViewOverlayMaskBug::hitTest(_KXPointF point)
{
    return makeFilter(nullptr)->hitTest(point);
}

int KXCoreViewOverlayMaskBug::drag(_KXPointF& current, _KXPointF previous, const KXBugHitRec& hit)
{
    // `current` goes through by reference, so the filter's correction reaches the caller.
    const int status = makeFilter(nullptr)->drag(current, previous, hit);
    // A cancel is returned to the caller like the other codes but is not logged as an error.
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

KXBugHitRec KXCoreViewOverlayGradientLens::hitTest(_KXPointF point)
{
    return makeFilter(nullptr)->hitTest(point);
}

int KXCoreViewOverlayGradientLens::drag(_KXPointF& current, _KXPointF previous, const KXBugHitRec& hit)
{
    const int status = makeFilter(nullptr)->drag(current, previous, hit);
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}
