/*
 * Holds the prompts and the latest mask of a segmentation session and tints the input through that
 * mask. New states and new pixels both go through takeLatestPixels, which wraps the CPU mask as an
 * engine image, and the effect image is invalidated so that the tint is drawn again. Rendering
 * passes the input through unless prompts, mask, controller and a preview render come together.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSegmentAnythingOverlay.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAIQuickMaskOverlay.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterQuickMask.h"
#include "Platform/Core/KXErrors.h"

KXCoreStackBundleSegmentAnythingOverlay::KXCoreStackBundleSegmentAnythingOverlay()
{
    // overlayFilter looks at index 0, so this filter has to stay the first child.
    KX_LOGGED(insertFilterWithClassNameAtIndex(QStringLiteral("KXCoreFilterSegmentAnythingClassName"), nullptr, 0));
    setTemporary(true);
}

KXCoreFilterSegmentAnything* KXCoreStackBundleSegmentAnythingOverlay::overlayFilter() const
{
    return filterAtIndex<KXCoreFilterSegmentAnything>(0);
}

void KXCoreStackBundleSegmentAnythingOverlay::setSegmentAnything(KXCoreMLSegmentAnything* service)
{
    // The reference is replaced before the null test, so null drops the old service but leaves the
    // filter and the effect image alone.
    mSegmentAnything = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(service);
    if (!service)
        return;
    if (KXCoreFilterSegmentAnything* filter = overlayFilter())
        filter->setBrushMode(kKXBrushModePaintOut);
    invalidateEffectImage();
}

bool KXCoreStackBundleSegmentAnythingOverlay::takeLatestPixels()
{
    const KXImagePtr latest = mMaskState.latestMaskPixelsCopy();
    if (!latest)
        return false;
    // Compares the buffers' addresses, not their contents: a new buffer is wrapped even if its
    // mask looks the same.
    if (!mMaskImage || mMaskPixels.get() != latest.get()) {
        setMaskImage(KXCoreImage::imageFromKXImage(latest.get()).get());
        // Keeping the buffer alive also keeps its address from being reused, on which the
        // comparison above relies.
        mMaskPixels = latest;
    }
    return true;
}

bool KXCoreStackBundleSegmentAnythingOverlay::setMaskState(const KXCoreMLSegmentAnythingMaskState& state,
                                                           KXCoreMLSegmentAnythingMaskState& current)
{
    mMaskState = state;
    current = mMaskState;
    if (!mMaskState.hasLatestPixels())
        return true;
    takeLatestPixels();
    invalidateEffectImage();
    return false;
}

void KXCoreStackBundleSegmentAnythingOverlay::setMaskStatePixels(const KXCoreMLSegmentAnythingMaskState& state)
{
    mMaskState.copyMaskPixelsFrom(state);
    if (mMaskState.hasLatestPixels() && takeLatestPixels())
        invalidateEffectImage();
}

bool KXCoreStackBundleSegmentAnythingOverlay::setBlurRadius(float radius)
{
    // An unchanged radius returns false and causes no new drawing.
    if (radius == mBlurRadius)
        return false;
    mBlurRadius = radius;
    invalidateEffectImage();
    return true;
}

int KXCoreStackBundleSegmentAnythingOverlay::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackBundle::rotate(params));
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Without a service or a controller there is nothing to make anew, and the base's rotation
    // alone counts as success.
    if (!mSegmentAnything || !ctrlr)
        return kKXNoError;
    KXCoreMLSegmentAnything* made = nullptr;
    const int status = ctrlr->makeSegmentAnything(nullptr, mSegmentAnything->versionID(), made);
    // Takes over the reference before the status is checked, so the early return on an error can't
    // leak an object.
    const auto service = KXSharedPtrCpp<KXCoreMLSegmentAnything>::adopt(made);
    // The old object stays when no new one can be made.
    KX_TRY(status);
    setSegmentAnything(service.get());
    return kKXNoError;
}

int KXCoreStackBundleSegmentAnythingOverlay::createFiltersImage(KXCoreStackCreateImageParams& params,
                                                                KXCoreImage* input, KXCoreImage*& out)
{
    out = nullptr;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    if (mMaskState.prompts().empty() || !mMaskImage || !KXCoreStackBundleAIQuickMaskOverlay::isPreviewRender(params)
        || !ctrlr) {
        // The caller owns what it gets in out, so the input needs a reference of its own here.
        out = KXSharedPtrCpp<KXCoreImage>::retain(input).detach();
        return kKXNoError;
    }
    // The mask is laid over the whole photo at the render's scale: 6000 x 4000 at a factor of 0.25
    // gives a frame of 1500 x 1000.
    const _KXRectF frame = KXRectFScale(ctrlr->origImageRectAt100(), params.completeScaleFactor());
    KXCoreFilterSegmentAnything* const mask = overlayFilter();
    mask->setExtent(frame);
    mask->setInputImage(mMaskImage.get());
    // setSegmentAnything leaves the filter in paint-out mode, so the mode is set again for each
    // tint.
    mask->setBrushMode(kKXBrushModePaintIn);
    const KXSharedPtrCpp<KXCoreImage> selected = mask->outputImage();
    return KXCoreStackBundleAIQuickMaskOverlay::tintThroughMask(*this, params, input, selected.get(), mBlurRadius,
                                                                KXCoreStackBundleAIQuickMaskOverlay::kKeepColor, out);
}
