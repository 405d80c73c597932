/*
 * Hands out CPU descriptor slots from a chain of equal heaps. claim() first walks the chain
 * without a lock; claimIn() takes a slot by an atomic exchange on its flag and then has the
 * caller's writer fill it. Only when that walk finds nothing does claim() lock, walk again and
 * append a heap. The identifier packs heap index and slot, which handle() and free() unpack to
 * find the slot again. initialize() must succeed before the first claim.
 */
#include "Common/KXCoreImage/Direct3D/KXDXDescriptorStore.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

int KXDXDescriptorStore::initialize(KXDXDevice* device, D3D12_DESCRIPTOR_HEAP_TYPE type, uint64_t descriptorsPerHeap)
{
    KX_REQUIRE(device && device->nativeDevice() && descriptorsPerHeap > 0, kKXErrBadData);
    mDevice = device;
    mType = type;
    mDescriptorsPerHeap = descriptorsPerHeap;
    mIncrement = device->nativeDevice()->GetDescriptorHandleIncrementSize(type);

    std::unique_ptr<Heap> heap;
    KX_TRY(createHeap(0, heap));
    mFirst = heap.get();
    mLast = heap.get();
    mHeaps.push_back(std::move(heap));
    mHeapCount = 1;
    return kKXNoError;
}

int KXDXDescriptorStore::createHeap(uint64_t index, std::unique_ptr<Heap>& heap) const
{
    auto record = std::make_unique<Heap>();
    D3D12_DESCRIPTOR_HEAP_DESC desc {};
    desc.Type = mType;
    desc.NumDescriptors = UINT(mDescriptorsPerHeap);
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    auto [iid, out] = KXDXOut(record->nativeHeap);
    if (const HRESULT result = mDevice->nativeDevice()->CreateDescriptorHeap(&desc, iid, out); FAILED(result))
        return mDevice->failed(result, __FILE_NAME__, __LINE__);

    record->index = index;
    record->slotCount = mDescriptorsPerHeap;
    record->slotFlags = std::make_unique<std::atomic<uint32_t>[]>(mDescriptorsPerHeap);
    record->cpuStart = KXDXHeapCPUStart(record->nativeHeap);
    heap = std::move(record);
    return kKXNoError;
}

bool KXDXDescriptorStore::claimIn(Heap& heap, const ViewWriter& write, KXDXDescriptorID& id) const
{
    const uint64_t count = heap.slotCount;
    if (count == 0)
        return false;
    // The cursor only spreads the starting points; the exchange below decides who owns a slot. It
    // grows without being wrapped, hence the modulo: with 4 slots and a cursor of 6 the search
    // visits 2, 3, 0 and 1.
    const uint64_t start = heap.cursor.fetch_add(1);
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t slot = (start + k) % count;
        if (heap.slotFlags[slot].exchange(1) == 0) {
            // Slot 5 of heap 1 becomes 0x100000005.
            id = (heap.index << 32) | slot;
            write(D3D12_CPU_DESCRIPTOR_HANDLE {heap.cpuStart.ptr + SIZE_T(mIncrement * slot)});
            return true;
        }
    }
    return false;
}

bool KXDXDescriptorStore::claimAny(const ViewWriter& write, KXDXDescriptorID& id) const
{
    for (Heap* heap = mFirst.load(); heap; heap = heap->next.load()) {
        if (claimIn(*heap, write, id))
            return true;
    }
    return false;
}

int KXDXDescriptorStore::claim(const ViewWriter& write, int exhausted, KXDXDescriptorID& id)
{
    id = kKXDXNoDescriptor;
    KX_REQUIRE(mDevice, kKXErrBadData);
    if (claimAny(write, id))
        return kKXNoError;

    std::lock_guard lock(mMutex);
    // Another thread may have added a heap while this one waited for the mutex; without the second
    // walk each waiting thread would add its own.
    if (claimAny(write, id))
        return kKXNoError;

    std::unique_ptr<Heap> heap;
    if (const int status = createHeap(mHeapCount.load(), heap))
        return KX_LOGGED(status);
    Heap* added = heap.get();
    mHeaps.push_back(std::move(heap));
    // The heap is complete before it is linked, since readers follow the links without the mutex.
    // From then on other threads may claim its slots too, even ahead of the claim below.
    if (Heap* last = mLast.load())
        last->next = added;
    else
        mFirst = added;
    mLast = added;
    ++mHeapCount;
    if (!claimIn(*added, write, id)) {
        id = kKXDXNoDescriptor;
        return KX_LOGGED(exhausted);
    }
    return kKXNoError;
}

const KXDXDescriptorStore::Heap* KXDXDescriptorStore::heapWithIndex(uint64_t index) const
{
    for (const Heap* heap = mFirst.load(); heap; heap = heap->next.load()) {
        if (heap->index == index)
            return heap;
    }
    return nullptr;
}

D3D12_CPU_DESCRIPTOR_HANDLE KXDXDescriptorStore::handle(KXDXDescriptorID id) const
{
    const uint64_t slot = id & 0xFFFFFFFF;
    const Heap* heap = id == kKXDXNoDescriptor ? nullptr : heapWithIndex(id >> 32);
    if (!heap || slot >= heap->slotCount)
        return {};
    return {heap->cpuStart.ptr + SIZE_T(mIncrement * slot)};
}

void KXDXDescriptorStore::free(KXDXDescriptorID id)
{
    const uint64_t slot = id & 0xFFFFFFFF;
    const Heap* heap = id == kKXDXNoDescriptor ? nullptr : heapWithIndex(id >> 32);
    // Only the flag is cleared; the old view stays in the heap until the slot is claimed again.
    if (heap && slot < heap->slotCount)
        heap->slotFlags[slot].store(0);
}
