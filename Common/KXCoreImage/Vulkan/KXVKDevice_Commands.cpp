/*
 * Records layout changes, barriers and copies into command buffers, and submits finished jobs to
 * the native queues. A change of layout is looked up in one table, its stages are fitted to the
 * queue's role, and the result becomes an image barrier. The static copy functions record the bare
 * copy, so the barriers around it are the caller's task; the two `record` methods combine both.
 * `runJob` turns each submission into a batch and hands them all to `submitWork`, which locks the
 * queues for the submit. Recording takes no lock here, so one thread at a time may record into a
 * command buffer.
 */
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKCmdBuffer.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKImage.h"
#include "Common/KXCoreImage/Vulkan/KXVKSubmitBatch.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

using LogNumber = unsigned long long;

// Any kind of shader may read a uniform buffer, so a copy into one has to finish before all three
// stages.
constexpr VkPipelineStageFlags kShaderStages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT
                                             | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT
                                             | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

/// The barrier of one change of layout: what the old layout's work did and in which stages, and what the new
/// layout's work will do and where.
struct LayoutChange {
    VkImageLayout from;
    VkImageLayout to;
    // Zero where the barrier has no earlier access to cover, as in each row that starts from the
    // undefined layout.
    VkAccessFlags srcAccess;
    VkAccessFlags dstAccess;
    // The work in these stages must end before the work in `dstStages` may begin.
    VkPipelineStageFlags srcStages;
    VkPipelineStageFlags dstStages;
};

// As the old layout it allows the driver to drop the image's contents, so its rows suit images
// whose old pixels no longer matter. No row leads back to it.
constexpr VkImageLayout kUndefined = VK_IMAGE_LAYOUT_UNDEFINED;
// In the table this layout stands for kernels that read and write the image, so its side of a row
// names the compute stage.
constexpr VkImageLayout kGeneral = VK_IMAGE_LAYOUT_GENERAL;
constexpr VkImageLayout kAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
constexpr VkImageLayout kShaderRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr VkImageLayout kTransferSrc = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
constexpr VkImageLayout kTransferDst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;

constexpr VkAccessFlags kRead = VK_ACCESS_SHADER_READ_BIT;
constexpr VkAccessFlags kReadWrite = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
// A pass loads what its target held, so an attachment is read as well as written.
constexpr VkAccessFlags kAttachmentWrite = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
constexpr VkAccessFlags kTransferRead = VK_ACCESS_TRANSFER_READ_BIT;
constexpr VkAccessFlags kTransferWrite = VK_ACCESS_TRANSFER_WRITE_BIT;

// As a source stage this waits for no earlier work.
constexpr VkPipelineStageFlags kTop = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
constexpr VkPipelineStageFlags kFragment = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
constexpr VkPipelineStageFlags kAttachmentOutput = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
constexpr VkPipelineStageFlags kCompute = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
constexpr VkPipelineStageFlags kTransfer = VK_PIPELINE_STAGE_TRANSFER_BIT;

