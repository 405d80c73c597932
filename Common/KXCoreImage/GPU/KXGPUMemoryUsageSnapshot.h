#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"

#include <array>
#include <cstddef>

/// One moment of a device's memory use.
struct KXGPUMemoryUsageSnapshot {
    static constexpr size_t kUsageCount = 8;
    static constexpr size_t kMemoryClassCount = static_cast<size_t>(KXGPUMemoryClass::Count);

    uint64_t requestBytes = 0; ///< The request that the snapshot was taken for.
    float scale = 1;
    uint64_t budgetBytes = 0; ///< The share `scale` of the manager's budget.
    uint64_t allocatedBytes = 0;
    uint64_t inUseBytes = 0;

    /// The textures that have an image: in all, and by KXGPUMemoryMgr::snapshotIndexForTextureUsage.
    uint64_t liveBytes = 0;
    uint64_t liveCount = 0;
    std::array<uint64_t, kUsageCount> usageBytes {};
    std::array<uint64_t, kUsageCount> usageCounts {};

    /// The registered buffers, by memory class.
    std::array<uint64_t, kMemoryClassCount> bufferBytes {};
    std::array<uint64_t, kMemoryClassCount> bufferCounts {};
};
