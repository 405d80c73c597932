/*
 * Walks fixed lists of presets and categories, each collected in full by a constructor and then
 * handed out one by one. The iterators hold the references and `next` lends a plain pointer, so a
 * caller that keeps a record beyond the iterator's life needs a reference of its own. The position
 * only moves forward; there is no rewind.
 */
#include "Common/KXServices/NDService/KXNDPresetIterators.h"

#include "Common/Utilities/NaturalStringCompare.h"

#include <algorithm>

namespace {

// Has to equal the initial `mSortOrder` of `KXNDPresetWrapper`, or records that nobody placed
// would no longer be recognised as such.
constexpr int32_t kDefaultSortOrder = 1000;

} // namespace

KXNDPreloadedPresetIterator::KXNDPreloadedPresetIterator(const QList<KXNDPresetWrapper*>& presets)
{
    for (KXNDPresetWrapper* preset : presets)
        mPresets.push_back(KXAdopt(preset));
}

bool KXNDPreloadedPresetIterator::next(KXNDPresetWrapper** preset)
{
    *preset = nullptr;
    if (mPosition >= int(mPresets.size()))
        return false;
    *preset = mPresets[size_t(mPosition++)].get();
    return true;
}

KXNDSortedPresetIterator::KXNDSortedPresetIterator(IKXNDServicePresetIterator* source)
{
    KXNDPresetWrapper* preset = nullptr;
    // The source only lends its records, so each is retained here and outlives the source. A null
    // source gives an empty list.
    while (source && source->next(&preset))
        mPresets.push_back(KXRetain(preset));

    // A record at the default order gives way to one of the same name that was placed on purpose.
    for (auto it = mPresets.begin(); it != mPresets.end();) {
        const bool shadowed
            = (*it)->sortOrder() == kDefaultSortOrder
           && std::any_of(mPresets.begin(), mPresets.end(), [&](const KXSharedPtrCpp<KXNDPresetWrapper>& other) {
                  // With "Warm" at 1000 and another "Warm" at 20, the first is dropped; two at
                  // 1000 both stay. A record that shadows another is never erased itself, so the
                  // order of erasing doesn't affect the result.
                  return other.get() != it->get() && other->sortOrder() != kDefaultSortOrder
                      && other->name() == (*it)->name();
              });
        it = shadowed ? mPresets.erase(it) : it + 1;
    }
    std::sort(mPresets.begin(), mPresets.end(),
              [](const KXSharedPtrCpp<KXNDPresetWrapper>& a, const KXSharedPtrCpp<KXNDPresetWrapper>& b) {
                  if (a->sortOrder() != b->sortOrder())
                      return a->sortOrder() < b->sortOrder();
                  return NaturalStringCompareLessThan(a->name(), b->name());
              });
}

bool KXNDSortedPresetIterator::next(KXNDPresetWrapper** preset)
{
    if (mPosition >= int(mPresets.size()))
        return false;
    *preset = mPresets[size_t(mPosition++)].get();
    return true;
}

KXNDCategoryIterator::KXNDCategoryIterator(const QList<KXNDPresetCategory*>& categories)
{
    for (KXNDPresetCategory* category : categories)
        mCategories.push_back(KXAdopt(category));
}

bool KXNDCategoryIterator::next(KXNDPresetCategory** category)
{
    *category = nullptr;
    if (mPosition >= int(mCategories.size()))
        return false;
    *category = mCategories[size_t(mPosition++)].get();
    return true;
}

// Leaves the position where it is, so sort before the first `next`. `before` must be a strict
// ordering that returns false for equal categories, as `std::sort` requires.
void KXNDCategoryIterator::sort(const std::function<bool(KXNDPresetCategory*, KXNDPresetCategory*)>& before)
{
    std::sort(mCategories.begin(), mCategories.end(),
              [&](const KXSharedPtrCpp<KXNDPresetCategory>& a, const KXSharedPtrCpp<KXNDPresetCategory>& b) {
                  return before(a.get(), b.get());
              });
}