// Each pair of layouts occurs once, so the order of the rows doesn't matter. For example, an
// upload that is then sampled takes the row from `kTransferDst` to `kShaderRead`: the transfer's
// writes are finished and visible before a fragment shader reads. No row has the same layout on
// both sides, so callers have to skip a change that changes nothing. Rows work in one direction:
// an attachment can go to `kShaderRead` but not straight to `kTransferSrc`, and must pass through
// `kShaderRead` on the way.
constexpr LayoutChange kLayoutChanges[] = {
    {kUndefined, kTransferDst, 0, kTransferWrite, kTop, kTransfer},
    {kUndefined, kTransferSrc, 0, kTransferRead, kTop, kTransfer},
    {kUndefined, kGeneral, 0, kReadWrite, kTop, kCompute},
    {kUndefined, kShaderRead, 0, kRead, kTop, kFragment},
    {kUndefined, kAttachment, 0, kAttachmentWrite, kTop, kAttachmentOutput},
    {kTransferDst, kShaderRead, kTransferWrite, kRead, kTransfer, kFragment},
    {kTransferDst, kGeneral, kTransferWrite, kReadWrite, kTransfer, kCompute},
    {kTransferDst, kAttachment, kTransferWrite, kAttachmentWrite, kTransfer, kAttachmentOutput},
    {kTransferSrc, kShaderRead, kTransferRead, kRead, kTransfer, kFragment},
    {kTransferSrc, kGeneral, kTransferRead, kReadWrite, kTransfer, kCompute},
    {kTransferSrc, kTransferDst, kTransferRead, kTransferWrite, kTransfer, kTransfer},
    {kTransferSrc, kAttachment, 0, kAttachmentWrite, kTransfer, kAttachmentOutput},
    {kShaderRead, kGeneral, kRead, kReadWrite, kFragment | kCompute, kCompute},
    {kShaderRead, kTransferSrc, kRead, kTransferRead, kFragment, kTransfer},
    {kShaderRead, kTransferDst, 0, kTransferWrite, kTop, kTransfer},
    {kShaderRead, kAttachment, kRead, kAttachmentWrite, kFragment, kAttachmentOutput},
    {kAttachment, kShaderRead, kAttachmentWrite, kRead, kAttachmentOutput, kFragment},
    {kGeneral, kShaderRead, kReadWrite, kRead, kCompute, kFragment | kCompute},
    {kGeneral, kTransferSrc, kReadWrite, kTransferRead, kCompute, kTransfer},
    {kGeneral, kTransferDst, kReadWrite, kTransferWrite, kCompute, kTransfer},
    // A copy of an image, which a kernel wrote, is drawn into.
    {kGeneral, kAttachment, kReadWrite, kAttachmentWrite, kCompute, kAttachmentOutput},
};

/// The barrier for a change of layout on a queue of the role, or none for a change that the engine never makes. On
/// the compute queue the reads that a fragment stage would do happen in the compute stage.
std::optional<LayoutChange> layoutChange(VkImageLayout from, VkImageLayout to, KXGPUQueueRole role)
{
    // Both layouts must match; there is no fallback to a general barrier for an unlisted pair.
    const auto* row = std::ranges::find_if(
        kLayoutChanges, [&](const LayoutChange& change) { return change.from == from && change.to == to; });
    if (row == std::end(kLayoutChanges))
        return std::nullopt;
    // The table is constant, so the stages are adapted to the queue in a copy.
    LayoutChange change = *row;
    // On the graphics queue, dispatches sample what draws sample, in the same command buffer.
    if (role == KXGPUQueueRole::Graphics && to == kShaderRead)
        change.dstStages |= kCompute;
    // Vulkan accepts only stages that the queue's family supports, and a dedicated compute family
    // has no fragment stage. So the change from `kTransferDst` to `kShaderRead` runs from transfer
    // to compute here, while on the graphics queue it runs from transfer to fragment and compute.
    if (role == KXGPUQueueRole::Compute) {
        if (to == kShaderRead && from != kAttachment)
            change.dstStages = kCompute;
        // Here the earlier reads were made by kernels. The row to `kGeneral` names fragment and
        // compute and is cut down to compute; the row to `kTransferSrc` names fragment and is
        // switched to compute.
        if (from == kShaderRead && (to == kGeneral || to == kTransferSrc))
            change.srcStages = kCompute;
    }
    return change;
}

