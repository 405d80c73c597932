/*
 * Merges one resource into a sorted list by binary search.
 */
#include "Common/KXCoreImage/GPU/KXGPUResourceBinding.h"

#include <algorithm>

void KXGPUMergeResourceBinding(std::vector<KXGPUResourceBindingDesc>& bindings, const KXGPUResourceBindingDesc& desc)
{
    const auto identity = [](const KXGPUResourceBindingDesc& entry) { return std::pair(entry.binding, entry.kind); };
    // Finds the first entry that isn't less than the new one, so inserting there keeps the order:
    // binding 1 goes between 0 and 2.
    const auto place = std::ranges::lower_bound(bindings, identity(desc), {}, identity);
    if (place == bindings.end() || identity(*place) != identity(desc))
        bindings.insert(place, desc);
    else if (place->name.isEmpty())
        place->name = desc.name;
}
