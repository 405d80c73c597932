#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"

/// One buffer in a committed resource of its own. The device records its state as it transitions it.
class KXDXBufferInfo final : public KXGPUBufferInfo {
public:
    int map(void** out) override { return mapMemory(out); }
    void unmap() override { unmapMemory(); }
    int mapMemory(void** out);
    void unmapMemory();

    /// The `ID3D12Resource`.
    void* nativeBuffer() const override { return mResource.get(); }
    ID3D12Resource* resource() const { return mResource.get(); }
    KXDXPtr<ID3D12Resource>& resourceRef() { return mResource; }

    D3D12_RESOURCE_STATES state() const { return mState; }
    void setState(D3D12_RESOURCE_STATES state) { mState = state; }

private:
    KXDXPtr<ID3D12Resource> mResource;
    D3D12_RESOURCE_STATES mState = D3D12_RESOURCE_STATE_COMMON;
};
