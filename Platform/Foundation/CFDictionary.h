#pragma once

#include "Platform/Foundation/CFArray.h"

#include <utility>

/// Values by string key, in the order in which the keys were added. A look-up allocates nothing.
///
///     auto info = CFDictionary::make({{kName, "Sky"}, {kAmount, 0.5f}});
///     const float amount = info->get(kAmount, 1.0f);
///     for (const auto& [key, value] : *info) ...
struct __CFDictionary final : public __CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::Dictionary;

    struct Entry {
        CFStringPtr key;
        CFTypePtr value;
    };

    static CFMutableDictionaryPtr make(std::initializer_list<std::pair<CFStringRef, CFValue>> entries = {});
    /// A new dictionary of the same keys and values; nested containers are shared.
    CFMutableDictionaryPtr copy() const;

    CFIndex count() const { return CFIndex(mEntries.size()); }
    auto begin() const { return mEntries.begin(); }
    auto end() const { return mEntries.end(); }

    /// Borrowed; null when the key is absent.
    CFTypeRef value(CFStringRef key) const;
    bool contains(CFStringRef key) const { return value(key) != nullptr; }
    /// Nothing when the key is absent or its value is of another kind.
    template <class T>
    std::optional<T> find(CFStringRef key) const
    {
        return CFRead<T>(value(key));
    }
    template <class T>
    T get(CFStringRef key, T fallback = {}) const
    {
        return find<T>(key).value_or(fallback);
    }

    /// A null value removes the key.
    void set(CFStringRef key, CFValue value);
    void remove(CFStringRef key);
    void clear();

    /// The order of the keys plays no part.
    bool equals(const __CFType& other) const override;
    CFHashCode hash() const override { return mEntries.size(); }

private:
    __CFDictionary()
        : __CFType(kTypeID)
    {
    }

    size_t slotOf(const CFString& key) const;
    CFIndex indexOf(CFStringRef key) const;
    void rebuildSlots();

    std::vector<Entry> mEntries;
    /// An open-addressed table, at most half full, of entry indices plus one; 0 marks a free slot.
    std::vector<uint32_t> mSlots;
};

inline constexpr CFRetainingCallBacks kCFTypeDictionaryKeyCallBacks;
inline constexpr CFRetainingCallBacks kCFTypeDictionaryValueCallBacks;

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef = {}, CFIndex capacity = 0,
                                                 const CFRetainingCallBacks* keys = nullptr,
                                                 const CFRetainingCallBacks* values = nullptr);
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFDictionaryRef dictionary);

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, CFStringRef key);
bool CFDictionaryContainsKey(CFDictionaryRef dictionary, CFStringRef key);
/// Fills the lists that are given with CFDictionaryGetCount borrowed pointers each.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, CFStringRef* keys, CFTypeRef* values);
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, CFStringRef key, CFValue value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, CFStringRef key);

/// CFDictionary::get for a dictionary that may be null.
template <class T>
T CFDictionaryGet(CFDictionaryRef dictionary, CFStringRef key, T fallback = {})
{
    return dictionary ? dictionary->get(key, fallback) : fallback;
}
