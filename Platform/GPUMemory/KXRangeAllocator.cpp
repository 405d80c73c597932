/*
 * Keeps the free parts of a span in a map ordered by offset; `allocate` cuts pieces out of it and
 * `free` puts them back, joined with free neighbours at once. The sizes of live ranges aren't
 * stored, so a caller must give back exactly the offset and size that it had.
 */
#include "Platform/GPUMemory/KXRangeAllocator.h"

#include <iterator>

namespace {

uint64_t alignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

KXRangeAllocator::KXRangeAllocator(uint64_t capacity)
    : mCapacity(capacity)
    , mFreeRanges {{0, capacity}}
{
}

std::optional<uint64_t> KXRangeAllocator::allocate(uint64_t size, uint64_t alignment)
{
    auto best = mFreeRanges.end();
    for (auto range = mFreeRanges.begin(); range != mFreeRanges.end(); ++range) {
        const auto [start, length] = *range;
        const uint64_t padding = alignUp(start, alignment) - start;
        // From offset 100, an alignment of 256 costs 156 bytes of padding, so a free range of 400
        // bytes holds at most 244. Testing the padding first keeps the unsigned subtraction from
        // wrapping.
        const bool fits = padding <= length && size <= length - padding;
        if (fits && (best == mFreeRanges.end() || length < best->second))
            best = range;
    }
    if (size == 0 || best == mFreeRanges.end())
        return std::nullopt;

    const auto [start, length] = *best;
    const uint64_t offset = alignUp(start, alignment);
    mFreeRanges.erase(best);
    // What was skipped for alignment stays free.
    if (offset > start)
        mFreeRanges.emplace(start, offset - start);
    if (offset + size < start + length)
        mFreeRanges.emplace(offset + size, start + length - offset - size);
    mUsed += size;
    return offset;
}

void KXRangeAllocator::free(uint64_t offset, uint64_t size)
{
    mUsed -= size;
    const auto freed = mFreeRanges.emplace(offset, size).first;

    const auto next = std::next(freed);
    if (next != mFreeRanges.end() && next->first == offset + size) {
        freed->second += next->second;
        mFreeRanges.erase(next);
    }
    if (freed == mFreeRanges.begin())
        return;
    const auto previous = std::prev(freed);
    if (previous->first + previous->second == offset) {
        previous->second += freed->second;
        mFreeRanges.erase(freed);
    }
}
