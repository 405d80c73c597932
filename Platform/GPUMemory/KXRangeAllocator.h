#pragma once

#include <cstdint>
#include <map>
#include <optional>

/// Hands out aligned ranges of one span of bytes, best fit first, and merges neighbours when they come back.
/// Not thread-safe.
class KXRangeAllocator {
public:
    explicit KXRangeAllocator(uint64_t capacity);

    /// The offset of a free range of `size` bytes, or nothing when none is left. `alignment` is not 0.
    std::optional<uint64_t> allocate(uint64_t size, uint64_t alignment);

    /// Gives back a range that `allocate` handed out.
    void free(uint64_t offset, uint64_t size);

    uint64_t capacity() const { return mCapacity; }
    bool isUnused() const { return mUsed == 0; }

private:
    uint64_t mCapacity;
    uint64_t mUsed = 0;
    std::map<uint64_t, uint64_t> mFreeRanges; ///< Size by offset; no two touch.
};
