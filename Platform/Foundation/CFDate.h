/*
 * Declares an immutable time object and the functions that create and read it, counted in seconds
 * from 2001 rather than from 1970.
 */
#pragma once

#include "Platform/Foundation/CFBase.h"

/// Seconds since 1 January 2001, 00:00 UTC.
using CFAbsoluteTime = double;

// From 1970 to 2001 there are 31 years with 8 leap days: 11323 days of 86400 seconds.
inline constexpr double kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

/// A moment in time.
struct __CFDate final : public __CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::Date;

    static CFDatePtr make(CFAbsoluteTime time);

    CFAbsoluteTime absoluteTime() const { return mTime; }

    bool equals(const __CFType& other) const override;
    CFHashCode hash() const override;

private:
    explicit __CFDate(CFAbsoluteTime time)
        : __CFType(kTypeID)
        , mTime(time)
    {
    }

    // Never changes after construction, so a date can be shared between threads without a lock.
    const CFAbsoluteTime mTime;
};

CFAbsoluteTime CFAbsoluteTimeGetCurrent();
CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime time);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);
