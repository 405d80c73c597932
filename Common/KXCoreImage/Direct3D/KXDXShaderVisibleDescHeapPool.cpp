/*
 * Hands out contiguous runs of shader-visible descriptors and adds a heap when no present one has
 * room. `allocate` first walks the linked heaps without the pool's mutex, locking each heap only
 * while searching it, and takes the pool's mutex just to grow. The atomic links let that walk run
 * while another thread appends. Heaps stay in the pool once added, so the raw pointers in ranges
 * and in callers' `preferred` hold as long as the pool does.
 */
#include "Common/KXCoreImage/Direct3D/KXDXShaderVisibleDescHeapPool.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

int KXDXShaderVisibleDescHeapPool::initialize(KXDXDevice* device, uint64_t descriptorsPerHeap)
{
    KX_REQUIRE(device && device->nativeDevice() && descriptorsPerHeap > 0, kKXErrBadData);
    mDevice = device;
    mDescriptorsPerHeap = descriptorsPerHeap;
    // The distance between descriptors depends on the device, so it is asked for and not assumed.
    mIncrement = device->nativeDevice()->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    std::unique_ptr<Heap> heap;
    KX_TRY(createHeap(0, heap));
    mFirst = heap.get();
    mLast = heap.get();
    mHeaps.push_back(std::move(heap));
    mHeapCount = 1;
    return kKXNoError;
}

int KXDXShaderVisibleDescHeapPool::createHeap(uint64_t index, std::unique_ptr<Heap>& heap) const
{
    auto record = std::make_unique<Heap>();
    D3D12_DESCRIPTOR_HEAP_DESC desc {};
    desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    desc.NumDescriptors = UINT(mDescriptorsPerHeap);
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    auto [iid, out] = KXDXOut(record->nativeHeap);
    if (const HRESULT result = mDevice->nativeDevice()->CreateDescriptorHeap(&desc, iid, out); FAILED(result))
        return mDevice->failed(result, __FILE_NAME__, __LINE__);
    record->index = index;
    record->capacity = mDescriptorsPerHeap;
    record->usage.assign(mDescriptorsPerHeap, 0);
    record->cpuStart = KXDXHeapCPUStart(record->nativeHeap);
    record->gpuStart = KXDXHeapGPUStart(record->nativeHeap);
    heap = std::move(record);
    return kKXNoError;
}

bool KXDXShaderVisibleDescHeapPool::allocateIn(Heap* heap, uint64_t count, Range& range) const
{
    // The test against the capacity also keeps the unsigned `capacity - count` below from wrapping
    // round.
    if (!heap || count == 0 || count > heap->capacity)
        return false;
    std::lock_guard lock(heap->mutex);
    const uint64_t capacity = heap->capacity;
    const auto isFree = [&](uint64_t p) {
        return std::all_of(heap->usage.begin() + p, heap->usage.begin() + p + count, [](uint8_t u) { return !u; });
    };
    // A run must fit before the end, so the start is pulled back if need be. With capacity 8,
    // count 3 and search position 6, the search tries 5, then wraps to 0 through 4.
    const uint64_t start = std::min(capacity - count, heap->searchPosition);
    // The capacity is never a valid start, so it stands for "not found".
    uint64_t found = capacity;
    for (uint64_t p = start; p <= capacity - count && found == capacity; ++p) {
        if (isFree(p))
            found = p;
    }
    for (uint64_t p = 0; p < start && found == capacity; ++p) {
        if (isFree(p))
            found = p;
    }
    if (found == capacity)
        return false;

    std::fill_n(heap->usage.begin() + found, count, 1);
    heap->searchPosition = found + count >= capacity ? 0 : found + count;
    range.heap = heap;
    range.nativeHeap = heap->nativeHeap;
    range.start = found;
    range.count = count;
    range.increment = mIncrement;
    // Handles are byte addresses: with an increment of 32, slot 5 lies 160 bytes past the heap's
    // start.
    range.cpuHandle = {heap->cpuStart.ptr + SIZE_T(mIncrement * found)};
    range.gpuHandle = {heap->gpuStart.ptr + mIncrement * found};
    return true;
}

bool KXDXShaderVisibleDescHeapPool::allocateAny(uint64_t count, Heap*& preferred, Range& range) const
{
    if (preferred && allocateIn(preferred, count, range))
        return true;
    for (Heap* heap = mFirst.load(); heap; heap = heap->next.load()) {
        // The preferred heap has just been tried, so it is passed over.
        if (heap != preferred && allocateIn(heap, count, range)) {
            preferred = heap;
            return true;
        }
    }
    return false;
}

int KXDXShaderVisibleDescHeapPool::allocate(uint64_t count, Heap*& preferred, Range& range)
{
    range = {};
    KX_REQUIRE(mDevice && count > 0 && count <= mDescriptorsPerHeap, kKXErrBadData);
    if (allocateAny(count, preferred, range))
        return kKXNoError;

    std::lock_guard lock(mMutex);
    // Another thread may have added a heap or freed a range while this one waited for the mutex;
    // trying again avoids a needless heap.
    if (allocateAny(count, preferred, range))
        return kKXNoError;

    std::unique_ptr<Heap> heap;
    if (const int status = createHeap(mHeapCount.load(), heap))
        return KX_LOGGED(status);
    Heap* added = heap.get();
    // The pool owns the heap before its pointer is published below. Growth of the vector moves the
    // owners, not the heaps, so linked addresses stay valid.
    mHeaps.push_back(std::move(heap));
    // The list is empty here when `initialize` stored the device but failed to create its first
    // heap.
    if (Heap* last = mLast.load())
        last->next = added;
    else
        mFirst = added;
    mLast = added;
    ++mHeapCount;
    KX_REQUIRE(allocateIn(added, count, range), kKXErrMemory);
    preferred = added;
    return kKXNoError;
}

// Makes the slots available at once, so the GPU must be done with the range. A default range has
// no heap and is ignored.
void KXDXShaderVisibleDescHeapPool::free(const Range& range)
{
    Heap* heap = range.heap;
    if (!heap || !range.nativeHeap || range.count == 0 || range.start >= heap->capacity)
        return;
    std::lock_guard lock(heap->mutex);
    const uint64_t end = std::min(range.start + range.count, heap->capacity);
    std::fill(heap->usage.begin() + range.start, heap->usage.begin() + end, 0);
    // The next search starts at the freed slots, so they are reused early.
    heap->searchPosition = range.start;
}
