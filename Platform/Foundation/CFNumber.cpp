/*
 * Each number is stored in both forms, converted once when it is made, so reading, comparing and
 * hashing need no further conversion.
 */
#include "Platform/Foundation/CFNumber.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

int64_t saturate(double value)
{
    // A double can hold 2^63 exactly but not the largest int64_t. Casting a value outside the
    // range is undefined, so both ends are clamped first: 1e19 gives 9223372036854775807, and -2.7
    // gives -2.
    constexpr double kLimit = 0x1p63;
    if (std::isnan(value))
        return 0;
    if (value >= kLimit)
        return std::numeric_limits<int64_t>::max();
    return value <= -kLimit ? std::numeric_limits<int64_t>::min() : int64_t(value);
}

} // namespace

__CFNumber::__CFNumber(bool isReal, int64_t integer, double real)
    : CFType(kTypeID)
    , mIsReal(isReal)
    , mInteger(integer)
    , mReal(real)
{
}

CFNumberPtr CFNumber::makeInteger(int64_t value)
{
    return CFNumberPtr::adopt(new CFNumber(false, value, double(value)));
}

CFNumberPtr CFNumber::makeReal(double value)
{
    return CFNumberPtr::adopt(new CFNumber(true, saturate(value), value));
}

bool CFNumber::equals(const CFType& other) const
{
    // A value must equal its own copy, or a parameter that is not a number would count as changed for ever.
    const auto& number = static_cast<const CFNumber&>(other);
    // The integers are compared too because 2^53 and 2^53 + 1 become the same double.
    return mInteger == number.mInteger && (mReal == number.mReal || (std::isnan(mReal) && std::isnan(number.mReal)));
}

CFHashCode CFNumber::hash() const
{
    return std::isnan(mReal) ? 0 : std::hash<double>()(mReal);
}

bool CFBoolean::equals(const CFType& other) const
{
    return mValue == static_cast<const CFBoolean&>(other).mValue;
}
