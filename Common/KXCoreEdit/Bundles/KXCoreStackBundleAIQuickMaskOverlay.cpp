/*
 * Tints the picture below where two selections of a segment map lie, by running the bundle's
 * single filter once per selection and blending a flat colour through the mask it gives. The
 * setters keep the map, the selections and the blur radius as members for the next
 * createFiltersImage to read. The kept part is built first and serves as the picture below the
 * dropped part. The tinting step is static and takes the bundle as an argument, so another overlay
 * can share it.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAIQuickMaskOverlay.h"

#include "Common/KXCoreEdit/Masks/KXCoreFilterAIQuickMask.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

KXCoreStackBundleAIQuickMaskOverlay::KXCoreStackBundleAIQuickMaskOverlay()
{
    // The filter has to be item 0, because overlayFilter looks it up by that index and gives null
    // when no filter of its type is there.
    KX_LOGGED(insertFilterWithClassNameAtIndex(QStringLiteral("KXCoreFilterAIQuickMaskClassName"), nullptr, 0));
    setTemporary(true);
}

KXCoreFilterAIQuickMask* KXCoreStackBundleAIQuickMaskOverlay::overlayFilter() const
{
    return filterAtIndex<KXCoreFilterAIQuickMask>(0);
}

void KXCoreStackBundleAIQuickMaskOverlay::setAIQuickMask(KXAIQuickMask* mask)
{
    mAIQuickMask = KXSharedPtrCpp<KXAIQuickMask>::retain(mask);
    if (!mask)
        return;
    if (KXCoreFilterAIQuickMask* filter = overlayFilter()) {
        filter->setAIQuickMask(mask);
        filter->setBrushMode(kKXBrushModePaintOut);
    }
    invalidateEffectImage();
}

bool KXCoreStackBundleAIQuickMaskOverlay::setSelection(const KXAIQuickMaskSelection& keep,
                                                       const KXAIQuickMaskSelection& drop)
{
    // An invalidation also drops the effect images of the bundles rendered after this one, so an
    // equal pair returns before it and keeps them.
    if (keep == mKeepSelection && drop == mDropSelection)
        return false;
    mKeepSelection = keep;
    mDropSelection = drop;
    if (KXCoreFilterAIQuickMask* filter = overlayFilter())
        filter->setSelection(keep, drop);
    invalidateEffectImage();
    return true;
}

bool KXCoreStackBundleAIQuickMaskOverlay::setBlurRadius(float radius)
{
    if (radius == mBlurRadius)
        return false;
    // The filter isn't told: createOverlayPart passes the radius on at render time, so dropping
    // the cached image is enough.
    mBlurRadius = radius;
    invalidateEffectImage();
    return true;
}

bool KXCoreStackBundleAIQuickMaskOverlay::isPreviewRender(const KXCoreStackCreateImageParams& params)
{
    // The match is case-sensitive: "Previewer2" counts as a preview, "previewer" doesn't.
    return params.renderID().startsWith(QLatin1String("Previewer"));
}

int KXCoreStackBundleAIQuickMaskOverlay::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackBundle::rotate(params));
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    if (!ctrlr)
        return kKXNoError;
    KXAIQuickMask* made = nullptr;
    const int status = ctrlr->makeAIQuickMask(nullptr, made);
    // Adopted before the status is checked, so that a map handed out along with an error is
    // released too.
    const auto mask = KXSharedPtrCpp<KXAIQuickMask>::adopt(made);
    // The old map stays when no new one can be made.
    KX_TRY(status);
    setAIQuickMask(mask.get());
    return kKXNoError;
}

int KXCoreStackBundleAIQuickMaskOverlay::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                            KXCoreImage*& out)
{
    out = nullptr;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    if (!mAIQuickMask || (mKeepSelection.empty() && mDropSelection.empty()) || !isPreviewRender(params) || !ctrlr) {
        // The caller owns `out` while `input` is borrowed, so passing it through takes a reference
        // of its own.
        out = KXSharedPtrCpp<KXCoreImage>::retain(input).detach();
        return kKXNoError;
    }
    // A photo of 4000 by 3000 at a factor of 0.25 gives a frame of 1000 by 750.
    const _KXRectF frame = KXRectFScale(ctrlr->origImageRectAt100(), params.completeScaleFactor());
    KXCoreImage* kept = nullptr;
    KX_TRY(createOverlayPart(params, input, frame, mKeepSelection, kKeepColor, kept));
    const KXSharedPtrCpp<KXCoreImage> first = KXAdopt(kept);
    // A segment in both selections gets the red over the blue. With nothing to keep, `first` is
    // the input itself.
    KX_TRY(createOverlayPart(params, first.get(), frame, mDropSelection, kDropColor, out));
    return kKXNoError;
}

int KXCoreStackBundleAIQuickMaskOverlay::createOverlayPart(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                           _KXRectF frame, const KXAIQuickMaskSelection& selection,
                                                           _KXVec4F colour, KXCoreImage*& out)
{
    out = nullptr;
    if (selection.empty()) {
        out = KXSharedPtrCpp<KXCoreImage>::retain(input).detach();
        return kKXNoError;
    }
    // The bundle's own filter draws the selection; it keeps these settings until the next part or a new map.
    KXCoreFilterAIQuickMask* const mask = overlayFilter();
    mask->setExtent(frame);
    mask->setOverlay(false);
    mask->setSelection(selection);
    // Set for each part, since setAIQuickMask leaves the filter in paint-out mode.
    mask->setBrushMode(kKXBrushModePaintIn);
    const KXSharedPtrCpp<KXCoreImage> selected = mask->outputImage();
    return tintThroughMask(*this, params, input, selected.get(), mBlurRadius, colour, out);
}

int KXCoreStackBundleAIQuickMaskOverlay::tintThroughMask(KXCoreStackBundle& bundle,
                                                         KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                         KXCoreImage* mask, float blurRadius, _KXVec4F colour,
                                                         KXCoreImage*& out)
{
    out = nullptr;
    IKXCoreStackCtrlr* ctrlr = bundle.stackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    const auto blur = KXMakeShared<KXCoreFilterGaussianBlur>(false);
    blur->setInputImage(mask);
    blur->setAmount(1.0f);
    blur->setRadius(blurRadius);
    const KXSharedPtrCpp<KXCoreImage> blurred = blur->outputImage();
    KXCoreImage* moved = nullptr;
    // The blur comes before the transform, so the radius applies in the photo's geometry and the
    // already softened edge is what gets transformed.
    KX_TRY(ctrlr->createImageWithTransform(params, blurred.get(), moved));
    const KXSharedPtrCpp<KXCoreImage> transformed = KXAdopt(moved);
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setColor(colour);
    // The fill takes its extent after the transform, so that it covers the mask where the layer
    // has put it.
    fill->setExtent(transformed->extent());
    const KXSharedPtrCpp<KXCoreImage> tint = fill->outputImage();
    const auto blend = KXMakeShared<KXCoreFilterBlendingOptions>();
    blend->setBlendMode(kKXBlendModeNormal);
    // Full opacity leaves the strength to the colour's alpha: where the mask is fully set, the
    // keep colour covers about half and the drop colour about a fifth.
    blend->setOpacity(1.0f);
    blend->setInputImage(tint.get());
    blend->setBelowImage(input);
    blend->setMaskImage(transformed.get());
    out = blend->outputImage().detach();
    return kKXNoError;
}
