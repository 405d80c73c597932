/*
 * Serves the base mask from pixels, loading them from the cached item or building them from
 * strokes, a quick mask selection or segment-anything prompts. createBrushImagePixels() picks the
 * source, and the three variants share createBrushImagePixelsWay(), which loads first, builds if
 * it must, stores full-scale results and renders from the mips. The load flag and the mips carry
 * over between renders, so a finished mask is not built again until they are cleared.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"

#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSegmentAnything.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"
#include "Platform/Core/KXErrors.h"

// The pixel ways of the base mask: pixels built once at one magnification, kept in the mips and the node's cached
// item (under the stack model's ID), and served at any magnification.

int KXCoreStackMaskBundleColor::createBrushImagePixels(KXCoreStackCreateImageParams& params,
                                                       KXSharedPtrCpp<KXCoreImage>& out)
{
    // Prompts win over a quick mask, and strokes are the fallback. When no image comes back,
    // existing mips are served at the controller's relative scale, and without mips the plain
    // colour stands in.
    out.reset();
    if (mUsesPixels) {
        if (usesSegmentAnything())
            KX_TRY(createBrushImagePixelsSegmentAnything(params, out));
        else if (usesAIQuickMask())
            KX_TRY(createBrushImagePixelsAIQuickMask(params, out));
        else
            KX_TRY(createBrushImagePixelsQuickMask(params, out));
    }
    if (out)
        return kKXNoError;
    if (!stackMips())
        return createBrushImageColor(params, out);
    return mipsImageForRender(params, stackCtrlr()->relative100Scale(), out);
}

int KXCoreStackMaskBundleColor::createBrushImagePixelsQuickMask(KXCoreStackCreateImageParams& params,
                                                                KXSharedPtrCpp<KXCoreImage>& out)
{
    return createBrushImagePixelsWay(Way::QuickMask, params, out);
}

int KXCoreStackMaskBundleColor::createBrushImagePixelsAIQuickMask(KXCoreStackCreateImageParams& params,
                                                                  KXSharedPtrCpp<KXCoreImage>& out)
{
    return createBrushImagePixelsWay(Way::AIQuickMask, params, out);
}

int KXCoreStackMaskBundleColor::createBrushImagePixelsSegmentAnything(KXCoreStackCreateImageParams& params,
                                                                      KXSharedPtrCpp<KXCoreImage>& out)
{
    return createBrushImagePixelsWay(Way::SegmentAnything, params, out);
}

int KXCoreStackMaskBundleColor::createBrushImagePixelsWay(Way way, KXCoreStackCreateImageParams& params,
                                                          KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    const bool caching
        = params.cachePixels() == kKXCoreStackCachePixelsBuild || params.cachePixels() == kKXCoreStackCachePixelsStore;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Existing mips with the flag set skip straight to rendering. Without mips each render comes
    // in here again, so a mask that could not be built earlier gets another chance.
    if (!mLoadAttempted || !stackMips()) {
        mLoadAttempted = true;
        const QString modelID = ctrlr->modelID();
        if (!loadCachedItem(modelID)) {
            bool buildable = false;
            switch (way) {
            // Strokes are built for a preview or when the caller is caching. Other renders take
            // what the cached item holds and build nothing.
            case Way::QuickMask: buildable = caching || params.preview(); break;
            case Way::AIQuickMask: {
                KXAIQuickMaskSelection* selection = nullptr;
                // This may create the selection from the categories and keep it. An empty one
                // selects nothing, so no pixels are built.
                KX_TRY(makeAIQuickMaskSelection(selection));
                buildable = selection && !selection->empty();
                break;
            }
            case Way::SegmentAnything: buildable = usesSegmentAnything(); break;
            }
            if (buildable) {
                // At a relative scale of exactly 1 the mask is built at full scale, even for a
                // smaller render. Otherwise it follows the render: relative scale 0.5 with a scale
                // factor of 0.25 builds at 0.25.
                const float scale = ctrlr->relative100Scale() == 1.0f ? 1.0f : params.scaleFactor();
                KXSharedPtrCpp<KXCorePixelPair> pixels;
                switch (way) {
                case Way::QuickMask: KX_TRY(createMaskPixelsQuickMask(scale, pixels)); break;
                case Way::AIQuickMask: KX_TRY(createMaskPixelsAIQuickMask(scale, pixels)); break;
                case Way::SegmentAnything: KX_TRY(createMaskPixelsSegmentAnything(scale, pixels)); break;
                }
                setPixels(pixels);
                // Set again because setPixels() clears the flag when the builder returned no
                // pixels.
                mLoadAttempted = true;
                // Remembered because later renders may come at another relative scale, while these
                // pixels keep the one they were built for.
                mPixelsMag = ctrlr->relative100Scale();
                // Reduced results stay in memory: a build during a render at 0.25 is not stored,
                // so a later load cannot pick up a coarse mask. The key is the same model ID that
                // loadCachedItem() was given.
                if (caching && params.scaleFactor() == 1.0f)
                    KX_TRY(savePixels(modelID));
            }
        }
    }
    return mipsImageForRender(params, mPixelsMag, out);
}

int KXCoreStackMaskBundleColor::createMaskPixelsQuickMask(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    return KXCoreStackMaskBuildQuickMask(*this, mKeepBrushMask, mDropBrushMask, mRefineEdge, scale, pixels);
}

// After a successful call the selection is not null, so it can be dereferenced below. It stays
// owned by the bundle.
int KXCoreStackMaskBundleColor::createMaskPixelsAIQuickMask(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    pixels.reset();
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXAIQuickMaskSelection* selection = nullptr;
    KX_TRY(makeAIQuickMaskSelection(selection));
    KXAIQuickMask* made = nullptr;
    KX_TRY(ctrlr->makeAIQuickMask(nullptr, made));
    // Adopting takes over the reference returned by the controller, so it is released on every way
    // out, including an error from the builder.
    const auto quickMask = KXSharedPtrCpp<KXAIQuickMask>::adopt(made);
    return KXAIQuickMaskCreateBundlePixels(ctrlr, quickMask.get(), *selection, scale, mAIQuickMaskPaintOut,
                                           mAIQuickMaskMattingVersion, nullptr, pixels);
}

// The result is kept even when empty, so later calls return at once without asking the controller
// for the quick mask. setAIQuickMaskCategories() drops it when it is given a different set that is
// not empty.
int KXCoreStackMaskBundleColor::makeAIQuickMaskSelection(KXAIQuickMaskSelection*& selection)
{
    selection = mAIQuickMaskSelection.get();
    if (selection)
        return kKXNoError;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXAIQuickMask* made = nullptr;
    KX_TRY(ctrlr->makeAIQuickMask(nullptr, made));
    const auto quickMask = KXSharedPtrCpp<KXAIQuickMask>::adopt(made);
    mAIQuickMaskSelection
        = KXMakeShared<KXAIQuickMaskSelection>(quickMask->selectionForCategories(mAIQuickMaskCategories));
    // A selection with segments replaces the prompts, as in setAIQuickMaskSelection(). Left in
    // place, prompts would win in the next render.
    if (!mAIQuickMaskSelection->empty())
        mSegmentAnythingMaskState.reset();
    selection = mAIQuickMaskSelection.get();
    return kKXNoError;
}

int KXCoreStackMaskBundleColor::createMaskPixelsSegmentAnything(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    pixels.reset();
    // Tests for a state, not for prompts; createBrushImagePixelsWay() has checked the prompts
    // before it calls this.
    KX_REQUIRE(segmentAnythingMaskState(), kKXErrBadParam);
    return KXCoreStackMaskBuildSegmentAnything(stackCtrlr(), *segmentAnythingMaskState(), scale, nullptr, pixels,
                                               KXCoreStackMaskWithoutPixels::kEmptyPair);
}

// The flag is set after the save succeeds, so a failed save does not turn a colour mask into a
// pixel mask.
int KXCoreStackMaskBundleColor::savePixels(const QString& key)
{
    KX_TRY(saveMipsPixels(key));
    mUsesPixels = true;
    return kKXNoError;
}
