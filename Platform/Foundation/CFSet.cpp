/*
 * Builds and compares sets whose members are matched by value, so two separate objects with equal
 * contents count as one.
 */
#include "Platform/Foundation/CFSet.h"

#include <algorithm>

CFMutableSetPtr CFSet::make(std::initializer_list<CFValue> values)
{
    auto set = CFMutableSetPtr::adopt(new CFSet);
    for (const CFValue& value : values)
        set->add(value);
    return set;
}

void CFSet::add(CFValue value)
{
    if (value.object)
        mValues.insert(std::move(value.object));
}

bool CFSet::equals(const CFType& other) const
{
    const auto& set = static_cast<const CFSet&>(other);
    // With equal counts and no duplicates, finding every member in the other set is enough.
    return count() == set.count()
        && std::all_of(begin(), end(), [&](const CFTypePtr& value) { return set.mValues.contains(value); });
}
