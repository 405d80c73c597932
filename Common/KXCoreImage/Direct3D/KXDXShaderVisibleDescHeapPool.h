#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class KXDXDevice;

/// Shader-visible heaps from which command buffers take contiguous ranges, first fit from a moving search position,
/// and into which they copy the long-lived views before a draw or a dispatch. Each heap's usage map is guarded by
/// that heap's mutex, growth by the pool's. Safe on any thread.
class KXDXShaderVisibleDescHeapPool {
public:
    struct Heap {
        uint64_t index = 0;
        uint64_t capacity = 0;
        std::vector<uint8_t> usage;  ///< One byte a descriptor, 1 when used. Guarded by mutex.
        uint64_t searchPosition = 0; ///< Guarded by mutex.
        KXDXPtr<ID3D12DescriptorHeap> nativeHeap;
        D3D12_CPU_DESCRIPTOR_HANDLE cpuStart {};
        D3D12_GPU_DESCRIPTOR_HANDLE gpuStart {};
        std::mutex mutex;
        std::atomic<Heap*> next = nullptr;
    };

    /// A taken range; descriptor k is at the first handles plus k increments.
    struct Range {
        Heap* heap = nullptr;
        ID3D12DescriptorHeap* nativeHeap = nullptr;
        D3D12_CPU_DESCRIPTOR_HANDLE cpuHandle {};
        D3D12_GPU_DESCRIPTOR_HANDLE gpuHandle {};
        uint64_t start = ~uint64_t {0};
        uint64_t count = 0;
        uint32_t increment = 0;
    };

    int initialize(KXDXDevice* device, uint64_t descriptorsPerHeap);

    /// Takes `count` descriptors, from `preferred` first when it is set; the heap that served becomes the preferred.
    int allocate(uint64_t count, Heap*& preferred, Range& range);
    void free(const Range& range);

    uint64_t heapCount() const { return mHeapCount.load(); }

private:
    int createHeap(uint64_t index, std::unique_ptr<Heap>& heap) const;
    bool allocateIn(Heap* heap, uint64_t count, Range& range) const;
    bool allocateAny(uint64_t count, Heap*& preferred, Range& range) const;

    uint64_t mDescriptorsPerHeap = 0;
    std::atomic<uint64_t> mHeapCount = 0;
    std::vector<std::unique_ptr<Heap>> mHeaps; ///< Guarded by mMutex; read through the links.
    std::atomic<Heap*> mFirst = nullptr;
    std::atomic<Heap*> mLast = nullptr;
    std::mutex mMutex;
    uint32_t mIncrement = 0;
    KXDXDevice* mDevice = nullptr;
};
