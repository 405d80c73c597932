#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustment.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"

const KXCoreStackBundleKind KXCoreStackBundleAdjustment::kKind {
    .classIDs = {"bundle_adjustment"},
    .className = "KXCoreStackBundleAdjustment",
    .items = {{"KXCoreFilterToneEnhancer", {{kKXToneEnhancerExposure, -1.0f}}}, {"KXCoreFilterColorEnhancer"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleAdjustment);

bool KXCoreStackBundleAdjustment::operator==(const KXCoreStackBundle& other) const
{
    return dynamic_cast<const KXCoreStackBundleAdjustment*>(&other) && KXCoreStackBundle::operator==(other);
}

KXColor KXCoreStackBundleAdjustment::paintColor() const
{
    const _KXVec3F stored = itemParamKXVec3F(1, kKXColorEnhancerPaintColor);
    const auto component = [](float value) { return int32_t(value * KXColor::kFull + 0.5f); };
    return {component(stored.x), component(stored.y), component(stored.z), KXColor::kFull};
}

void KXCoreStackBundleAdjustment::setPaintColor(const KXColor& color)
{
    setItemParamKXVec3F(1, kKXColorEnhancerPaintColor, {color.redF(), color.greenF(), color.blueF()});
}

int KXCoreStackBundleAdjustment::addBug(__KXPreviewBugModel* model, const KXCoreStackCreateMaskParams& params)
{
    // The first gradient goes on a reset mask: it adds to the black base, and so shows the adjustment where the
    // gradient is. Inverting the mask before and after adding it would not cancel out, since each inversion flips the
    // top mask: the base and then the gradient, whose sum is white everywhere, and the adjustment would lose its mask.
    if (!mask() || mask()->hasBugMasks()) {
        KX_TRY(KXCoreStackBundle::addBug(model, params));
        return kKXNoError;
    }
    KX_TRY(resetMask(nullptr));
    KX_TRY(KXCoreStackBundle::addBug(model, params));
    return kKXNoError;
}

int KXCoreStackBundleAdjustment::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    if (bugCount() <= 0)
        return kKXNoError;
    const KXSharedPtrC<__KXPreviewBugModel*> copy = KXAdoptC(KXPreviewBugModelCreateCopy(bugModelAtIndex(0)));
    KX_REQUIRE(copy, kKXErrMemory);
    KX_TRY(deleteBug(bugModelAtIndex(0)));
    KX_TRY(resetMask(nullptr));
    KX_TRY(addBug(copy.get(), KXCoreStackCreateMaskParams()));
    return kKXNoError;
}
