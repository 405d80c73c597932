#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"

class KXCoreStackBundleSky;

/// The sky group: it renders its sky bundle, first running the sky filter's foreground pass (lighting and
/// reflection) over the group's input when the filter asks for it, and turns a sky preset applied to a photo into a
/// sky bundle with the photo's own mask once the photo has loaded. No lock: its stack's thread uses it.
class KXCoreStackGroupSky final : public KXCoreStackGroup {
public:
    static constexpr const char* kClassID = "group_sky";

    int finalize(IKXCoreStackCtrlr* ctrlr, bool flag) override;

    /// Whether a sky bundle of the group has a sky mask.
    bool hasSky() const;
    bool isPreset() const;
    void setIsPreset(bool preset);
    /// A new sky bundle with the photo's own mask and the preset's settings. The preset stays until the new bundle
    /// was made.
    int applySkyPreset();

protected:
    int createGroupImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

private:
    KXCoreStackBundleSky* skyBundle() const;
};
