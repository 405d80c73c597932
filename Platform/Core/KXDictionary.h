/*
 * Reads and writes typed values in CF dictionaries, among them points, sizes, rectangles and
 * vectors, which are stored as flat arrays of numbers. `KXRecordTraits` converts such a record to
 * and from its array, and the `CFValueTraits` specialisations connect it to the generic CF calls.
 * A macro then defines three accessors for each value type on top of those calls. `KXDictionary`
 * wraps the same storage as a C++ value and copies it only when a shared one is about to change.
 */
#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFDictionary.h"

#include <array>
#include <bit>

/// A geometry record is kept as an array of its members, in their order. Reading one allocates nothing.
template <class Record, class Member>
struct KXRecordTraits {
    using Members = std::array<Member, sizeof(Record) / sizeof(Member)>;

    // The bit cast compiles only if the record is trivially copyable and exactly as large as the
    // array. A 16-byte record of `int32_t` members makes 16 / 4 = 4 elements.
    static CFTypePtr make(const Record& record) { return CFListTraits<Members>::make(std::bit_cast<Members>(record)); }

    static std::optional<Record> read(CFTypeRef object)
    {
        // Left uninitialised, because the loop below either sets each element or gives up before
        // the array is used.
        Members members;
        const CFArrayRef array = CFCast<CFArray>(object);
        // The count must match exactly, so a longer array isn't cut down to fit and a shorter one
        // isn't filled up with zeros.
        if (!array || size_t(array->count()) != members.size())
            return std::nullopt;

        for (size_t i = 0; i < members.size(); ++i) {
            // One element that can't be read as a `Member` rejects the whole record, so a caller
            // never gets one that is partly filled.
            const std::optional<Member> member = CFRead<Member>(array->at(CFIndex(i)));
            if (!member)
                return std::nullopt;
            members[i] = *member;
        }
        return std::bit_cast<Record>(members);
    }
};

// clang-format off
template <> struct CFValueTraits<_KXPoint> : KXRecordTraits<_KXPoint, int32_t> {};
// The specialisations in this group must stand before the accessors below, whose inline bodies use
// them.
template <> struct CFValueTraits<_KXPointF> : KXRecordTraits<_KXPointF, float> {};
template <> struct CFValueTraits<_KXSize> : KXRecordTraits<_KXSize, int32_t> {};
template <> struct CFValueTraits<_KXSizeF> : KXRecordTraits<_KXSizeF, float> {};
template <> struct CFValueTraits<_KXRect> : KXRecordTraits<_KXRect, int32_t> {};
template <> struct CFValueTraits<_KXRectF> : KXRecordTraits<_KXRectF, float> {};
template <> struct CFValueTraits<_KXVec3> : KXRecordTraits<_KXVec3, int32_t> {};
template <> struct CFValueTraits<_KXVec3F> : KXRecordTraits<_KXVec3F, float> {};
template <> struct CFValueTraits<_KXVec4> : KXRecordTraits<_KXVec4, int32_t> {};
template <> struct CFValueTraits<_KXVec4F> : KXRecordTraits<_KXVec4F, float> {};
// clang-format on

// The typed accessors by name. A null dictionary, an absent key and a value of another kind all read as zero or null,
// and leave the output of an IfPresent call alone. Objects are returned borrowed.
#define KX_DICTIONARY_ACCESSORS(Name, Type)                                                                            \
    inline Type KXUtilsCFDictionaryGetValue##Name(CFDictionaryRef dictionary, CFStringRef key)                         \
    {                                                                                                                  \
        return CFDictionaryGet<Type>(dictionary, key);                                                                 \
    }                                                                                                                  \
    inline bool KXUtilsCFDictionaryGetValue##Name##IfPresent(CFDictionaryRef dictionary, CFStringRef key, Type* out)   \
    {                                                                                                                  \
        const std::optional<Type> value = CFRead<Type>(CFDictionaryGetValue(dictionary, key));                         \
        *out = value.value_or(*out);                                                                                   \
        return value.has_value();                                                                                      \
    }                                                                                                                  \
    inline void KXUtilsCFDictionarySetValue##Name(CFMutableDictionaryRef dictionary, CFStringRef key, Type value)      \
    {                                                                                                                  \
        CFDictionarySetValue(dictionary, key, value);                                                                  \
    }

// The output of an IfPresent call must already hold a value, because it is assigned back to itself
// when nothing is found. The KXVec2 accessors use the point types, so what is stored as a KXPoint
// also reads back as a KXVec2.
KX_DICTIONARY_ACCESSORS(Bool, bool)
KX_DICTIONARY_ACCESSORS(Int, int)
KX_DICTIONARY_ACCESSORS(LongLong, long long)
KX_DICTIONARY_ACCESSORS(Float, float)
KX_DICTIONARY_ACCESSORS(Double, double)
KX_DICTIONARY_ACCESSORS(CFStringRef, CFStringRef)
KX_DICTIONARY_ACCESSORS(CFDataRef, CFDataRef)
KX_DICTIONARY_ACCESSORS(KXPoint, _KXPoint)
KX_DICTIONARY_ACCESSORS(KXPointF, _KXPointF)
KX_DICTIONARY_ACCESSORS(KXRect, _KXRect)
KX_DICTIONARY_ACCESSORS(KXRectF, _KXRectF)
KX_DICTIONARY_ACCESSORS(KXVec2, _KXPoint)
KX_DICTIONARY_ACCESSORS(KXVec2F, _KXPointF)
KX_DICTIONARY_ACCESSORS(KXVec3, _KXVec3)
KX_DICTIONARY_ACCESSORS(KXVec3F, _KXVec3F)
KX_DICTIONARY_ACCESSORS(KXVec4, _KXVec4)
KX_DICTIONARY_ACCESSORS(KXVec4F, _KXVec4F)

#undef KX_DICTIONARY_ACCESSORS

CFMutableDictionaryRef KXUtilsCFDictionaryCreateMutable2();
/// The nested dictionary, borrowed, or null.
CFDictionaryRef KXUtilsCFDictionaryGetCFDictionary(CFDictionaryRef dictionary, CFStringRef key);
void KXUtilsCFDictionarySetCFDictionary(CFMutableDictionaryRef dictionary, CFStringRef key, CFDictionaryRef value);
// The caller owns the returned array.
CFArrayRef KXUtilsCFDictionaryGetKeysCopy(CFDictionaryRef dictionary);
bool KXUtilsCFDictionaryEqual(CFDictionaryRef a, CFDictionaryRef b);

/// A dictionary as a C++ value that is never null. Copies share their entries until one of them changes.
class KXDictionary {
public:
    /// Reads the given dictionary, which it never changes.
    explicit KXDictionary(CFDictionaryRef dictionary = nullptr);

    bool contains(CFStringRef key) const { return mDictionary->contains(key); }
    // `T` follows from the fallback, so `get(key, 1.0f)` asks for a float and `get(key, 1)` for an
    // int. Without a fallback it has to be named, and its zero value stands in.
    template <class T>
    T get(CFStringRef key, T fallback = {}) const
    {
        return mDictionary->get(key, fallback);
    }
    void set(CFStringRef key, CFValue value);

    // Borrowed from this object, and a later `set` may put another dictionary behind the
    // reference. A retained copy of the pointer keeps the entries as they are now, since it makes
    // that `set` copy them first.
    const CFDictionaryPtr& toCFDictionary() const { return mDictionary; }

private:
    // The constructor puts an empty dictionary in place of a null one, so the methods use this
    // without a check.
    CFDictionaryPtr mDictionary;
};
