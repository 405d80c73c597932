/*
 * Maps a buffer's resource for the CPU and unmaps it, with mMapped pairing the two calls: a second
 * map before an unmap is refused, and so is an unmap without a map. When Map itself fails, the
 * caller's pointer is null and the flag stays clear, so mapping can be tried again.
 */
#include "Common/KXCoreImage/Direct3D/KXDXBufferInfo.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

namespace {

/// Says why a mapping failed on a removed device.
void logRemovedDevice(ID3D12Resource* resource, HRESULT mapResult, uint64_t size)
{
    KXDXPtr<ID3D12Device> device;
    auto [iid, out] = KXDXOut(device);
    const HRESULT deviceResult = resource->GetDevice(iid, out);
    // If the device can't be fetched, the error of fetching it is logged as the reason.
    const HRESULT reason = SUCCEEDED(deviceResult) && device ? device->GetDeviceRemovedReason() : deviceResult;
    KXLogUTF8("KXDXBufferInfo::mapMemory: Map failed hr=0x%08X, getDeviceHr=0x%08X, deviceRemovedReason=0x%08X, "
              "buffer=%p, size=%llu\n",
              unsigned(mapResult), unsigned(deviceResult), unsigned(reason), static_cast<void*>(resource),
              (unsigned long long)size);
}

} // namespace

int KXDXBufferInfo::mapMemory(void** out)
{
    KX_REQUIRE(out && mResource, kKXErrBadData);
    *out = nullptr;
    KX_REQUIRE(!mMapped, kKXErrBadData);
    // An empty read range tells Direct3D that the CPU won't read the mapped memory.
    const D3D12_RANGE noRead {0, 0};
    if (const HRESULT result = mResource->Map(0, &noRead, out); FAILED(result)) {
        *out = nullptr;
        if (result == DXGI_ERROR_DEVICE_REMOVED)
            logRemovedDevice(mResource, result, size());
        return int(result) == kKXErrCancelled ? int(result) : KX_LOGGED(int(result));
    }
    mMapped = true;
    return kKXNoError;
}

void KXDXBufferInfo::unmapMemory()
{
    if (!mMapped) {
        KX_LOGGED(kKXErrBadData);
        return;
    }
    mResource->Unmap(0, nullptr);
    mMapped = false;
}
