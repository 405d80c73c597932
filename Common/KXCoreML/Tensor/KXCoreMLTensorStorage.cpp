#include "Common/KXCoreML/Tensor/KXCoreMLTensorStorage.h"

#include <cstddef>

namespace {

/// Far beyond any memory, and small enough that no offset into such a tensor overflows.
constexpr uint64_t kMaxBytes = uint64_t(1) << 40;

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
    const uint64_t count = shape.numel();
    if (count > kMaxBytes || std::ranges::any_of(shape, [](int64_t dimension) { return dimension < 0; }))
        return std::nullopt;
    const uint64_t bytes = count * KXCoreMLTensorDataTypeSize(type);
    return bytes <= kMaxBytes ? std::optional(bytes) : std::nullopt;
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
