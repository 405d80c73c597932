#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

/// The source of a stack: the stack controller's full-resolution chroma image, whatever lies below. It keeps no
/// render cache entry.
class KXCoreStackBundleBasePixel : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    /// Without chroma pixels there is nothing to show: `kKXErrNoObject`.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
};
