/*
 * Wraps a fixed time value as a comparable, hashable object and reads the system clock on the same
 * 2001-based scale.
 */
#include "Platform/Foundation/CFDate.h"

#include <chrono>
#include <functional>

CFDatePtr CFDate::make(CFAbsoluteTime time)
{
    return CFDatePtr::adopt(new CFDate(time));
}

bool CFDate::equals(const CFType& other) const
{
    return mTime == static_cast<const CFDate&>(other).mTime;
}

CFHashCode CFDate::hash() const
{
    return std::hash<double>()(mTime);
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent()
{
    const std::chrono::duration<double> since1970 = std::chrono::system_clock::now().time_since_epoch();
    // The system clock counts from 1970, so a reading of 978307200 becomes 0.
    return since1970.count() - kCFAbsoluteTimeIntervalSince1970;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime time)
{
    return CFDate::make(time).detach();
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date)
{
    // Null gives 0, which is also the valid moment at the start of 2001.
    return date ? date->absoluteTime() : 0;
}
