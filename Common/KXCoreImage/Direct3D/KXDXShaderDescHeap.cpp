/*
 * Writes Direct3D 12 views into slots that two descriptor stores hand out and returns the slot's
 * id, by which the handle getters and the free methods find it again. List 0 serves constant
 * buffers. List 1 serves both texture and unordered-access views, so the two share one id type and
 * one free method. `initialize` must come before any create call, which otherwise fails with
 * kKXErrBadData.
 */
#include "Common/KXCoreImage/Direct3D/KXDXShaderDescHeap.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Platform/Core/KXErrors.h"

int KXDXShaderDescHeap::initialize(KXDXDevice* device, uint64_t constantBuffersPerHeap, uint64_t textureViewsPerHeap)
{
    KX_REQUIRE(device && device->nativeDevice(), kKXErrBadData);
    mDevice = device;
    KX_TRY(mLists[0].initialize(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, constantBuffersPerHeap));
    KX_TRY(mLists[1].initialize(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, textureViewsPerHeap));
    return kKXNoError;
}

int KXDXShaderDescHeap::createConstantBufferDesc(uint64_t gpuAddress, uint32_t size, KXDXConstantBufferID& id)
{
    KX_REQUIRE(mDevice, kKXErrBadData);
    ID3D12Device* device = mDevice->nativeDevice();
    // Direct3D 12 takes only an address and a size that are multiples of 256, and neither is
    // rounded here.
    const D3D12_CONSTANT_BUFFER_VIEW_DESC desc {gpuAddress, size};
    return mLists[0].claim([&](D3D12_CPU_DESCRIPTOR_HANDLE handle) { device->CreateConstantBufferView(&desc, handle); },
                           kKXErrMemory, id);
}

int KXDXShaderDescHeap::createTextureView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC& desc,
                                          KXDXTextureViewID& id)
{
    KX_REQUIRE(mDevice, kKXErrBadData);
    ID3D12Device* device = mDevice->nativeDevice();
    return mLists[1].claim(
        [&](D3D12_CPU_DESCRIPTOR_HANDLE handle) { device->CreateShaderResourceView(resource, &desc, handle); },
        kKXErrMemory, id);
}

int KXDXShaderDescHeap::createUnorderedAccessView(ID3D12Resource* resource,
                                                  const D3D12_UNORDERED_ACCESS_VIEW_DESC& desc, KXDXTextureViewID& id)
{
    KX_REQUIRE(mDevice, kKXErrBadData);
    ID3D12Device* device = mDevice->nativeDevice();
    return mLists[1].claim(
        [&](D3D12_CPU_DESCRIPTOR_HANDLE handle) {
            // The null is the counter resource: these views carry no append or consume counter.
            device->CreateUnorderedAccessView(resource, nullptr, &desc, handle);
        },
        kKXErrMemory, id);
}
