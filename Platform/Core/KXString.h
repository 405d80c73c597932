/*
 * Wraps a shared string object so that text can be compared, ordered, hashed and stored in
 * containers like a plain C++ value. All reading goes through `toCFString`, which puts a constant
 * string in place of a null pointer, so a default-made value and one made from a null
 * `CFStringRef` compare equal and hash alike.
 */
#pragma once

#include "Platform/Foundation/CFValue.h"

#include <compare>
#include <functional>

/// Text as a C++ value over a shared string object. It compares by code unit and is never null.
class KXString {
public:
    KXString() = default;
    KXString(CFStringRef string)
        : mString(KXRetainC(string))
    {
    }
    KXString(const QString& text)
        : mString(CFString::make(text))
    {
    }
    KXString(const std::string& utf8)
        : mString(CFString::fromUTF8(utf8))
    {
    }
    // Null is accepted, because `QString::fromUtf8` turns it into a null string.
    KXString(const char* utf8)
        : KXString(QString::fromUtf8(utf8))
    {
    }

    bool isEmpty() const { return toCFString()->isEmpty(); }
    CFIndex length() const { return toCFString()->length(); }

    /// Borrowed.
    CFStringRef toCFString() const { return mString ? mString.get() : CFSTR(""); }
    QString toQString() const { return toCFString()->toQString(); }
    std::string toStdString() const { return toCFString()->toStdString(); }

    friend bool operator==(const KXString& a, const KXString& b) { return a.toCFString()->isEqualTo(*b.toCFString()); }
    friend std::strong_ordering operator<=>(const KXString& a, const KXString& b)
    {
        return a.toCFString()->characters() <=> b.toCFString()->characters();
    }

private:
    // May be null, so code here must read it through `toCFString` and not directly.
    CFStringPtr mString;
};

template <>
struct std::hash<KXString> {
    size_t operator()(const KXString& string) const { return string.toCFString()->hash(); }
};

template <>
struct CFValueTraits<KXString> {
    static CFTypePtr make(const KXString& value) { return CFMake(value.toCFString()); }
    static std::optional<KXString> read(CFTypeRef object) { return CFRead<CFStringRef>(object); }
};