// The colour aspect of one mip level, in array layer 0 alone. The copies below therefore never
// reach further layers.
VkImageSubresourceLayers colorLevel(uint32_t level)
{
    return {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
}

// Limits the log to uploads and compute jobs, and to times when logging of the render queue is
// switched on.
bool isJobLogged(const KXGPUJob& job)
{
    return KXGPUDeviceMgr::logRenderQueue()
        && (job.type() == KXGPUJobType::Upload || job.type() == KXGPUJobType::Compute);
}

// Runs before the submit, so the log shows which values a job was going to signal even when the
// submit then fails. A waiter that hangs can be matched to its job by semaphore and value.
void logSignals(const KXGPUJob& job)
{
    for (const KXGPUSubmission& submission : job.submissions()) {
        for (const auto& [semaphore, value] : submission.signalSemaphores) {
            KXLogUTF8("KXVKDevice::runJob jobID=%llu type=%s commandBuffer=%p signalSemaphore=%p signalValue=%llu",
                      LogNumber(job.jobID()), job.typeName(), submission.cmdBuffer->nativeCmdBuffer().cmdBuffer,
                      static_cast<void*>(semaphore), LogNumber(value));
        }
    }
}

// Walks the `pNext` chain for the structure with the timeline values. The result is a shallow copy
// whose arrays still belong to the chain, so it may be used only while that lives. Without such a
// structure both counts are 0, which keeps callers from reading the null arrays.
VkTimelineSemaphoreSubmitInfo timelineValues(const VkSubmitInfo& info)
{
    for (const auto* link = static_cast<const VkBaseInStructure*>(info.pNext); link; link = link->pNext) {
        if (link->sType == VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO)
            return *reinterpret_cast<const VkTimelineSemaphoreSubmitInfo*>(link);
    }
    return {};
}

// Writes out one batch of a submit that failed, with the value next to each semaphore.
void logFailedSubmit(uint32_t index, const VkSubmitInfo& info)
{
    const VkTimelineSemaphoreSubmitInfo values = timelineValues(info);
    KXLogUTF8("KXVKDevice::submitWork submitIndex=%u commandBufferCount=%u waitSemaphoreCount=%u "
              "signalSemaphoreCount=%u timelineWaitCount=%u timelineSignalCount=%u",
              index, info.commandBufferCount, info.waitSemaphoreCount, info.signalSemaphoreCount,
              values.waitSemaphoreValueCount, values.signalSemaphoreValueCount);
    for (uint32_t wait = 0; wait < info.waitSemaphoreCount; ++wait) {
        // There may be fewer values than semaphores, as binary ones need none. With two waits and
        // one value, the second wait is logged with 0 instead of reading past the array.
        const LogNumber value = wait < values.waitSemaphoreValueCount ? values.pWaitSemaphoreValues[wait] : 0;
        KXLogUTF8("KXVKDevice::submitWork submitIndex=%u waitSemaphore=%p waitValue=%llu waitStage=0x%X", index,
                  static_cast<void*>(info.pWaitSemaphores[wait]), value, info.pWaitDstStageMask[wait]);
    }
    for (uint32_t signal = 0; signal < info.signalSemaphoreCount; ++signal) {
        const LogNumber value = signal < values.signalSemaphoreValueCount ? values.pSignalSemaphoreValues[signal] : 0;
        KXLogUTF8("KXVKDevice::submitWork submitIndex=%u signalSemaphore=%p signalValue=%llu", index,
                  static_cast<void*>(info.pSignalSemaphores[signal]), value);
    }
}

} // namespace

// The lookup comes first, so an unlisted change fails before anything is recorded. The barrier
// covers the colour aspect of the given levels in array layer 0.
int KXVKDevice::transitionImageLayout(VkCommandBuffer commands, VkImage image, VkFormat, VkImageLayout oldLayout,
                                      VkImageLayout newLayout, KXGPUQueueRole role, uint32_t firstLevel,
                                      uint32_t levelCount)
{
    const std::optional<LayoutChange> change = layoutChange(oldLayout, newLayout, role);
    KX_REQUIRE(change, kKXErrBadData);
    return createImageBarrier(commands, image, change->srcAccess, change->dstAccess, oldLayout, newLayout,
                              change->srcStages, change->dstStages,
                              {VK_IMAGE_ASPECT_COLOR_BIT, firstLevel, levelCount, 0, 1});
}

int KXVKDevice::createImageBarrier(VkCommandBuffer commands, VkImage image, VkAccessFlags srcAccess,
                                   VkAccessFlags dstAccess, VkImageLayout oldLayout, VkImageLayout newLayout,
                                   VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages,
                                   const VkImageSubresourceRange& range)
{
    KX_REQUIRE(commands && image, kKXErrNoObject);
    // Both queue families are ignored, so the barrier orders accesses and changes the layout but
    // doesn't hand the image over to another queue family.
    const VkImageMemoryBarrier barrier {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                        nullptr,
                                        srcAccess,
                                        dstAccess,
                                        oldLayout,
                                        newLayout,
                                        VK_QUEUE_FAMILY_IGNORED,
                                        VK_QUEUE_FAMILY_IGNORED,
                                        image,
                                        range};
    vkCmdPipelineBarrier(commands, srcStages, dstStages, VK_DEPENDENCY_BY_REGION_BIT, 0, nullptr, 0, nullptr, 1,
                         &barrier);
    return kKXNoError;
}

