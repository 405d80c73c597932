#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KXDXDevice;

/// A descriptor identifier: the heap's index within its store in the high 32 bits, the slot in the low 32 bits.
using KXDXDescriptorID = uint64_t;
using KXDXRenderTargetViewID = KXDXDescriptorID;
using KXDXConstantBufferID = KXDXDescriptorID;
using KXDXTextureViewID = KXDXDescriptorID;

/// The identifier that names no descriptor.
constexpr KXDXDescriptorID kKXDXNoDescriptor = ~uint64_t {0};

/// CPU-only descriptor heaps of one type that grow heap by heap, shared by the render target heap and the two lists
/// of the shader descriptor heap. Slots are claimed and freed without a lock, by atomic exchanges on their flags; the
/// heap list only grows, so it is read without a lock, and the mutex serialises growth alone.
class KXDXDescriptorStore {
public:
    /// Writes a view at the CPU handle of a claimed slot.
    using ViewWriter = std::function<void(D3D12_CPU_DESCRIPTOR_HANDLE)>;

    KXDXDescriptorStore() = default;
    KXDXDescriptorStore(const KXDXDescriptorStore&) = delete;
    KXDXDescriptorStore& operator=(const KXDXDescriptorStore&) = delete;

    /// Creates heap 0. `device` must have its native device.
    int initialize(KXDXDevice* device, D3D12_DESCRIPTOR_HEAP_TYPE type, uint64_t descriptorsPerHeap);

    /// Claims a slot, growing the store by a heap when all are taken, and writes the view there. `exhausted` is the
    /// code for a new heap whose slotFlags can't be claimed.
    int claim(const ViewWriter& write, int exhausted, KXDXDescriptorID& id);

    /// The CPU handle of a slot; 0 for an identifier that names no heap or slot.
    D3D12_CPU_DESCRIPTOR_HANDLE handle(KXDXDescriptorID id) const;
    void free(KXDXDescriptorID id);

    uint64_t heapCount() const { return mHeapCount.load(); }
    uint64_t descriptorsPerHeap() const { return mDescriptorsPerHeap; }

private:
    struct Heap {
        uint64_t index = 0;
        std::atomic<uint64_t> cursor = 0;
        std::unique_ptr<std::atomic<uint32_t>[]> slotFlags;
        uint64_t slotCount = 0;
        KXDXPtr<ID3D12DescriptorHeap> nativeHeap;
        D3D12_CPU_DESCRIPTOR_HANDLE cpuStart {};
        std::atomic<Heap*> next = nullptr;
    };

    int createHeap(uint64_t index, std::unique_ptr<Heap>& heap) const;
    bool claimIn(Heap& heap, const ViewWriter& write, KXDXDescriptorID& id) const;
    bool claimAny(const ViewWriter& write, KXDXDescriptorID& id) const;
    const Heap* heapWithIndex(uint64_t index) const;

    uint64_t mDescriptorsPerHeap = 0;
    std::atomic<uint64_t> mHeapCount = 0;
    std::vector<std::unique_ptr<Heap>> mHeaps; ///< Guarded by mMutex; read through the links.
    std::atomic<Heap*> mFirst = nullptr;
    std::atomic<Heap*> mLast = nullptr;
    std::mutex mMutex;
    uint64_t mIncrement = 0;
    D3D12_DESCRIPTOR_HEAP_TYPE mType = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    KXDXDevice* mDevice = nullptr;
};
