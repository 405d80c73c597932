#pragma once

#include "Platform/Foundation/CFValue.h"

#include <initializer_list>
#include <unordered_set>

/// Distinct values in no order. A value must not change while it is in a set.
struct __CFSet final : public __CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::Set;

    static CFMutableSetPtr make(std::initializer_list<CFValue> values = {});

    CFIndex count() const { return CFIndex(mValues.size()); }
    auto begin() const { return mValues.begin(); }
    auto end() const { return mValues.end(); }

    bool contains(const CFValue& value) const { return mValues.contains(value.object); }
    /// Ignores null, and a value equal to one that is already there.
    void add(CFValue value);
    void remove(const CFValue& value) { mValues.erase(value.object); }

    bool equals(const __CFType& other) const override;
    CFHashCode hash() const override { return mValues.size(); }

private:
    struct ByValue {
        CFHashCode operator()(const CFTypePtr& value) const { return CFHash(value.get()); }
        bool operator()(const CFTypePtr& a, const CFTypePtr& b) const { return CFEqual(a.get(), b.get()); }
    };

    __CFSet()
        : __CFType(kTypeID)
    {
    }

    std::unordered_set<CFTypePtr, ByValue, ByValue> mValues;
};
