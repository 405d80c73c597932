/*
 * Describes and registers the power line retouch bundle, which has its own class ID but the dust
 * bundle's filter class.
 */
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleRetouchSegmented.h"

const KXCoreStackBundleKind KXCoreStackBundleRetouchPowerLines::kKind {
    .classIDs = {"bundle_retouch_power_lines"},
    .className = "KXCoreStackBundleRetouchPowerLines",
    .items = {{"KXCoreFilterInpaint"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleRetouchPowerLines);
