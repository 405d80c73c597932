/*
 * Hands the bundle's mask to its lens blur filter instead of using it for a blend. The base class
 * draws the mask; the override passes it to the filter when it differs from the one held there and
 * drops the effect image made with the old one.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLensBlur.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlur.h"

const KXCoreStackBundleKind KXCoreStackBundleLensBlur::kKind {
    .classIDs = {PCModel::kBundleLensBlur},
    .className = "KXCoreStackBundleLensBlur",
    .items = {{"KXCoreFilterLensBlur"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleLensBlur);

int KXCoreStackBundleLensBlur::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                                                KXCoreImage*& out)
{
    out = nullptr;
    KXCoreStackItem* const item = stackItemAtIndex(0);
    auto* const blur = item ? dynamic_cast<KXCoreFilterLensBlur*>(item->filter()) : nullptr;
    // The cache entry is required because a changed mask has to discard its effect image.
    if (!blur || !entry)
        return KX_LOGGED(kKXErrBadParam);
    KXSharedPtrCpp<KXCoreImage> mask;
    // Cancellation is passed on without being logged.
    if (const int status = KXCoreStackBundle::createBrushImage(params, entry, mask.outRef()); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    if (!mask)
        return kKXNoError;
    // The images are compared by address, so an equal mask in a new object also causes a redraw.
    if (mask.get() != blur->maskImage()) {
        // The blur was drawn through the old mask: it is drawn again.
        entry->setEffectImage(nullptr);
        blur->setMaskImage(mask.get());
    }
    out = mask.detach();
    return kKXNoError;
}
