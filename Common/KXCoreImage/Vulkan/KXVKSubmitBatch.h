#pragma once

#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <vector>

class KXGPUSemaphore;

/// Collects the command buffers, waits and signals of one `VkSubmitInfo`, and keeps its arrays alive.
///
/// A binary semaphore must be waited for exactly once after each signal, and a batch sees to that. So batches that
/// name one are built and submitted under the device's `lockQueues`, waits first.
class KXVKSubmitBatch {
public:
    void addCommandBuffer(VkCommandBuffer commands);
    void addWaitSemaphore(KXGPUSemaphore* semaphore, uint64_t value, VkPipelineStageFlags stages);
    void addSignalSemaphore(KXGPUSemaphore* semaphore, uint64_t value);

    /// Points into the batch, which must neither change nor move until it has been submitted.
    const VkSubmitInfo* submitInfo();

private:
    std::vector<VkSemaphore> mWaitSemaphores;
    std::vector<uint64_t> mWaitValues;
    std::vector<VkPipelineStageFlags> mWaitStages;
    std::vector<VkSemaphore> mSignalSemaphores;
    std::vector<uint64_t> mSignalValues;
    std::vector<VkCommandBuffer> mCommandBuffers;
    VkSubmitInfo mSubmitInfo {};
    VkTimelineSemaphoreSubmitInfo mTimelineInfo {};
};
