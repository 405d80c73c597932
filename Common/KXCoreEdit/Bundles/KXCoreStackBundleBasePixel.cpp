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
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreStackMips* const mips = ctrlr ? ctrlr->chromaMips() : nullptr;
    KX_REQUIRE(mips && mips->coreImage(), kKXErrNoObject);
    out = KXRetain(mips->coreImage()).detach();
    return kKXNoError;
}
