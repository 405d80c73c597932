#pragma once

#include "Common/KXCoreImage/Bundles/KXCoreStackBundle.h"

/// The AI denoise bundle over its denoise filter. A new or reset bundle takes the process's default enable state,
/// which starts off: a photo is denoised only when someone asks for it.
class KXCoreStackBundleDenoiseAI final : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleDenoiseAI();

    /// The enable state of every bundle made or reset from now on.
    static void setDefaultEnableState(bool enabled);
    static bool defaultEnableState();

    int reset() override;
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    bool needsToBuildPixels() override { return enabled(); }
};
