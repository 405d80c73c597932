#pragma once

#include "Platform/Foundation/CFBase.h"

#include <QByteArray>

/// A run of bytes. It shares them with the QByteArray that it came from or is turned into, until either changes.
struct __CFData final : public __CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::Data;

    static CFMutableDataPtr make(const QByteArray& bytes = {});
    static CFMutableDataPtr make(const void* bytes, CFIndex length);
    /// `length` zero bytes; null when there is not that much memory.
    static CFMutableDataPtr makeZeroed(CFIndex length);
    /// Copies nothing: the bytes must outlive the object.
    static CFDataPtr wrap(const void* bytes, CFIndex length);

    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(mBytes.constData()); }
    uint8_t* mutableBytes() { return reinterpret_cast<uint8_t*>(mBytes.data()); }
    CFIndex length() const { return mBytes.size(); }
    QByteArray toQByteArray() const;

    /// Added bytes are zero. False, with nothing changed, when there is not that much memory.
    bool setLength(CFIndex length);
    void append(const void* bytes, CFIndex length);

    bool equals(const __CFType& other) const override;
    CFHashCode hash() const override;

private:
    explicit __CFData(QByteArray bytes)
        : __CFType(kTypeID)
        , mBytes(std::move(bytes))
    {
    }

    QByteArray mBytes;
};

CFDataRef CFDataCreate(CFAllocatorRef, const void* bytes, CFIndex length);
CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef data);
/// With kCFAllocatorNull, the bytes must outlive the object.
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const void* bytes, CFIndex length, CFAllocatorRef deallocator);
/// Empty, and free to grow beyond `capacity`.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef = {}, CFIndex capacity = 0);

CFIndex CFDataGetLength(CFDataRef data);
const uint8_t* CFDataGetBytePtr(CFDataRef data);
uint8_t* CFDataGetMutableBytePtr(CFMutableDataRef data);
void CFDataAppendBytes(CFMutableDataRef data, const void* bytes, CFIndex length);
