#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerMgr.h"

#include <atomic>

/// The device's samplers, in one shader-visible heap of kCapacity descriptors that command buffers bind. Slots are
/// handed out by an atomic counter and never returned; a description beyond the capacity fails. Safe on any thread.
class KXDXSamplerMgr final : public KXGPUSamplerMgr {
public:
    static constexpr uint64_t kHeapCapacity = 50;

    int initialize(KXGPUDevice* device) override;

    ID3D12DescriptorHeap* samplerHeap() const { return mHeap.get(); }

protected:
    int createSampler(const KXGPUSamplerDesc& desc, std::shared_ptr<KXGPUSampler>& sampler) override;

private:
    KXDXPtr<ID3D12DescriptorHeap> mHeap;
    uint32_t mIncrement = 0;
    std::atomic<uint64_t> mNextSlot = 0;
    D3D12_CPU_DESCRIPTOR_HANDLE mCPUStart {};
    D3D12_GPU_DESCRIPTOR_HANDLE mGPUStart {};
};
