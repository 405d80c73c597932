#pragma once

#include "Platform/Foundation/CFObject.h"

#include <QList>

#include <initializer_list>
#include <vector>

/// An ordered list of values, none of them null. `for (const CFTypePtr& value : *array)` walks it.
struct __CFArray final : public __CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::Array;

    static CFMutableArrayPtr make(std::initializer_list<CFValue> values = {});
    /// A new array of the same values.
    CFMutableArrayPtr copy() const;

    CFIndex count() const { return CFIndex(mValues.size()); }
    auto begin() const { return mValues.begin(); }
    auto end() const { return mValues.end(); }

    /// Borrowed; null outside the array.
    CFTypeRef at(CFIndex index) const { return index >= 0 && index < count() ? mValues[size_t(index)].get() : nullptr; }
    template <class T>
    T get(CFIndex index, T fallback = {}) const
    {
        return CFRead<T>(at(index)).value_or(fallback);
    }
    /// The place of the first equal value, or kCFNotFound.
    CFIndex indexOf(CFTypeRef value) const;

    /// These ignore a null value and an index out of range.
    void append(CFValue value);
    void insert(CFIndex index, CFValue value);
    void set(CFIndex index, CFValue value);
    void removeAt(CFIndex index);
    void clear() { mValues.clear(); }

    bool equals(const __CFType& other) const override;
    CFHashCode hash() const override { return mValues.size(); }

private:
    __CFArray()
        : __CFType(kTypeID)
    {
    }

    std::vector<CFTypePtr> mValues;
};

/// A list is kept as an array. One that holds a value of the wrong kind doesn't read.
template <class List>
struct CFListTraits {
    static CFTypePtr make(const List& list)
    {
        CFMutableArrayPtr array = CFArray::make();
        for (const auto& element : list)
            array->append(element);
        return array;
    }

    static std::optional<List> read(CFTypeRef object)
    {
        const CFArrayRef array = CFCast<CFArray>(object);
        if (!array)
            return std::nullopt;

        List list;
        for (const CFTypePtr& value : *array) {
            auto element = CFRead<typename List::value_type>(value.get());
            if (!element)
                return std::nullopt;
            list.push_back(std::move(*element));
        }
        return list;
    }
};

template <class T>
struct CFValueTraits<std::vector<T>> : CFListTraits<std::vector<T>> {
};

template <class T>
struct CFValueTraits<QList<T>> : CFListTraits<QList<T>> {
};

using CFArrayCallBacks = CFRetainingCallBacks;
inline constexpr CFArrayCallBacks kCFTypeArrayCallBacks;

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef = {}, CFIndex capacity = 0, const CFArrayCallBacks* = nullptr);
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFArrayRef array);
CFIndex CFArrayGetCount(CFArrayRef array);
CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
void CFArrayAppendValue(CFMutableArrayRef array, CFValue value);
