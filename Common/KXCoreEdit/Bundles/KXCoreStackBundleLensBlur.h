#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

/// The lens blur bundle over its lens blur filter (item 0). Its mask says where the photo stays sharp: it is handed to
/// the blur as its depth, never used to blend the blurred picture with the photo.
class KXCoreStackBundleLensBlur final : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                         KXCoreImage*& out) override;

protected:
    bool applyBrush() override { return false; }
};
