#include "Platform/Foundation/CFUUID.h"

CFUUIDPtr CFUUID::make(const QUuid& value)
{
    return CFUUIDPtr::adopt(new CFUUID(value));
}

QString CFUUID::toQString() const
{
    return mValue.toString(QUuid::WithoutBraces).toUpper();
}

bool CFUUID::equals(const CFType& other) const
{
    return mValue == static_cast<const CFUUID&>(other).mValue;
}

CFHashCode CFUUID::hash() const
{
    return qHash(mValue);
}

CFUUIDRef CFUUIDCreate(CFAllocatorRef)
{
    return CFUUID::make().detach();
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef text)
{
    // QUuid reads bad text as the null identifier and overlooks a tail, so the result is checked against the input.
    const QString given = CFStringToQString(text).toLower();
    const QUuid value = QUuid::fromString(given);
    const bool valid = given == value.toString(QUuid::WithoutBraces) || given == value.toString(QUuid::WithBraces);
    return valid ? CFUUID::make(value).detach() : nullptr;
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid)
{
    return uuid ? CFString::make(uuid->toQString()).detach() : nullptr;
}
