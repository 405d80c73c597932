/*
 * Builds the pixels of a segment-anything mask through services that the stack controller makes,
 * and looks up the matting version a mask should use. The build first gets the service for the
 * state's model version, then gathers the refinement inputs if the scale calls for them, and
 * finally wraps the resulting mask in a pixel pair.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSegmentAnything.h"

#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

namespace {

/// From half size up the mask is refined at the photo's own edges.
constexpr float kRefineScale = 0.5f;

} // namespace

int KXCoreStackMaskBuildSegmentAnything(IKXCoreStackCtrlr* ctrlr, const KXCoreMLSegmentAnythingMaskState& state,
                                        float scale, __KXProgress* progress, KXSharedPtrCpp<KXCorePixelPair>& pixels,
                                        KXCoreStackMaskWithoutPixels withoutPixels)
{
    // Cleared first, so the caller never keeps an old pair when a later step fails.
    pixels.reset();
    KXCoreMLSegmentAnything* made = nullptr;
    KX_TRY(ctrlr->makeSegmentAnything(progress, state.versionID(), made));
    const auto service = KXSharedPtrCpp<KXCoreMLSegmentAnything>::adopt(made);
    KXImagePtr photo;
    KXSharedPtrCpp<KXAIQuickMask> quickMask;
    // Scale 0.5 itself counts as refined. At 0.25, say, `photo` and `quickMask` stay null, and the
    // service is called without them.
    if (scale >= kRefineScale) {
        __KXImage* original = nullptr;
        KX_TRY(ctrlr->refineMaskOriginalImagePixelsCopy(state.mattingVersion(), original));
        photo = KXAdoptC(original);
        KXAIQuickMask* mask = nullptr;
        KX_TRY(ctrlr->makeAIQuickMask(progress, mask));
        quickMask = KXSharedPtrCpp<KXAIQuickMask>::adopt(mask);
    }
    __KXImage* out = nullptr;
    KX_TRY(
        KX_LOGGED(service->createMaskPixels(scale, state, photo.get(), quickMask.get(), ctrlr->inferencePriorityBias(),
                                            uint64_t(ctrlr->maxCPUs()), progress, out)));
    const KXImagePtr mask = KXAdoptC(out);
    // Under `kEmptyPair` a null mask goes on to the lines below and yields a pair over null
    // pixels.
    if (!mask && withoutPixels == KXCoreStackMaskWithoutPixels::kNoPair)
        return kKXNoError;
    pixels = KXMakeShared<KXCorePixelPair>();
    pixels->setCPUPixels(mask.get());
    return kKXNoError;
}

int KXCoreStackMaskLatestMattingVersion(int& version)
{
    version = -1;
    // The lookup writes to this local, so `version` keeps its -1 unless the lookup succeeds.
    int latest = -1;
    const int status = KX_LOGGED(KXCoreMLImageMatting::latestVersion(latest));
    if (status == kKXErrNotFound)
        return kKXNoError;
    KX_TRY(status);
    version = latest;
    return kKXNoError;
}
