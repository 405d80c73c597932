/*
 * Builds and serves the list of local-adjustment regions, held in two file-level containers shared
 * by the whole process. registerModel fills them from stored presets: it filters by name, resolves
 * the category, parses the settings, loads them into a scratch bundle to read an opacity, then
 * orders the result. The other methods only read those containers, so until registration has run
 * they report no regions and no support. Once the list has an entry, further registration calls
 * leave it alone.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXServices/NDService/IKXNDServiceIterators.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Utilities/NaturalStringCompare.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFPropertyList.h"

#include <algorithm>

// The local-adjustment regions of automatic development: one adjustment preset per quick-mask category, named with a
// fixed prefix and the category, in the local-adjustments category of the settings service.

namespace {

/// Presets of regions are named this, followed by the category's text.
constexpr char kRegionPresetPrefix[] = "ef08d-";

/// The quick-mask categories whose regions are on by default: flora, water, sky and people.
const std::set<uint32_t> kDefaultOnCategories {KXAIQuickMask::kCategoryFlora, KXAIQuickMask::kCategoryWater,
                                               KXAIQuickMask::kCategorySky, KXAIQuickMask::kCategoryPeople};
/// Regions of these come first: background and foreground.
const std::set<uint32_t> kLeadingCategories {13, 14};

std::vector<KXCoreStackAutoDevelopRegionInfo> sLocalAdjustmentRegionInfos;
// Filled next to the list above, so it holds just those default-on categories for which a preset
// was found and loaded. Each entry is a one-element set, the same shape as a region's categories.
std::set<std::set<uint32_t>> sDefaultLocalAdjustmentRegions;

} // namespace

// Returns the live list, not a copy. Registration appends to it and reorders it, so references to
// single entries should be taken only after registerModel has returned.
const std::vector<KXCoreStackAutoDevelopRegionInfo>& KXCoreStackAutoDevelop::localAdjustmentRegionInfos()
{
    return sLocalAdjustmentRegionInfos;
}

const std::set<std::set<uint32_t>>& KXCoreStackAutoDevelop::defaultLocalAdjustmentRegionsCategories()
{
    return sDefaultLocalAdjustmentRegions;
}

bool KXCoreStackAutoDevelop::localAdjustmentsSupported()
{
    return !sLocalAdjustmentRegionInfos.empty();
}

// The category sets must be equal: asking for {13, 14} does not find a region whose set is {13}.
// On a match the whole entry is copied to info; on false, info is left as the caller passed it.
bool KXCoreStackAutoDevelop::localAdjustmentRegionInfo(const std::set<uint32_t>& categories,
                                                       KXCoreStackAutoDevelopRegionInfo& info)
{
    for (const KXCoreStackAutoDevelopRegionInfo& region : sLocalAdjustmentRegionInfos)
        if (region.categories == categories && region.settings) {
            info = region;
            return true;
        }
    return false;
}

int KXCoreStackAutoDevelop::registerModel(IKXHostConfig* hostConfig)
{
    (void)hostConfig;
    // The list itself serves as the "already registered" mark. A run that ended with no regions
    // leaves it empty, so the next call searches again.
    if (!sLocalAdjustmentRegionInfos.empty())
        return kKXNoError;
    KXCoreStackBundle* made = nullptr;
    KX_TRY(KXCoreStackCtrlr::createBundleInstance(
        KXCoreStackCtrlr::bundleInfoWithClassIDStatic(QStringLiteral("group_adjustment"),
                                                      QStringLiteral("bundle_adjustment_new")),
        made));
    // One bundle serves all presets in the loop: each preset's settings are loaded into it just to
    // check them and read the opacity. It is dropped at the end and no region refers to it.
    const KXSharedPtrCpp<KXCoreStackBundle> scratch = KXAdopt(made);
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    KXSharedPtrCpp<KXNDPresetCategory> category;
    if (const int status = service->getCategoryCopy(kKXNDUsageStyle, QStringLiteral("adjustment_new"),
                                                    KXNDService::kKXVeskPluginIDLocalAdjustments, category);
        status != kKXNoError)
        return KX_LOGGED(status);
    // Having no such category counts as success; the list stays empty and
    // localAdjustmentsSupported answers false.
    if (!category)
        return kKXNoError;
    KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
    if (const int status = service->presetsByCategoryCopy(category.get(), false, presets); status != kKXNoError)
        return KX_LOGGED(status);

    KXNDPresetWrapper* next = nullptr;
    while (presets && presets->next(&next)) {
        const KXSharedPtrCpp<KXNDPresetWrapper> preset = KXRetain(next);
        if (!preset->data() || !preset->name().startsWith(QLatin1String(kRegionPresetPrefix)))
            continue;
        // sizeof counts the terminating zero, hence the minus one: the prefix is 6 characters, so
        // "ef08d-Sky" passes "Sky" to the lookup. An id of 0 is taken as no category and the
        // preset is skipped.
        const uint32_t id = KXAIQuickMask::categoryIDForText(preset->name().mid(int(sizeof(kRegionPresetPrefix) - 1)));
        if (id == 0)
            continue;
        KXCoreStackAutoDevelopRegionInfo region;
        region.categories = {id};
        region.name = KXAIQuickMask::categoryName(id);
        const CFTypePtr read = CFPropertyListRead(preset->data());
        const CFDictionary* settings = CFCast<CFDictionary>(read.get());
        if (!settings)
            continue;
        // The settings pointer is borrowed from the parsed property list, which goes away at the
        // end of this pass, so the region takes its own reference.
        region.settings = CFDictionaryPtr::retain(settings);
        // A region whose settings don't load ends the registration; those recorded so far stay, unsorted.
        if (const int status = scratch->loadInfo(nullptr, settings); status != kKXNoError)
            return KX_LOGGED(status);
        // Without a blending options item of the expected class, the region keeps the opacity it
        // was constructed with.
        if (scratch->hasBlendingOptions())
            if (KXCoreStackItem* options = scratch->blendingOptionsItem();
                options && options->classID() == QLatin1String("blending_options"))
                region.opacity = options->paramFloat(kKXBlendingOptionsOpacity);
        if (kDefaultOnCategories.contains(id)) {
            region.defaultEnabled = true;
            sDefaultLocalAdjustmentRegions.insert({id});
        }
        sLocalAdjustmentRegionInfos.push_back(std::move(region));
    }
    // The sort by name must come before the partition, which keeps the relative order inside both
    // groups. Regions A (5), B (13), C (14), D (2) end as B, C, A, D. Sorting afterwards would mix
    // the leading regions back in.
    std::sort(sLocalAdjustmentRegionInfos.begin(), sLocalAdjustmentRegionInfos.end(),
              [](const KXCoreStackAutoDevelopRegionInfo& a, const KXCoreStackAutoDevelopRegionInfo& b) {
                  return NaturalStringCaseInsensitiveCompareLessThan(a.name, b.name);
              });
    std::stable_partition(sLocalAdjustmentRegionInfos.begin(), sLocalAdjustmentRegionInfos.end(),
                          [](const KXCoreStackAutoDevelopRegionInfo& region) {
                              // The set is ordered, so this looks at the smallest id; the
                              // emptiness test guards the dereference.
                              return !region.categories.empty()
                                  && kLeadingCategories.contains(*region.categories.begin());
                          });
    return kKXNoError;
}