// Covers the first `size` bytes of the buffer; what lies behind them is not synchronised. As with
// images, ownership stays with the queue family.
int KXVKDevice::createBufferBarrier(VkCommandBuffer commands, VkBuffer buffer, uint64_t size, VkAccessFlags srcAccess,
                                    VkAccessFlags dstAccess, VkPipelineStageFlags srcStages,
                                    VkPipelineStageFlags dstStages)
{
    KX_REQUIRE(commands && buffer, kKXErrNoObject);
    const VkBufferMemoryBarrier barrier {VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                                         nullptr,
                                         srcAccess,
                                         dstAccess,
                                         VK_QUEUE_FAMILY_IGNORED,
                                         VK_QUEUE_FAMILY_IGNORED,
                                         buffer,
                                         0,
                                         size};
    vkCmdPipelineBarrier(commands, srcStages, dstStages, VK_DEPENDENCY_BY_REGION_BIT, 0, nullptr, 1, &barrier, 0,
                         nullptr);
    return kKXNoError;
}

// Applies to all memory that the named accesses touch, not to one resource, and so can't change an
// image's layout.
int KXVKDevice::createMemoryBarrier(VkCommandBuffer commands, VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                                    VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages)
{
    KX_REQUIRE(commands, kKXErrNoObject);
    const VkMemoryBarrier barrier {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, srcAccess, dstAccess};
    vkCmdPipelineBarrier(commands, srcStages, dstStages, VK_DEPENDENCY_BY_REGION_BIT, 1, &barrier, 0, nullptr, 0,
                         nullptr);
    return kKXNoError;
}

