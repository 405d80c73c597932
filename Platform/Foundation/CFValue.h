#pragma once

#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFNumber.h"
#include "Platform/Foundation/CFString.h"

#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>

/// How a C++ type is kept as a value object: `static CFTypePtr make(const T&)` and
/// `static std::optional<T> read(CFTypeRef)`, which gives nothing for null or an object of the wrong kind.
/// Specialise it, and every container can store and read the type.
template <class T>
struct CFValueTraits;

/// Reads an object as a C++ value: `CFRead<float>(object).value_or(1)`.
template <class T>
std::optional<T> CFRead(CFTypeRef object)
{
    return CFValueTraits<T>::read(object);
}

/// Makes the object for a C++ value: `CFMake(0.5f)`, `CFMake("text")`.
template <class T>
CFTypePtr CFMake(const T& value)
{
    return CFValueTraits<std::decay_t<const T>>::make(value);
}

/// The argument through which containers take a value: an object, a holder, or anything that CFMake knows.
struct CFValue {
    CFValue(std::nullptr_t) {}
    template <class T>
    CFValue(const T& value)
        : object(CFMake(value))
    {
    }

    CFTypePtr object;
};

/// Numbers and booleans read as each other, as archives of different ages store a switch either way.
/// An integer that doesn't fit is kept within range.
template <class T>
requires std::is_arithmetic_v<T>
struct CFValueTraits<T> {
    static CFTypePtr make(T value)
    {
        if constexpr (std::same_as<T, bool>)
            return CFTypePtr::retain(value ? kCFBooleanTrue : kCFBooleanFalse);
        else if constexpr (std::floating_point<T>)
            return CFNumber::makeReal(double(value));
        else
            return CFNumber::makeInteger(int64_t(value));
    }

    static std::optional<T> read(CFTypeRef object)
    {
        if (const CFNumberRef number = CFCast<CFNumber>(object))
            return convert(*number);
        if (const CFBooleanRef boolean = CFCast<CFBoolean>(object))
            return T(boolean->value());
        return std::nullopt;
    }

private:
    static T convert(const CFNumber& number)
    {
        using Limits = std::numeric_limits<T>;
        if constexpr (std::same_as<T, bool>)
            return number.toReal() != 0;
        else if constexpr (std::floating_point<T>)
            return T(number.toReal());
        else if constexpr (sizeof(T) == sizeof(int64_t))
            return T(number.toInteger());
        else
            return T(qBound(int64_t(Limits::min()), number.toInteger(), int64_t(Limits::max())));
    }
};

template <class T>
requires std::is_enum_v<T>
struct CFValueTraits<T> {
    static CFTypePtr make(T value) { return CFNumber::makeInteger(int64_t(value)); }

    static std::optional<T> read(CFTypeRef object)
    {
        const auto value = CFRead<int64_t>(object);
        return value ? std::optional<T>(T(*value)) : std::nullopt;
    }
};

/// An object is stored as it is, and read as a borrowed pointer.
template <class T>
requires std::derived_from<T, CFType>
struct CFValueTraits<T*> {
    static CFTypePtr make(T* value) { return CFTypePtr::retain(value); }

    static std::optional<T*> read(CFTypeRef object)
    {
        T* const value = CFMutableCast<std::remove_const_t<T>>(object);
        return value ? std::optional<T*>(value) : std::nullopt;
    }
};

template <class T, class Counting>
struct CFValueTraits<KXSharedPtr<T, Counting>> {
    static CFTypePtr make(const KXSharedPtr<T, Counting>& value) { return CFMake(value.get()); }
};

template <>
struct CFValueTraits<const char*> {
    static CFTypePtr make(const char* value) { return CFString::make(QString::fromUtf8(value)); }
};

template <>
struct CFValueTraits<std::string> {
    static CFTypePtr make(const std::string& value) { return CFString::fromUTF8(value); }

    static std::optional<std::string> read(CFTypeRef object)
    {
        const CFStringRef string = CFCast<CFString>(object);
        return string ? std::optional(string->toStdString()) : std::nullopt;
    }
};

template <>
struct CFValueTraits<QString> {
    static CFTypePtr make(const QString& value) { return CFString::make(value); }

    static std::optional<QString> read(CFTypeRef object)
    {
        const CFStringRef string = CFCast<CFString>(object);
        return string ? std::optional(string->toQString()) : std::nullopt;
    }
};

template <>
struct CFValueTraits<QByteArray> {
    static CFTypePtr make(const QByteArray& value) { return CFData::make(value); }

    static std::optional<QByteArray> read(CFTypeRef object)
    {
        const CFDataRef data = CFCast<CFData>(object);
        return data ? std::optional(data->toQByteArray()) : std::nullopt;
    }
};
