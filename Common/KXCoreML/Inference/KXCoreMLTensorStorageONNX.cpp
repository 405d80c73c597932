/*
 * Exposes a runtime value's memory as tensor elements, turning an index into an address through
 * strides and element size.
 */
#include "Common/KXCoreML/Inference/KXCoreMLTensorStorageONNX.h"

#include "Common/KXCoreML/Inference/KXCoreMLONNXRuntime.h"

KXCoreMLTensorStorageONNX::KXCoreMLTensorStorageONNX(const KXCoreMLShape& shape, KXCoreMLTensorDataType type,
                                                     OrtValue* value, void* data)
    : mType(type)
    , mShape(shape)
    , mStrides(shape)
    , mValue(value)
    , mData(data)
{
}

KXCoreMLTensorStorageONNX::~KXCoreMLTensorStorageONNX()
{
    // After shutdown the runtime is gone, and with it the memory; calling it would crash.
    const KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    if (mValue && runtime.api)
        runtime.api->ReleaseValue(mValue);
}

// The index may have fewer dimensions than the shape; the missing trailing ones count as 0. With
// strides 12, 4, 1 and 4-byte elements, {1, 2} gives 12 + 8 = 20 elements, or 80 bytes. An index
// out of range gives null.
void* KXCoreMLTensorStorageONNX::address(const KXCoreMLShape& index) const
{
    if (!mData || index.size() > mShape.size())
        return nullptr;
    int64_t offset = 0;
    for (int64_t dimension = 0; dimension < index.size(); ++dimension) {
        if (index[dimension] < 0 || index[dimension] >= mShape[dimension])
            return nullptr;
        offset += index[dimension] * mStrides[dimension];
    }
    return static_cast<std::byte*>(mData) + offset * int64_t(KXCoreMLTensorDataTypeSize(mType));
}