// Writes into mip level 0, which must already be in the transfer destination layout.
int KXVKDevice::copyBufferToImage(VkCommandBuffer commands, VkBuffer buffer, VkImage image, const _KXVec3& offset,
                                  const _KXVec3& extent)
{
    KX_REQUIRE(commands && buffer && image, kKXErrNoObject);
    // The buffer's offset, row length and image height stay 0. Vulkan then reads from the buffer's
    // start and takes the row length from the extent, without padding.
    const VkBufferImageCopy region {
        .imageSubresource = colorLevel(0),
        .imageOffset = {offset.x, offset.y, offset.z},
        .imageExtent = normalizedTextureExtent(extent),
    };
    vkCmdCopyBufferToImage(commands, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    return kKXNoError;
}

// The caller names the layout that the image is in at that moment. The buffer needs room for the
// packed rectangle: 100 x 50 pixels of 4 bytes take 20000 bytes.
int KXVKDevice::copyImageToBuffer(VkCommandBuffer commands, VkImage image, VkImageLayout layout, const _KXRect& rect,
                                  VkBuffer buffer)
{
    KX_REQUIRE(commands && image && buffer, kKXErrNoObject);
    const VkBufferImageCopy region {
        .imageSubresource = colorLevel(0),
        .imageOffset = {rect.x, rect.y, 0},
        .imageExtent = normalizedTextureExtent({rect.width, rect.height, 1}),
    };
    vkCmdCopyImageToBuffer(commands, image, layout, buffer, 1, &region);
    return kKXNoError;
}

int KXVKDevice::copyImageToImage(VkCommandBuffer commands, VkImage source, const _KXRect& rect, VkImage destination)
{
    KX_REQUIRE(commands && source && destination, kKXErrNoObject);
    // `rect.x` and `rect.y` are not used. The size is cast without a check, so it must be
    // positive: a width of -1 would become 4294967295.
    const VkImageCopy region {colorLevel(0), {}, colorLevel(0), {}, {uint32_t(rect.width), uint32_t(rect.height), 1}};
    vkCmdCopyImage(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    return kKXNoError;
}

// Records one copy with a region per level. `levelCount` must be at least 1, since Vulkan takes no
// copy without regions, and both images need that many levels.
int KXVKDevice::copyImageLevels(VkCommandBuffer commands, VkImage source, VkImage destination, VkExtent3D extent,
                                uint32_t levelCount)
{
    KX_REQUIRE(commands && source && destination, kKXErrNoObject);
    std::vector<VkImageCopy> regions;
    // The extent shrinks with the level: by Vulkan's rule, level 3 of a 1024 x 512 image is 128 x
    // 64.
    for (uint32_t level = 0; level < levelCount; ++level)
        regions.push_back({colorLevel(level), {}, colorLevel(level), {}, KXVKImage::levelExtent(extent, level)});
    vkCmdCopyImage(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, KXVKCount(regions), regions.data());
    return kKXNoError;
}

// Copies from the start of an upload buffer to the start of the destination, then makes the bytes
// visible to the draws or shaders that follow. `size` must not be 0 or exceed either buffer.
int KXVKDevice::recordBufferCopy(const KXGPUNativeCmdBufferHdl& handle, uint64_t size,
                                 const std::shared_ptr<KXGPUBufferInfo>& source,
                                 const std::shared_ptr<KXGPUBufferInfo>& destination)
{
    const VkCommandBuffer commands = KXVKCommands(handle);
    KX_REQUIRE(commands && source && destination, kKXErrNoObject);
    KX_REQUIRE(source->usage() == KXGPUBufferUsage::Upload, kKXErrNotImplemented);

    const VkBufferCopy region {.size = size};
    vkCmdCopyBuffer(commands, KXVKBuffer(*source), KXVKBuffer(*destination), 1, &region);

    // Vertices and indices are read where a draw takes its input, before any shader runs.
    const VkPipelineStageFlags readers = destination->usage() == KXGPUBufferUsage::Uniform
                                           ? kShaderStages
                                           : VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
    // The barrier is recorded after the copy in the same command buffer, so later commands that
    // read the buffer need none of their own for this write.
    return createBufferBarrier(commands, KXVKBuffer(*destination), size, VK_ACCESS_TRANSFER_WRITE_BIT,
                               VK_ACCESS_MEMORY_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, readers);
}

// Takes the image to the transfer source layout, copies the rectangle into the buffer and puts the
// image back into the layout it was in. The pixels are in the buffer once the GPU has run the
// commands, not when this returns.
int KXVKDevice::recordImageDownload(const KXGPUNativeCmdBufferHdl& handle, KXGPUImage* image, _KXRect rect,
                                    const std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    const VkCommandBuffer commands = KXVKCommands(handle);
    // Gives null for a null image as well as for one of another type, and the check below refuses
    // both.
    auto* source = dynamic_cast<KXVKImage*>(image);
    KX_REQUIRE(source && source->nativeImage() && commands && buffer && KXVKBuffer(*buffer), kKXErrBadData);

    // Nothing can return to the undefined layout.
    if (source->imageLayout() == VK_IMAGE_LAYOUT_UNDEFINED)
        KX_TRY(source->transitionLayout(commands, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, handle.queueRole));

    // The image's record of its layout is left alone, so other threads can go on sampling it meanwhile.
    const VkImageLayout resting = source->imageLayout();
    const VkImageLayout copying = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // Among the layouts in the table, shader read and general have rows both to and from the
    // transfer source. An image resting in another one, such as an attachment, is refused here,
    // before the copy is recorded.
    KX_TRY(transitionImageLayout(commands, source->nativeImage(), source->nativeFormat(), resting, copying,
                                 handle.queueRole));
    KX_TRY(copyImageToBuffer(commands, source->nativeImage(), copying, rect, KXVKBuffer(*buffer)));
    KX_TRY(createBufferBarrier(commands, KXVKBuffer(*buffer), buffer->size(), VK_ACCESS_TRANSFER_WRITE_BIT,
                               VK_ACCESS_MEMORY_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_TRANSFER_BIT));
    return KX_LOGGED(transitionImageLayout(commands, source->nativeImage(), source->nativeFormat(), copying, resting,
                                           handle.queueRole));
}

// Submits without waiting and without a fence, so the end of the work shows in the semaphores that
// the submissions signal.
int KXVKDevice::runJob(KXGPUQueueRole role, const std::shared_ptr<KXGPUJob>& job)
{
    KX_REQUIRE(role == KXGPUQueueRole::Graphics || role == KXGPUQueueRole::Compute, kKXErrBadData);
    // The compute queue is null without a dedicated compute family. A job with the compute role
    // then fails here and is not moved to the graphics queue.
    const VkQueue queue = role == KXGPUQueueRole::Compute ? mNativeComputeQueue : mNativeGraphicsQueue;
    KX_REQUIRE(queue, kKXErrBadData);

    job->accumulateElapsed();
    // On the graphics queue a wait holds back the whole batch; on the compute queue it holds back
    // the compute shader stage.
    const VkPipelineStageFlags waitStages
        = role == KXGPUQueueRole::Compute ? VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT : VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    std::vector<KXVKSubmitBatch> batches;
    for (const KXGPUSubmission& submission : job->submissions()) {
        KXVKSubmitBatch& batch = batches.emplace_back();
        batch.addCommandBuffer(KXVKCommands(submission.cmdBuffer->nativeCmdBuffer()));
        for (const auto& [semaphore, value] : submission.waitSemaphores)
            batch.addWaitSemaphore(semaphore, value, waitStages);
        for (const auto& [semaphore, value] : submission.signalSemaphores)
            batch.addSignalSemaphore(semaphore, value);
    }
    // Filled in a second loop because a growing vector may move its batches. Copying a
    // `VkSubmitInfo` copies pointers, not the arrays behind them, so `batches` must also stay
    // untouched until `submitWork` returns.
    std::vector<VkSubmitInfo> infos;
    for (KXVKSubmitBatch& batch : batches)
        infos.push_back(*batch.submitInfo());

    if (isJobLogged(*job))
        logSignals(*job);
    // All batches go in one call, in the order of the job's submissions. A job without submissions
    // has a count of 0 and is refused.
    KX_TRY(submitWork(queue, infos.data(), KXVKCount(infos), VK_NULL_HANDLE, false));
    if (isJobLogged(*job)) {
        KXLogUTF8("KXVKDevice::runJob submitted jobID=%llu type=%s submissionCount=%llu", LogNumber(job->jobID()),
                  job->typeName(), LogNumber(infos.size()));
    }
    return kKXNoError;
}

// `wait` needs a valid `fence`, since that is what is waited for. Vulkan also requires the fence
// to be unsignalled when it is submitted.
int KXVKDevice::submitWork(VkQueue queue, const VkSubmitInfo* infos, uint32_t count, VkFence fence, bool wait)
{
    KX_REQUIRE(queue && infos && count > 0, kKXErrBadData);
    {
        // The inner block ends the lock before the wait, so other threads can submit while this
        // one sleeps. A thread that already holds `lockQueues` can enter, as the mutex is
        // recursive, but then keeps the queues locked through the wait.
        const auto lock = lockQueues();
        const VkResult result = vkQueueSubmit(queue, count, infos, fence);
        if (result != VK_SUCCESS) {
            KXLogUTF8("KXVKDevice::submitWork failure=vkQueueSubmit result=%d queue=%p submitInfoCount=%u", result,
                      static_cast<void*>(queue), count);
            // One submit covers several batches and the result doesn't tell which was at fault, so
            // each is logged.
            for (uint32_t index = 0; index < count; ++index)
                logFailedSubmit(index, infos[index]);
        }
        KX_VK_TRY(this, result);
    }
    return wait ? waitForFences({fence}, true, UINT64_MAX) : kKXNoError;
}

int KXVKDevice::waitForFences(const std::vector<VkFence>& fences, bool waitAll, uint64_t timeoutNanoseconds)
{
    // Vulkan demands at least one fence, so an empty list counts as already finished. With
    // `waitAll` false, the first fence to be signalled ends the wait.
    if (!fences.empty())
        KX_VK_TRY(this, vkWaitForFences(mDevice, KXVKCount(fences), fences.data(), waitAll, timeoutNanoseconds));
    return kKXNoError;
}
