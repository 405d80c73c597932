/*
 * Creates render target views by handing the descriptor store a callback that writes the view into
 * the slot it is given, using the device that initialize keeps, so initialize must have succeeded
 * before the first view is made.
 */
#include "Common/KXCoreImage/Direct3D/KXDXRenderTargetHeap.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Platform/Core/KXErrors.h"

int KXDXRenderTargetHeap::initialize(KXDXDevice* device, uint64_t descriptorsPerHeap)
{
    KX_REQUIRE(device && descriptorsPerHeap > 0, kKXErrBadData);
    mDevice = device;
    KX_TRY(mStore.initialize(device, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, descriptorsPerHeap));
    return kKXNoError;
}

int KXDXRenderTargetHeap::createRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                                 KXDXRenderTargetViewID& id)
{
    KX_REQUIRE(mDevice, kKXErrBadData);
    ID3D12Device* device = mDevice->nativeDevice();
    return mStore.claim(
        [&](D3D12_CPU_DESCRIPTOR_HANDLE handle) { device->CreateRenderTargetView(resource, desc, handle); },
        kKXErrBadData, id);
}
