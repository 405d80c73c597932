/*
 * Supplies what the first refine brush adds to the shared refine base: its class ID, filter,
 * translation context and one saved setting. The base does the rendering and calls back
 * applySettings each time it prepares a filter, while createInfo and loadInfo carry the flags to
 * and from the document through the same kSettings table.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefine.h"

#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRefineMask.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

namespace {

constexpr CFStringRef kKeyFlags = CFSTR("flags");

} // namespace

const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleRefine>, 1> KXCoreStackMaskBundleRefine::kSettings {{
    {kKeyFlags, &KXCoreStackMaskBundleRefine::mFlags, 0},
}};

KXCoreStackMaskBundleRefine::KXCoreStackMaskBundleRefine()
    : KXCoreStackMaskBundleRefineBase(kClassID, CFSTR("KXCoreFilterRefineMask"), "KXCoreStackMaskBundleRefine",
                                      QStringLiteral("refine"))
{
}

QString KXCoreStackMaskBundleRefine::tr(const char* text, const char* disambiguation, int n)
{
    return QCoreApplication::translate("KXCoreStackMaskBundleRefine", text, disambiguation, n);
}

void KXCoreStackMaskBundleRefine::applySettings(KXCoreFilterRefineMask& filter) const
{
    filter.setFlags(uint32_t(mFlags));
}

int KXCoreStackMaskBundleRefine::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    // The base class goes first, and its failure ends the call before the flags are written into
    // the dictionary.
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    KXCoreStackMaskWriteSettings<KXCoreStackMaskBundleRefine>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleRefine::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    KXCoreStackMaskReadSettings<KXCoreStackMaskBundleRefine>(*this, kSettings, info);
    return kKXNoError;
}
