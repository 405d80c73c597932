/*
 * Gives the second refine brush its filter, its six settings and their storage in the document.
 * One table ties each dictionary key to a member, and createInfo and loadInfo both run through it.
 * The rendering is in the shared base, which calls applySettings before it takes the refined image
 * from the filter.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefineV2.h"

#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRefineMask.h"
#include "Platform/Core/KXErrors.h"

namespace {

// These keys are both written and looked up in the document's dictionary, so renaming one would
// cut saved values off from their member.
constexpr CFStringRef kKeyFlags = CFSTR("flags");
constexpr CFStringRef kKeyAlgorithmMode = CFSTR("algorithmMode");
constexpr CFStringRef kKeySensitivity = CFSTR("sensitivity");
constexpr CFStringRef kKeyLocality = CFSTR("locality");
constexpr CFStringRef kKeySmoothness = CFSTR("smoothness");
constexpr CFStringRef kKeyNoise = CFSTR("noise");

} // namespace

// The third value in each row equals the member's initial value in the header, such as 2 for the
// algorithm mode and 5 for locality. Change both together.
const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleRefineV2>, 6> KXCoreStackMaskBundleRefineV2::kSettings {{
    {kKeyFlags, &KXCoreStackMaskBundleRefineV2::mFlags, 0},
    {kKeyAlgorithmMode, &KXCoreStackMaskBundleRefineV2::mAlgorithmMode, 2},
    {kKeySensitivity, &KXCoreStackMaskBundleRefineV2::mSensitivity, 0},
    {kKeyLocality, &KXCoreStackMaskBundleRefineV2::mLocality, 5},
    {kKeySmoothness, &KXCoreStackMaskBundleRefineV2::mSmoothness, 0},
    {kKeyNoise, &KXCoreStackMaskBundleRefineV2::mNoise, 0},
}};

KXCoreStackMaskBundleRefineV2::KXCoreStackMaskBundleRefineV2()
    : KXCoreStackMaskBundleRefineBase(kClassID, CFSTR("KXCoreFilterRefineMaskV2"), "KXCoreStackMaskBundleRefineV2",
                                      QStringLiteral("refineV2"))
{
}

void KXCoreStackMaskBundleRefineV2::applySettings(KXCoreFilterRefineMaskV2& filter) const
{
    // The cast keeps the bits of the signed field, so -1 would arrive as 4294967295.
    filter.setFlags(uint32_t(mFlags));
    filter.setAlgorithmMode(mAlgorithmMode);
    filter.setSensitivity(mSensitivity);
    filter.setLocality(mLocality);
    filter.setSmoothness(mSmoothness);
    filter.setNoise(mNoise);
}

int KXCoreStackMaskBundleRefineV2::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    KXCoreStackMaskWriteSettings<KXCoreStackMaskBundleRefineV2>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleRefineV2::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    KXCoreStackMaskReadSettings<KXCoreStackMaskBundleRefineV2>(*this, kSettings, info);
    return kKXNoError;
}
