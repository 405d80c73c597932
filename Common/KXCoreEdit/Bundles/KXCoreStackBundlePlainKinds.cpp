#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"

// The kinds whose bundles are plain bundles over their filter items: the image road of the base, and nothing of their
// own. A kind that gains a class moves from here into its class's file.

namespace {

KXCoreStackBundleKind plain(const char* classID, std::vector<const char*> filters)
{
    KXCoreStackBundleKind kind {.classIDs = {classID}};
    for (const char* filter : filters)
        kind.items.push_back({filter, {}});
    return kind;
}

const KXCoreStackBundleKind kPlainKinds[] {
    plain("bundle_skin_retouching", {"KXCoreFilterPortraitEnhancer"}),
    plain("bundle_adjustment_group", {}),
    plain("bundle_sunshine", {"KXCoreFilterSunshine"}),
    plain("bundle_grunge", {"KXCoreFilterGrunge"}),
    plain("bundle_bleach_bypass", {"KXCoreFilterBleachBypass"}),
    plain("bundle_antique", {"KXCoreFilterAntique"}),
    plain("bundle_empty", {}),
    plain("bundle_channel_mixer", {"KXCoreFilterChannelMixer"}),
    plain("bundle_color_balance", {"KXCoreFilterColorBalance"}),
};

struct PlainRegistrations {
    PlainRegistrations()
    {
        for (const KXCoreStackBundleKind& kind : kPlainKinds)
            KXCoreStackBundleKinds::Registration(kind, nullptr);
    }
};

const PlainRegistrations sPlainRegistrations;

} // namespace
