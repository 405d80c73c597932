/*
 * Computes the size of dense tensors and finds elements in their buffers. Both storages pass their
 * shape through the same size calculation before the base class gets a buffer: one allocates that
 * many bytes, the other compares them with the length it is given. A failure leaves the buffer
 * null, and address then returns null for every index.
 */
#include "Common/KXCoreML/Tensor/KXCoreMLTensorStorage.h"

#include <cstddef>
#include <limits>

namespace {

void* allocate(const KXCoreMLShape& shape, KXCoreMLTensorDataType type)
{
    const std::optional<size_t> bytes = KXCoreMLTensorByteCount(shape, type);
    return bytes ? std::malloc(*bytes) : nullptr;
}

bool fits(const KXCoreMLShape& shape, KXCoreMLTensorDataType type, uint64_t length)
{
    const std::optional<size_t> bytes = KXCoreMLTensorByteCount(shape, type);
    return bytes && *bytes <= length;
}

} // namespace

std::optional<size_t> KXCoreMLTensorByteCount(const KXCoreMLShape& shape, KXCoreMLTensorDataType type)
{
    // A negative count, or one whose bytes don't fit a size, is no buffer that could be allocated.
    const int64_t count = shape.numel();
    const size_t size = KXCoreMLTensorDataTypeSize(type);
    // Dividing the limit avoids overflow in the test itself: with a 64-bit size_t and 4-byte
    // elements, 2^62 elements are refused because they would take 2^64 bytes. A type of size 0
    // skips the division and yields 0 bytes.
    if (count < 0 || (size != 0 && uint64_t(count) > std::numeric_limits<size_t>::max() / size))
        return std::nullopt;
    return size_t(count) * size;
}

KXCoreMLTensorStorageDense::KXCoreMLTensorStorageDense(const KXCoreMLShape& shape, KXCoreMLTensorDataType type,
                                                       void* buffer)
    : mShape(shape)
    , mStrides(shape)
    , mType(type)
    , mBuffer(buffer)
{
}

void* KXCoreMLTensorStorageDense::address(const KXCoreMLShape& index) const
{
    if (!mBuffer || index.size() > mShape.size())
        return nullptr;

    // Coordinates left out at the end count as 0. In a row-major 3 x 4 x 5 float32 tensor, index
    // {1, 2} gives 1 * 20 + 2 * 5 = 30 elements, or 120 bytes.
    int64_t offset = 0;
    for (int64_t dimension = 0; dimension < index.size(); ++dimension) {
        if (index[dimension] < 0 || index[dimension] >= mShape[dimension])
            return nullptr;
        offset += index[dimension] * mStrides[dimension];
    }
    return static_cast<std::byte*>(mBuffer) + offset * KXCoreMLTensorDataTypeSize(mType);
}

KXCoreMLTensorStorageMalloc::KXCoreMLTensorStorageMalloc(const KXCoreMLShape& shape, KXCoreMLTensorDataType type)
    : KXCoreMLTensorStorageDense(shape, type, allocate(shape, type))
{
}

KXCoreMLTensorStorageView::KXCoreMLTensorStorageView(const KXCoreMLShape& shape, KXCoreMLTensorDataType type,
                                                     void* buffer, uint64_t length)
    : KXCoreMLTensorStorageDense(shape, type, fits(shape, type, length) ? buffer : nullptr)
{
}
