#pragma once

#include "Platform/Foundation/CFBase.h"

/// An integer or a real. It remembers which, but compares by value: 2 equals 2.0.
struct __CFNumber final : public __CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::Number;

    static CFNumberPtr makeInteger(int64_t value);
    static CFNumberPtr makeReal(double value);

    bool isReal() const { return mIsReal; }
    /// A real is cut towards zero and kept within range; one that is not a number gives 0.
    int64_t toInteger() const { return mInteger; }
    double toReal() const { return mReal; }

    bool equals(const __CFType& other) const override;
    CFHashCode hash() const override;

private:
    __CFNumber(bool isReal, int64_t integer, double real);

    const bool mIsReal;
    const int64_t mInteger;
    const double mReal;
};

/// True or false. There are only the two constants below.
struct __CFBoolean final : public __CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::Boolean;

    constexpr explicit __CFBoolean(bool value)
        : __CFType(kTypeID)
        , mValue(value)
    {
    }

    bool value() const { return mValue; }

    bool equals(const __CFType& other) const override;
    CFHashCode hash() const override { return mValue; }

private:
    const bool mValue;
};

template <bool Value>
inline constinit CFImmortal<CFBoolean> gCFConstantBoolean {Value};

inline constexpr CFBooleanRef kCFBooleanTrue = &gCFConstantBoolean<true>.object;
inline constexpr CFBooleanRef kCFBooleanFalse = &gCFConstantBoolean<false>.object;

inline bool CFBooleanGetValue(CFBooleanRef boolean)
{
    return boolean && boolean->value();
}
