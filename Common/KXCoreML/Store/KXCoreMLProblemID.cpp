#include "Common/KXCoreML/Store/KXCoreMLProblemID.h"

#include <algorithm>

namespace {

bool sameName(const CFStringPtr& a, const CFStringPtr& b)
{
    return CFStringCompare(a.get(), b.get()) == kCFCompareEqualTo;
}

bool holds(int version, int required, KXCoreMLProblemIDSelector::Operator op)
{
    switch (op) {
    case KXCoreMLProblemIDSelector::Equal: return version == required;
    case KXCoreMLProblemIDSelector::Greater: return version > required;
    case KXCoreMLProblemIDSelector::GreaterOrEqual: return version >= required;
    case KXCoreMLProblemIDSelector::Less: return version < required;
    case KXCoreMLProblemIDSelector::LessOrEqual: return version <= required;
    default: return false;
    }
}

} // namespace

bool KXCoreMLProblemIDSelector::matches(const KXCoreMLProblemID& id) const
{
    if (!sameName(mProblemName, id.name()))
        return false;
    return std::ranges::all_of(mRequirements, [&](const auto& requirement) {
        return holds(id.version(), requirement.first, requirement.second);
    });
}

void KXCoreMLProblemIDSetSelector::require(const KXCoreMLProblemIDSelector& selector)
{
    const auto same = std::ranges::find_if(mSelectors, [&](const KXCoreMLProblemIDSelector& existing) {
        return sameName(existing.problemName(), selector.problemName());
    });
    if (same != mSelectors.end())
        *same = selector;
    else
        mSelectors.push_back(selector);
}

bool KXCoreMLProblemIDSetSelector::matches(const std::vector<KXCoreMLProblemID>& ids) const
{
    if (ids.size() != mSelectors.size())
        return false;
    for (const KXCoreMLProblemIDSelector& selector : mSelectors) {
        const auto id = std::ranges::find_if(ids, [&](const KXCoreMLProblemID& candidate) {
            return sameName(candidate.name(), selector.problemName());
        });
        if (id == ids.end() || !selector.matches(*id))
            return false;
    }
    return true;
}

std::vector<KXCoreMLProblemID> KXCoreMLProblemIDSetSelector::sorted(const std::vector<KXCoreMLProblemID>& ids) const
{
    const auto key = [this](const KXCoreMLProblemID& id) {
        const auto selector = std::ranges::find_if(mSelectors, [&](const KXCoreMLProblemIDSelector& candidate) {
            return sameName(candidate.problemName(), id.name());
        });
        return size_t(selector - mSelectors.begin());
    };
    std::vector<KXCoreMLProblemID> result = ids;
    std::ranges::stable_sort(result, {}, key);
    return result;
}
