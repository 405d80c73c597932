#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXDescriptorStore.h"

/// The device's long-lived shader views: constant-buffer views in one list of CPU-only heaps, shader-resource and
/// unordered-access views in another. Command buffers copy them into shader-visible heaps before they draw. Safe on
/// any thread.
class KXDXShaderDescHeap {
public:
    int initialize(KXDXDevice* device, uint64_t constantBuffersPerHeap, uint64_t textureViewsPerHeap);

    int createConstantBufferDesc(uint64_t gpuAddress, uint32_t size, KXDXConstantBufferID& id);
    int createTextureView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC& desc, KXDXTextureViewID& id);
    int createUnorderedAccessView(ID3D12Resource* resource, const D3D12_UNORDERED_ACCESS_VIEW_DESC& desc,
                                  KXDXTextureViewID& id);

    D3D12_CPU_DESCRIPTOR_HANDLE constantBufferCPUHdl(KXDXConstantBufferID id) const { return mLists[0].handle(id); }
    D3D12_CPU_DESCRIPTOR_HANDLE textureViewCPUHdl(KXDXTextureViewID id) const { return mLists[1].handle(id); }
    void freeConstantBuffer(KXDXConstantBufferID id) { mLists[0].free(id); }
    void freeTextureView(KXDXTextureViewID id) { mLists[1].free(id); }

    uint64_t constantBufferHeapCount() const { return mLists[0].heapCount(); }
    uint64_t textureViewHeapCount() const { return mLists[1].heapCount(); }

private:
    KXDXDescriptorStore mLists[2]; ///< Constant buffers, then texture views.
    KXDXDevice* mDevice = nullptr;
};
