/*
 * Describes the dust bundle, with an inpaint filter as its single item, and registers its class.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouchSegmented.h"

const KXCoreStackBundleKind KXCoreStackBundleRetouchDust::kKind {
    .classIDs = {"bundle_retouch_dust"},
    .className = "KXCoreStackBundleRetouchDust",
    .items = {{"KXCoreFilterInpaint"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleRetouchDust);
