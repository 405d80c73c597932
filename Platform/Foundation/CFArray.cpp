/*
 * Edits, searches and compares a vector of owning holders; the free functions at the end forward
 * to the members for callers that hold raw pointers. Null values are dropped by the members that
 * add or replace, so an element read back is null only when its index is out of range.
 */
#include "Platform/Foundation/CFArray.h"

#include <algorithm>

CFMutableArrayPtr CFArray::make(std::initializer_list<CFValue> values)
{
    auto array = CFMutableArrayPtr::adopt(new CFArray);
    array->mValues.reserve(values.size());
    for (const CFValue& value : values)
        array->append(value);
    return array;
}

CFMutableArrayPtr CFArray::copy() const
{
    // Copying the vector retains each value but doesn't clone it, so a nested container is shared
    // by both arrays.
    CFMutableArrayPtr array = make();
    array->mValues = mValues;
    return array;
}

CFIndex CFArray::indexOf(CFTypeRef value) const
{
    // Compares by value from the front; a null argument matches nothing, as no element is null.
    const auto found = std::find_if(begin(), end(), [&](const CFTypePtr& own) { return CFEqual(own.get(), value); });
    return found == end() ? kCFNotFound : found - begin();
}

void CFArray::append(CFValue value)
{
    if (value.object)
        mValues.push_back(std::move(value.object));
}

void CFArray::insert(CFIndex index, CFValue value)
{
    // An index equal to the count is allowed here and appends, unlike in set and removeAt.
    if (value.object && index >= 0 && index <= count())
        mValues.insert(begin() + index, std::move(value.object));
}

void CFArray::set(CFIndex index, CFValue value)
{
    // Since elements are never null, at() doubles as the range check.
    if (value.object && at(index))
        mValues[size_t(index)] = std::move(value.object);
}

void CFArray::removeAt(CFIndex index)
{
    if (at(index))
        mValues.erase(begin() + index);
}

bool CFArray::equals(const CFType& other) const
{
    const auto& array = static_cast<const CFArray&>(other);
    return std::equal(begin(), end(), array.begin(), array.end(),
                      [](const CFTypePtr& a, const CFTypePtr& b) { return CFEqual(a.get(), b.get()); });
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks*)
{
    // The holder gives up its reference, which the caller must release.
    return CFArray::make().detach();
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef array)
{
    return array ? array->copy().detach() : nullptr;
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    return array ? array->count() : 0;
}

CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    return array ? array->at(index) : nullptr;
}

void CFArrayAppendValue(CFMutableArrayRef array, CFValue value)
{
    if (array)
        array->append(std::move(value));
}
