#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefineBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSettings.h"

#include <array>

class KXCoreFilterRefineMask;

/// The first refine brush, kept for the documents that use it; its filter takes only the flags.
class KXCoreStackMaskBundleRefine : public KXCoreStackMaskBundleRefineBase<KXCoreFilterRefineMask> {
public:
    static constexpr const char* kClassID = "mask_bundle_id_refine";
    static constexpr const char* kMaskBundleClassID = kClassID;

    KXCoreStackMaskBundleRefine();

    /// A text of this class's translation context.
    static QString tr(const char* text, const char* disambiguation = nullptr, int n = -1);

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;

protected:
    void applySettings(KXCoreFilterRefineMask& filter) const override;

private:
    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleRefine>, 1> kSettings;
};
