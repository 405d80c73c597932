/*
 * Lets a buffer leave its memory manager when it dies, and copies CPU bytes into it through
 * KXGPUBufferMapping, whose destructor unmaps what its constructor mapped.
 */
#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"

#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Platform/Core/KXErrors.h"

#include <cstring>

KXGPUBufferInfo::~KXGPUBufferInfo()
{
    if (KXGPUMemoryMgr* manager = mMemoryMgr)
        manager->unregisterBuffer(this);
}

int KXGPUBufferInfo::writeData(const void* data, uint64_t byteCount)
{
    if (byteCount == 0)
        return kKXNoError;
    KX_REQUIRE(data && byteCount <= mSize, kKXErrBadData);

    const KXGPUBufferMapping mapping(*this);
    KX_TRY(mapping.status());
    std::memcpy(mapping.bytes(), data, byteCount);
    return kKXNoError;
}

KXGPUBufferMapping::KXGPUBufferMapping(KXGPUBufferInfo& buffer)
    : mBuffer(buffer)
    , mMapStatus(buffer.map(&mAddress))
{
}

KXGPUBufferMapping::~KXGPUBufferMapping()
{
    if (mMapStatus == kKXNoError)
        mBuffer.unmap();
}

int KXGPUBufferMapping::status() const
{
    // Success with a null address counts as a failure here, yet the destructor still unmaps, since
    // map itself succeeded.
    return mMapStatus == kKXNoError && !mAddress ? kKXErrBadData : mMapStatus;
}
