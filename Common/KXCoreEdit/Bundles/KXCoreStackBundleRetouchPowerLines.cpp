/*
 * Defines the kind record of the power-line eraser, whose one item is the inpainting filter, and
 * registers the class.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouchSegmented.h"

const KXCoreStackBundleKind KXCoreStackBundleRetouchPowerLines::kKind {
    .classIDs = {"bundle_retouch_power_lines"},
    .className = "KXCoreStackBundleRetouchPowerLines",
    .items = {{"KXCoreFilterInpaint"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleRetouchPowerLines);
