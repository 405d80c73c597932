/*
 * Gathers one queue submission in arrays that grow side by side, then describes them in Vulkan's
 * structures. Waits and signals each carry a value for timeline semaphores, while binary ones go
 * through extra bookkeeping so that each signal is waited for once.
 */
#include "Common/KXCoreImage/Vulkan/KXVKSubmitBatch.h"

#include "Common/KXCoreImage/Vulkan/KXVKSemaphore.h"

void KXVKSubmitBatch::addCommandBuffer(VkCommandBuffer commands)
{
    mCommandBuffers.push_back(commands);
}

void KXVKSubmitBatch::addWaitSemaphore(KXGPUSemaphore* semaphore, uint64_t value, VkPipelineStageFlags stages)
{
    // The cast is unchecked, so the semaphore must come from the Vulkan back end.
    auto& native = static_cast<KXVKSemaphore&>(*semaphore);
    // An earlier batch took the signal, and its wait holds back everything that follows it on the queue.
    if (native.isBinary() && !native.takeSignal())
        return;
    // Entry i of the three arrays describes one wait, so they must grow together.
    mWaitSemaphores.push_back(native.handle());
    mWaitValues.push_back(value);
    mWaitStages.push_back(stages);
}

void KXVKSubmitBatch::addSignalSemaphore(KXGPUSemaphore* semaphore, uint64_t value)
{
    auto& native = static_cast<KXVKSemaphore&>(*semaphore);
    if (native.isBinary()) {
        // The ring may have come round to a semaphore whose signal nobody wanted.
        addWaitSemaphore(semaphore, 0, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        // Marked after the wait above is added: the other way round, that wait would take the
        // signal this batch has yet to give.
        native.markSignalled();
    }
    mSignalSemaphores.push_back(native.handle());
    mSignalValues.push_back(value);
}

const VkSubmitInfo* KXVKSubmitBatch::submitInfo()
{
    // Vulkan ignores the values of binary semaphores, but the counts must match the semaphore
    // arrays, so binary ones take a slot too.
    mTimelineInfo = {
        .sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO,
        .waitSemaphoreValueCount = KXVKCount(mWaitValues),
        .pWaitSemaphoreValues = mWaitValues.data(),
        .signalSemaphoreValueCount = KXVKCount(mSignalValues),
        .pSignalSemaphoreValues = mSignalValues.data(),
    };
    mSubmitInfo = {
        .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
        .pNext = mWaitValues.empty() && mSignalValues.empty() ? nullptr : &mTimelineInfo,
        .waitSemaphoreCount = KXVKCount(mWaitSemaphores),
        .pWaitSemaphores = mWaitSemaphores.data(),
        .pWaitDstStageMask = mWaitStages.data(),
        .commandBufferCount = KXVKCount(mCommandBuffers),
        .pCommandBuffers = mCommandBuffers.data(),
        .signalSemaphoreCount = KXVKCount(mSignalSemaphores),
        .pSignalSemaphores = mSignalSemaphores.data(),
    };
    return &mSubmitInfo;
}
