/*
 * Picks the group's weight from its top bundle and renders the chain, for one kind of top bundle,
 * on an image taken out of the RAW decode. Child 0 alone decides in both methods. needsResorting
 * stores the new weight before it answers.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupAdjustment.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustmentRaw.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Platform/Core/KXErrors.h"

bool KXCoreStackGroupAdjustment::needsResorting()
{
    int wanted = PCModel::kGroupAdjustmentWeight;
    if (const KXCoreStackNode* top = childCount() > 0 ? children().front() : nullptr) {
        const bool raw = top->classID() == QLatin1String(PCModel::kBundleAdjustmentRaw)
                      || top->classID() == QLatin1String(PCModel::kBundleAdjustmentNew);
        // The new and RAW kinds take one weight and the others the old one. An empty group that
        // has the old weight keeps it; with another weight it ends at kGroupAdjustmentWeight.
        wanted = raw ? PCModel::kGroupAdjustmentWeight : PCModel::kGroupAdjustmentWeightOld;
    } else if (weight() == PCModel::kGroupAdjustmentWeightOld) {
        wanted = PCModel::kGroupAdjustmentWeightOld;
    }
    if (wanted == weight())
        return false;
    setWeight(wanted);
    return true;
}

int KXCoreStackGroupAdjustment::createGroupImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                 KXCoreImage*& out)
{
    out = nullptr;
    // The RAW local adjustment rendered as a chain renders inside the RAW chain, on the image where adjustments apply.
    const KXCoreStackNode* top = childCount() > 0 ? children().front() : nullptr;
    // Null for other top bundles or when the decode yields no such image; the chain then runs on
    // the input itself.
    KXSharedPtrCpp<KXCoreImage> adjustment;
    if (dynamic_cast<const KXCoreStackBundleAdjustmentNew*>(top))
        adjustment = KXRetain(KXCoreFilterRAWDecodeStage2::getAdjustmentImage(input));
    KXSharedPtrCpp<KXCoreImage> output;
    if (const int status
        = KXCoreStackGroup::createGroupImage(params, adjustment ? adjustment.get() : input, output.outRef());
        status != kKXNoError)
        return KX_LOGGED(status);
    // The chain changed only the adjustment image, so its result goes back into the input's RAW
    // chain. If nothing can be rebuilt, the chain's own output is returned.
    if (adjustment && output)
        if (KXSharedPtrCpp<KXCoreImage> rebuilt
            = KXCoreFilterRAWDecodeStage2::createImageFromAdjustmentImage(input, output))
            output = std::move(rebuilt);
    out = output.detach();
    return kKXNoError;
}
