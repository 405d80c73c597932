#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <cstdint>

/// A date as photo metadata has it: what the clock showed, with or without its zone. Unused fields are 0.
struct KXDateComponents {
    int32_t year = 0;
    int32_t month = 0; ///< 1 to 12.
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t nanosecond = 0;
    int32_t utcOffset = 0; ///< Seconds ahead of UTC.
    bool hasUTCOffset = false;

    friend bool operator==(const KXDateComponents&, const KXDateComponents&) = default;
};

/// An immutable, shared date.
struct __KXDate final : public CBaseCore {
    explicit __KXDate(const KXDateComponents& values)
        : components(values)
    {
    }

    const KXDateComponents components;
};

inline __KXDate* KXDateCreate(const KXDateComponents& components)
{
    return new __KXDate(components);
}

/// All zero for null.
inline KXDateComponents KXDateGetComponents(const __KXDate* date)
{
    return date ? date->components : KXDateComponents();
}

inline void KXDateRelease(__KXDate* date)
{
    KXAdoptC(date).reset();
}
