/*
 * Keeps entries in a vector in the order they were added and finds them through a separate
 * open-addressed hash table, mSlots. A slot holds 0 when free, or else the entry's index plus one.
 * The table is empty or a power of two in size and at most half full, so each probe ends at a
 * match or a free slot. Whatever moves entries must rebuild the slots.
 */
#include "Platform/Foundation/CFDictionary.h"

#include <algorithm>
#include <bit>

CFMutableDictionaryPtr CFDictionary::make(std::initializer_list<std::pair<CFStringRef, CFValue>> entries)
{
    auto dictionary = CFMutableDictionaryPtr::adopt(new CFDictionary);
    for (const auto& [key, value] : entries)
        dictionary->set(key, value);
    return dictionary;
}

CFMutableDictionaryPtr CFDictionary::copy() const
{
    CFMutableDictionaryPtr dictionary = make();
    dictionary->mEntries = mEntries;
    // The slots hold positions, not pointers, so they fit the copied entries as they are.
    dictionary->mSlots = mSlots;
    return dictionary;
}

/// The slot that holds the key, or else the free one where it belongs.
size_t CFDictionary::slotOf(const CFString& key) const
{
    // The mask stands in for a modulo and needs a table that isn't empty; indexOf checks that
    // before calling. With 16 slots, a hash of 35 starts at slot 3, goes on to 4 if another key is
    // there, and wraps from 15 to 0.
    const size_t mask = mSlots.size() - 1;
    size_t slot = key.hash() & mask;
    for (; mSlots[slot] != 0; slot = (slot + 1) & mask) {
        const CFStringRef candidate = mEntries[mSlots[slot] - 1].key.get();
        if (candidate == &key || candidate->isEqualTo(key))
            break;
    }
    return slot;
}

CFIndex CFDictionary::indexOf(CFStringRef key) const
{
    // A free slot holds 0, so subtracting one gives -1, which is kCFNotFound.
    return key && !mSlots.empty() ? CFIndex(mSlots[slotOf(*key)]) - 1 : kCFNotFound;
}

void CFDictionary::rebuildSlots()
{
    constexpr size_t kMinimumSlots = 16;
    // Twice the entries, rounded up to a power of two: 8 entries give 16 slots, 9 give 32.
    mSlots.assign(std::max(kMinimumSlots, std::bit_ceil(2 * mEntries.size())), 0);
    for (size_t i = 0; i < mEntries.size(); ++i)
        mSlots[slotOf(*mEntries[i].key)] = uint32_t(i + 1);
}

CFTypeRef CFDictionary::value(CFStringRef key) const
{
    const CFIndex index = indexOf(key);
    return index == kCFNotFound ? nullptr : mEntries[size_t(index)].value.get();
}

void CFDictionary::set(CFStringRef key, CFValue value)
{
    // Setting a null value removes the key; with a null key, remove finds nothing and returns.
    if (!key || !value.object)
        return remove(key);

    if (const CFIndex index = indexOf(key); index != kCFNotFound) {
        // The entry keeps its place and its first key object; only the value is replaced.
        mEntries[size_t(index)].value = std::move(value.object);
        return;
    }

    // The entry goes in before the slots are touched, because a rebuild indexes what is in the
    // vector. The first entry finds no slots and so triggers a rebuild, as does the ninth, since
    // 18 exceeds 16.
    mEntries.push_back({CFStringPtr::retain(key), std::move(value.object)});
    if (2 * mEntries.size() > mSlots.size())
        rebuildSlots();
    else
        mSlots[slotOf(*key)] = uint32_t(mEntries.size());
}

void CFDictionary::remove(CFStringRef key)
{
    const CFIndex index = indexOf(key);
    if (index == kCFNotFound)
        return;
    mEntries.erase(begin() + index);
    // Erasing shifts the later entries down by one, which makes their slot numbers stale. Freeing
    // a single slot would also cut off keys that were probed past it. Each removal therefore costs
    // a full pass.
    rebuildSlots();
}

void CFDictionary::clear()
{
    mEntries.clear();
    // Must go together with the entries, or old slots would point past the end of the vector.
    mSlots.clear();
}

bool CFDictionary::equals(const CFType& other) const
{
    const auto& dictionary = static_cast<const CFDictionary&>(other);
    const auto isInOther
        = [&](const Entry& entry) { return CFEqual(entry.value.get(), dictionary.value(entry.key.get())); };
    // Equal counts plus every entry found in the other make the two equal in any order. A key
    // missing there yields null, which never equals a stored value.
    return count() == dictionary.count() && std::all_of(begin(), end(), isInOther);
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFRetainingCallBacks*,
                                                 const CFRetainingCallBacks*)
{
    return CFDictionary::make().detach();
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef dictionary)
{
    return dictionary ? dictionary->copy().detach() : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    return dictionary ? dictionary->count() : 0;
}

CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, CFStringRef key)
{
    return dictionary ? dictionary->value(key) : nullptr;
}

bool CFDictionaryContainsKey(CFDictionaryRef dictionary, CFStringRef key)
{
    return dictionary && dictionary->contains(key);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, CFStringRef* keys, CFTypeRef* values)
{
    if (!dictionary)
        return;
    // Either output may be null; one that is given needs room for the whole count. Both are filled
    // in entry order, so keys and values pair up by index, and the pointers are borrowed from the
    // dictionary.
    for (const auto& [key, value] : *dictionary) {
        if (keys)
            *keys++ = key.get();
        if (values)
            *values++ = value.get();
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, CFStringRef key, CFValue value)
{
    if (dictionary)
        dictionary->set(key, std::move(value));
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, CFStringRef key)
{
    if (dictionary)
        dictionary->remove(key);
}
