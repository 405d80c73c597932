/*
 * Hands out samplers whose descriptors sit side by side in one shader-visible heap. initialize
 * makes the heap and records its start addresses and descriptor stride, so it must come first.
 * createSampler then takes the next slot, writes the native description there and gives the
 * sampler its GPU handle.
 */
#include "Common/KXCoreImage/Direct3D/KXDXSamplerMgr.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXSampler.h"
#include "Platform/Core/KXErrors.h"

int KXDXSamplerMgr::initialize(KXGPUDevice* device)
{
    auto* dxDevice = dynamic_cast<KXDXDevice*>(device);
    KX_REQUIRE(dxDevice && dxDevice->nativeDevice(), kKXErrBadData);
    KX_TRY(KXGPUSamplerMgr::initialize(device));
    D3D12_DESCRIPTOR_HEAP_DESC desc {};
    desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    desc.NumDescriptors = UINT(kHeapCapacity);
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    auto [iid, out] = KXDXOut(mHeap);
    if (const HRESULT result = dxDevice->nativeDevice()->CreateDescriptorHeap(&desc, iid, out); FAILED(result))
        return dxDevice->failed(result, __FILE_NAME__, __LINE__);
    mIncrement = dxDevice->nativeDevice()->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    mCPUStart = KXDXHeapCPUStart(mHeap);
    mGPUStart = KXDXHeapGPUStart(mHeap);
    return kKXNoError;
}

int KXDXSamplerMgr::createSampler(const KXGPUSamplerDesc& desc, std::shared_ptr<KXGPUSampler>& sampler)
{
    auto* dxDevice = dynamic_cast<KXDXDevice*>(device());
    KX_REQUIRE(dxDevice && mHeap, kKXErrBadData);
    auto created = std::make_shared<KXDXSampler>();
    KX_TRY(created->initialize(dxDevice, desc));
    // The atomic increment gives concurrent callers different slots without a lock. Slots 0 to 49
    // are valid; the counter keeps rising after that, so later calls go on failing.
    const uint64_t slot = mNextSlot.fetch_add(1);
    KX_REQUIRE(slot < kHeapCapacity, kKXErrBadData);
    const D3D12_SAMPLER_DESC native = created->samplerDesc();
    dxDevice->nativeDevice()->CreateSampler(&native, {mCPUStart.ptr + SIZE_T(mIncrement) * SIZE_T(slot)});
    // The same slot offset applies to both address ranges: the CPU handle is for writing the
    // descriptor, the GPU handle for binding it. With an increment of 32, slot 3 lies 96 past
    // either start.
    created->setShaderVisibleDescHdl({mGPUStart.ptr + uint64_t(mIncrement) * slot});
    sampler = std::move(created);
    return kKXNoError;
}
