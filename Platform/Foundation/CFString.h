#pragma once

#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <string>
#include <string_view>

/// Immutable UTF-16 text that carries its hash, so that using it as a key costs no more than a comparison.
struct __CFString : public __CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::String;

    static CFStringPtr make(const QString& text);
    static CFStringPtr fromUTF8(std::string_view text);

    /// For CFSTR: `characters` must never go away.
    constexpr explicit __CFString(std::u16string_view characters)
        : __CFType(kTypeID)
    {
        setCharacters(characters);
    }

    std::u16string_view characters() const { return mCharacters; }
    CFIndex length() const { return CFIndex(mCharacters.size()); }
    bool isEmpty() const { return mCharacters.empty(); }

    /// Shares the characters; allocates nothing.
    virtual QString toQString() const;
    std::string toStdString() const;

    bool isEqualTo(const __CFString& other) const { return mHash == other.mHash && mCharacters == other.mCharacters; }
    bool equals(const __CFType& other) const final { return isEqualTo(static_cast<const __CFString&>(other)); }
    CFHashCode hash() const final { return mHash; }

protected:
    constexpr void setCharacters(std::u16string_view characters)
    {
        constexpr uint64_t kFNVOffsetBasis = 0xcbf29ce484222325;
        constexpr uint64_t kFNVPrime = 0x100000001b3;

        uint64_t hash = kFNVOffsetBasis;
        for (const char16_t unit : characters)
            hash = (hash ^ unit) * kFNVPrime;
        mHash = CFHashCode(hash ^ (hash >> 32));
        mCharacters = characters;
    }

private:
    std::u16string_view mCharacters;
    CFHashCode mHash = 0;
};

template <std::size_t Size>
struct CFStringLiteral {
    constexpr CFStringLiteral(const char16_t (&text)[Size])
    {
        for (std::size_t i = 0; i < Size; ++i)
            characters[i] = text[i];
    }

    constexpr std::u16string_view view() const { return {characters, Size - 1}; }

    char16_t characters[Size] = {};
};

template <CFStringLiteral Text>
inline constinit CFImmortal<CFString> gCFConstantString {Text.view()};

/// A string constant, built and hashed by the compiler: `inline constexpr CFStringRef kAmount = CFSTR("Amount");`
#define CFSTR(text) (static_cast<CFStringRef>(&gCFConstantString<CFStringLiteral(u"" text)>.object))

/// The text, or an empty one for null.
QString CFStringToQString(CFStringRef string);
std::string CFStringToStdString(CFStringRef string);

using UniChar = char16_t;

enum CFStringEncoding : uint32_t {
    kCFStringEncodingUTF8 = 0x08000100,
};

enum CFComparisonResult {
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1,
};

inline constexpr unsigned kCFCompareCaseInsensitive = 1;

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* characters, CFIndex count);
/// With kCFAllocatorNull, the characters must outlive the string.
CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef, const UniChar* characters, CFIndex count,
                                               CFAllocatorRef deallocator);
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding = kCFStringEncodingUTF8);

CFIndex CFStringGetLength(CFStringRef string);
/// Copies the part of `range` that lies inside the string.
void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer);

/// Encodes as many whole characters of `range` as fit, and returns how many code units that took. Without a buffer it
/// only measures. A lone surrogate is written as `lossByte`, or ends the conversion when that is 0.
CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding, uint8_t lossByte, bool external,
                         uint8_t* buffer, CFIndex capacity, CFIndex* usedBytes);

/// Orders by code unit.
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, unsigned options = 0);

/// Orders the keys of a std::map or std::set.
struct CFStringLess {
    bool operator()(CFStringRef a, CFStringRef b) const { return CFStringCompare(a, b) == kCFCompareLessThan; }
};
