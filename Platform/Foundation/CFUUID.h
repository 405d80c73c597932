#pragma once

#include "Platform/Foundation/CFString.h"

#include <QUuid>

/// A universally unique identifier.
struct __CFUUID final : public __CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::UUID;

    static CFUUIDPtr make(const QUuid& value = QUuid::createUuid());

    /// Upper case, with hyphens and without braces.
    QString toQString() const;

    bool equals(const __CFType& other) const override;
    CFHashCode hash() const override;

private:
    explicit __CFUUID(const QUuid& value)
        : __CFType(kTypeID)
        , mValue(value)
    {
    }

    const QUuid mValue;
};

/// A new random identifier.
CFUUIDRef CFUUIDCreate(CFAllocatorRef = {});
/// Null when the text is not an identifier.
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef text);
CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid);
