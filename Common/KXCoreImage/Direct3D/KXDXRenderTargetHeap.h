#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXDescriptorStore.h"

/// The device's render target views, in CPU-only heaps that grow heap by heap. Safe on any thread.
class KXDXRenderTargetHeap {
public:
    int initialize(KXDXDevice* device, uint64_t descriptorsPerHeap);

    /// `desc` may be null, for a view of the whole resource.
    int createRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                               KXDXRenderTargetViewID& id);
    D3D12_CPU_DESCRIPTOR_HANDLE descriptorHdl(KXDXRenderTargetViewID id) const { return mStore.handle(id); }
    void freeHeapID(KXDXRenderTargetViewID id) { mStore.free(id); }

    uint64_t heapCount() const { return mStore.heapCount(); }

private:
    KXDXDescriptorStore mStore;
    KXDXDevice* mDevice = nullptr;
};
