#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <cstddef>
#include <cstdint>

// The value objects that parameters, archives and settings are made of.
//
// Each kind has three names: the class (CFString), a borrowed pointer (CFStringRef) and an owning holder
// (CFStringPtr). The classes' `make` functions return holders. The free functions serve interfaces that pass raw
// pointers: one with Create or Copy in its name returns a reference that the caller owns, any other a borrowed one.
// They all accept a null object and treat it as an empty one.
//
// Retaining and releasing are thread-safe, and so is reading. Changing a container needs its owner's lock.

using CFIndex = std::ptrdiff_t;
using CFHashCode = std::size_t;

enum class CFTypeID : uint8_t {
    None,
    String,
    Data,
    Number,
    Boolean,
    Date,
    UUID,
    URL,
    Array,
    Set,
    Dictionary,
    Object,
};

struct CFRange {
    CFIndex location = 0;
    CFIndex length = 0;
};

constexpr CFRange CFRangeMake(CFIndex location, CFIndex length)
{
    return {location, length};
}

inline constexpr CFIndex kCFNotFound = -1;

/// There is one heap, so the choice only matters where bytes are wrapped: kCFAllocatorNull leaves them to the caller,
/// the others hand them over to be released with `free`.
struct CFAllocatorRef {
    constexpr CFAllocatorRef(std::nullptr_t = nullptr) {}
    constexpr explicit CFAllocatorRef(bool frees)
        : freesMemory(frees)
    {
    }

    bool freesMemory = true;
};

inline constexpr CFAllocatorRef kCFAllocatorDefault;
inline constexpr CFAllocatorRef kCFAllocatorSystemDefault;
inline constexpr CFAllocatorRef kCFAllocatorNull {false};

/// Containers always retain their elements and compare them with CFEqual; this tag says so where one is created.
struct CFRetainingCallBacks {};

/// The base of every value object.
struct __CFType : public CBaseCore {
    CFTypeID typeID() const { return mTypeID; }

    /// `other` is of the same kind. Call CFEqual, which sees to that.
    virtual bool equals(const __CFType& other) const = 0;
    virtual CFHashCode hash() const = 0;

protected:
    constexpr explicit __CFType(CFTypeID typeID)
        : mTypeID(typeID)
    {
    }

private:
    const CFTypeID mTypeID;
};

struct __CFArray;
struct __CFBoolean;
struct __CFData;
struct __CFDate;
struct __CFDictionary;
struct __CFNumber;
struct __CFSet;
struct __CFString;
struct __CFURL;
struct __CFUUID;

using CFType = __CFType;
using CFArray = __CFArray;
using CFBoolean = __CFBoolean;
using CFData = __CFData;
using CFDate = __CFDate;
using CFDictionary = __CFDictionary;
using CFNumber = __CFNumber;
using CFSet = __CFSet;
using CFString = __CFString;
using CFURL = __CFURL;
using CFUUID = __CFUUID;

using CFTypeRef = const CFType*;
using CFPropertyListRef = const CFType*;
using CFArrayRef = const CFArray*;
using CFBooleanRef = const CFBoolean*;
using CFDataRef = const CFData*;
using CFDateRef = const CFDate*;
using CFDictionaryRef = const CFDictionary*;
using CFNumberRef = const CFNumber*;
using CFSetRef = const CFSet*;
using CFStringRef = const CFString*;
using CFURLRef = const CFURL*;
using CFUUIDRef = const CFUUID*;
using CFMutableArrayRef = CFArray*;
using CFMutableDataRef = CFData*;
using CFMutableDictionaryRef = CFDictionary*;
using CFMutableSetRef = CFSet*;

using CFTypePtr = KXSharedPtrC<const CFType>;
using CFArrayPtr = KXSharedPtrC<const CFArray>;
using CFDataPtr = KXSharedPtrC<const CFData>;
using CFDatePtr = KXSharedPtrC<const CFDate>;
using CFDictionaryPtr = KXSharedPtrC<const CFDictionary>;
using CFNumberPtr = KXSharedPtrC<const CFNumber>;
using CFStringPtr = KXSharedPtrC<const CFString>;
using CFURLPtr = KXSharedPtrC<const CFURL>;
using CFUUIDPtr = KXSharedPtrC<const CFUUID>;
using CFMutableArrayPtr = KXSharedPtrC<CFArray>;
using CFMutableDataPtr = KXSharedPtrC<CFData>;
using CFMutableDictionaryPtr = KXSharedPtrC<CFDictionary>;
using CFMutableSetPtr = KXSharedPtrC<CFSet>;

template <class T>
T* CFRetain(T* object)
{
    if (object)
        object->AddRef();
    return object;
}

inline void CFRelease(CFTypeRef object)
{
    if (object)
        object->Release();
}

inline CFTypeID CFGetTypeID(CFTypeRef object)
{
    return object ? object->typeID() : CFTypeID::None;
}

/// The object as a `T`, or null when it is null or of another kind: `CFCast<CFArray>(value)`.
template <class T>
const T* CFCast(CFTypeRef object)
{
    return CFGetTypeID(object) == T::kTypeID ? static_cast<const T*>(object) : nullptr;
}

/// As CFCast, for changing a container in place. Only for one that nobody else reads, such as a freshly parsed one.
template <class T>
T* CFMutableCast(CFTypeRef object)
{
    return const_cast<T*>(CFCast<T>(object));
}

/// Equality by value, through containers. Two nulls are equal.
inline bool CFEqual(CFTypeRef a, CFTypeRef b)
{
    return a == b || (a && b && a->typeID() == b->typeID() && a->equals(*b));
}

inline CFHashCode CFHash(CFTypeRef object)
{
    return object ? object->hash() : 0;
}

/// Holds a constant object that exists before any constructor runs and is never destroyed.
template <class T>
union CFImmortal {
    template <class... Args>
    constexpr explicit CFImmortal(Args... args)
        : object(args...)
    {
    }
    constexpr ~CFImmortal() {}

    T object;
};
