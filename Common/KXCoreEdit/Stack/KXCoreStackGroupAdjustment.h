#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"

/// The group of local adjustment layers. When its top bundle is a RAW adjustment it renders its bundles inside the
/// RAW development chain, and it moves itself among the groups by the kind of its top bundle.
class KXCoreStackGroupAdjustment : public KXCoreStackGroup {
public:
    /// The weight that the top bundle asks for; true when it changed, so that the model sorts its groups again.
    bool needsResorting() override;

protected:
    int createGroupImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
};

/// The group of the AI denoise bundle: the base group under a type of its own.
class KXCoreStackGroupDenoiseAI : public KXCoreStackGroup {
public:
    ~KXCoreStackGroupDenoiseAI() override = default;
};
