/*
 * Keeps a run of bytes in a QByteArray that either owns its storage or merely points at wrapped
 * memory. Zero capacity marks the wrapped case, and the code that resizes or hands out the array
 * relies on that. The free functions at the end add null checks and turn holders into references
 * that the caller owns.
 */
#include "Platform/Foundation/CFData.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

CFMutableDataPtr CFData::make(const QByteArray& bytes)
{
    return CFMutableDataPtr::adopt(new CFData(bytes));
}

CFMutableDataPtr CFData::make(const void* bytes, CFIndex length)
{
    // QByteArray takes a negative size as a request to measure a null-terminated string, so it is
    // raised to 0 first.
    return make(QByteArray(static_cast<const char*>(bytes), std::max<CFIndex>(length, 0)));
}

CFMutableDataPtr CFData::makeZeroed(CFIndex length)
{
    // Starts empty, so that setLength does the zeroing and reports a failed allocation.
    CFMutableDataPtr data = make();
    return data->setLength(length) ? data : CFMutableDataPtr();
}

CFDataPtr CFData::wrap(const void* bytes, CFIndex length)
{
    // A null pointer gives an empty object whatever the length says.
    return make(QByteArray::fromRawData(static_cast<const char*>(bytes), bytes ? std::max<CFIndex>(length, 0) : 0));
}

QByteArray CFData::toQByteArray() const
{
    // An array without capacity only points at wrapped bytes, which the result might outlive.
    return mBytes.capacity() > 0 ? mBytes : QByteArray(mBytes.constData(), mBytes.size());
}

bool CFData::setLength(CFIndex length)
{
    const CFIndex oldLength = mBytes.size();
    if (length < 0)
        return false;

    try {
        // Growing an array in place aborts when memory runs out; making a new one throws.
        if (length > mBytes.capacity()) {
            // Grows by at least half, so that repeated small extensions don't copy each time: from
            // 100 bytes at capacity 100, a length of 101 allocates 150, copies 100 and is then cut
            // to 101. Wrapped bytes have capacity 0 and come here even when shrinking, hence the
            // smaller of the two lengths for the copy.
            QByteArray grown(std::max<CFIndex>(length, oldLength + oldLength / 2), Qt::Uninitialized);
            std::copy_n(mBytes.constData(), std::min(oldLength, length), grown.data());
            mBytes = std::move(grown);
        }
        mBytes.resize(length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Resizing leaves the new bytes uninitialised; only those past the old end are cleared.
    if (length > oldLength)
        std::memset(mBytes.data() + oldLength, 0, size_t(length - oldLength));
    return true;
}

void CFData::append(const void* bytes, CFIndex length)
{
    if (bytes && length > 0)
        mBytes.append(static_cast<const char*>(bytes), length);
}

bool CFData::equals(const CFType& other) const
{
    return mBytes == static_cast<const CFData&>(other).mBytes;
}

CFHashCode CFData::hash() const
{
    return qHash(mBytes);
}

CFDataRef CFDataCreate(CFAllocatorRef, const void* bytes, CFIndex length)
{
    return CFData::make(bytes, length).detach();
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef data)
{
    // Goes through the pointer and length, so the copy has its own bytes even when the source is
    // wrapped.
    return data ? CFData::make(data->bytes(), data->length()).detach() : nullptr;
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef allocator, const void* bytes, CFIndex length,
                                      CFAllocatorRef deallocator)
{
    if (!deallocator.freesMemory)
        return CFData::wrap(bytes, length).detach();

    // The bytes are copied and the caller's buffer, which must come from malloc, is freed at once;
    // the caller can't use that pointer afterwards.
    const CFDataRef data = CFDataCreate(allocator, bytes, length);
    std::free(const_cast<void*>(bytes));
    return data;
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex)
{
    return CFData::make().detach();
}

CFIndex CFDataGetLength(CFDataRef data)
{
    return data ? data->length() : 0;
}

const uint8_t* CFDataGetBytePtr(CFDataRef data)
{
    return data ? data->bytes() : nullptr;
}

uint8_t* CFDataGetMutableBytePtr(CFMutableDataRef data)
{
    // Asking for writable bytes first detaches them from any QByteArray that shares them. A later
    // append or setLength may move them and leave this pointer dangling.
    return data ? data->mutableBytes() : nullptr;
}

void CFDataAppendBytes(CFMutableDataRef data, const void* bytes, CFIndex length)
{
    if (data)
        data->append(bytes, length);
}
