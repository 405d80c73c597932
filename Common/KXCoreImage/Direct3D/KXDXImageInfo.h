#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfo.h"

/// A native texture in a committed resource, with the resource state that the commands recorded so far leave it in.
class KXDXImageInfo final : public KXGPUImageInfo {
public:
    ID3D12Resource* resource() const { return mResource.get(); }
    KXDXPtr<ID3D12Resource>& resourceRef() { return mResource; }

    D3D12_RESOURCE_STATES nativeState() const { return mNativeState; }
    void setNativeState(D3D12_RESOURCE_STATES state) { mNativeState = state; }

    /// Whether the texture holds anything yet.
    bool contentInitialized() const { return mContentInitialized; }
    void setContentInitialized(bool initialized) { mContentInitialized = initialized; }

private:
    KXDXPtr<ID3D12Resource> mResource;
    std::atomic<D3D12_RESOURCE_STATES> mNativeState = D3D12_RESOURCE_STATE_COMMON;
    std::atomic<bool> mContentInitialized = false;
};
