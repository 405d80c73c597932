/*
 * Supplies the starting image of a stack by handing on the controller's chroma image.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleBasePixel.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"

const KXCoreStackBundleKind KXCoreStackBundleBasePixel::kKind {
    .classIDs = {"base_pixel"},
    .className = "KXCoreStackBundleBasePixel",
};

KX_REGISTER_BUNDLE(KXCoreStackBundleBasePixel);

int KXCoreStackBundleBasePixel::createImage(KXCoreStackCreateImageParams&, KXCoreImage*, KXCoreImage*& out)
{
    out = nullptr;
    // The added reference passes to the caller through detach, so releasing the result does not
    // take away the one the mips hold.
    out = KXRetain(stackCtrlr()->chromaMips()->coreImage()).detach();
    return kKXNoError;
}
