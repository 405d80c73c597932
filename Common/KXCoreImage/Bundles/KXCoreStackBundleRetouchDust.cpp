/*
 * Describes and registers the dust retouch bundle, whose kind pairs one class ID with a single
 * inpaint filter.
 */
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleRetouchSegmented.h"

const KXCoreStackBundleKind KXCoreStackBundleRetouchDust::kKind {
    .classIDs = {"bundle_retouch_dust"},
    .className = "KXCoreStackBundleRetouchDust",
    .items = {{"KXCoreFilterInpaint"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleRetouchDust);
