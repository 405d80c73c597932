#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"

/// A mask whose one filter inverts the composite of the masks below it.
class KXCoreStackMaskBundleInvert : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_invert";

    KXCoreStackMaskBundleInvert();

    bool mobileSafe() const override { return true; }
    KXCoreStackMaskCompositeOps supportedCompositeOps() const override { return {}; }
    KXCoreStackDefaultMaskType baseMaskTypeOverride() const override { return kKXCoreStackDefaultMaskNone; }
};
