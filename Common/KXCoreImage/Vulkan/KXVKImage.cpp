/*
 * Wraps one native image with its views, and records its layout transitions, queue transfers, mip
 * generation and copies. `initialize` comes first: it checks out the info that holds the native
 * handle, and builds the views from it. Steps that change the layout take the old one from that
 * info and write the new one back once their barriers are recorded, so each step builds on the one
 * before. Work is submitted only through the context's `runSingleCommand`; the rest records into a
 * command buffer of the caller's.
 */
#include "Common/KXCoreImage/Vulkan/KXVKImage.h"

#include "Common/KXCoreImage/Vulkan/KXVKCmdBuffer.h"
#include "Common/KXCoreImage/Vulkan/KXVKContext.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Platform/Core/KXErrors.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace {

/// Switch on to have `dumpImages` list the images that are alive.
constexpr bool kTrackImages = false;

std::mutex gTrackingMutex;
std::set<const KXVKImage*> gTrackedImages; // Guarded by `gTrackingMutex`.
std::atomic<bool> gLogPerformance = false;

// Blit offsets are signed and the far one is exclusive, so the extent itself is the corner: a
// 64x32x1 level ends at (64, 32, 1).
VkOffset3D farCorner(VkExtent3D extent)
{
    return {int32_t(extent.width), int32_t(extent.height), int32_t(extent.depth)};
}

} // namespace

// A device of another type leaves `mVkDevice` null, and the destructor then skips the views.
KXVKImage::KXVKImage(KXGPUDevice* device)
    : KXGPUImage(device)
    , mVkDevice(dynamic_cast<KXVKDevice*>(device))
{
    if (kTrackImages) {
        const std::lock_guard lock(gTrackingMutex);
        gTrackedImages.insert(this);
    }
}

KXVKImage::~KXVKImage()
{
    // Unregistered first: a dump, which holds the same lock, then can't reach an image that is
    // half destroyed.
    if (kTrackImages) {
        const std::lock_guard lock(gTrackingMutex);
        gTrackedImages.erase(this);
    }
    if (mVkDevice) {
        mVkDevice->destoryImageView(mView);
        mVkDevice->destoryImageView(mViewLevelZero);
    }
}

int KXVKImage::initialize(KXGPUFormat format, const KXGPUImageInfoParams& params)
{
    KX_TRY(checkoutInfo(format, params));
    KX_TRY(makeView());
    return kKXNoError;
}

int KXVKImage::makeView()
{
    // An image that already has its view keeps it, so a second call doesn't overwrite a handle
    // that is still to be destroyed.
    if (mView)
        return kKXNoError;
    KX_TRY(createView(mipLevels(), mView));
    // A view used as an attachment must cover exactly one level, so a mip chain needs this second
    // view. With one level the full view serves both uses.
    if (mipLevels() > 1)
        KX_TRY(createView(1, mViewLevelZero));
    return kKXNoError;
}

int KXVKImage::createView(uint32_t levelCount, VkImageView& view)
{
    // The view takes the type that the image was made with: an image one layer deep is flat, and a view of three
    // dimensions over it would be invalid.
    const VkImageViewCreateInfo description {
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .image = nativeImage(),
        .viewType = imageViewTypeFromImageType(imageInfo()->imageType()),
        .format = nativeFormat(),
        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levelCount, 0, 1},
    };
    KX_VK_TRY(mVkDevice, vkCreateImageView(mVkDevice->nativeDevice(), &description, nullptr, &view));
    return kKXNoError;
}

VkFormat KXVKImage::nativeFormat() const
{
    return KXVKDevice::GPUFormatToVkFormat(storageFormat());
}

VkExtent3D KXVKImage::nativeExtent() const
{
    return KXVKDevice::normalizedTextureExtent(extent());
}

VkImageLayout KXVKImage::imageLayout() const
{
    return imageInfo() ? VkImageLayout(KXGPULayoutToVkImageLayout(imageInfo()->layout())) : VK_IMAGE_LAYOUT_UNDEFINED;
}

void KXVKImage::setImageLayout(VkImageLayout layout)
{
    if (imageInfo())
        imageInfo()->setLayout(KXGPULayoutFromVkImageLayout(layout));
}

int KXVKImage::transitionLayout(const KXGPUNativeCmdBufferHdl& handle, KXGPULayout layout)
{
    return transitionLayout(KXVKCommands(handle), VkImageLayout(KXGPULayoutToVkImageLayout(layout)), handle.queueRole);
}

int KXVKImage::transitionLayout(VkCommandBuffer commands, VkImageLayout layout, KXGPUQueueRole role)
{
    if (layout == imageLayout())
        return kKXNoError;
    // Every level: the image's one recorded layout is that of all of them.
    KX_TRY(KXVKDevice::transitionImageLayout(commands, nativeImage(), nativeFormat(), imageLayout(), layout, role, 0,
                                             VK_REMAINING_MIP_LEVELS));
    // Noted only after the barrier has succeeded: on failure the info still names the old layout.
    setImageLayout(layout);
    return kKXNoError;
}

int KXVKImage::clearColor(VkCommandBuffer commands, const _KXVec4F& color)
{
    KX_TRY(transitionLayout(commands, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    const VkClearColorValue value {.float32 = {color.x, color.y, color.z, color.w}};
    const VkImageSubresourceRange firstLevel {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(commands, nativeImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &firstLevel);
    return kKXNoError;
}

int KXVKImage::releaseQueueOwnership(const KXGPUNativeCmdBufferHdl& handle, KXGPUQueueRole targetRole)
{
    return transferOwnership(handle, handle.queueRole, targetRole);
}

int KXVKImage::acquireQueueOwnership(const KXGPUNativeCmdBufferHdl& handle, KXGPUQueueRole sourceRole)
{
    return transferOwnership(handle, sourceRole, handle.queueRole);
}

// Moving an image between queue families takes two matching barriers: a release on the old queue,
// and an acquire on the new one that must run after it. The handle's role tells which half this
// is. A graphics handle releasing to Compute gives from = Graphics, to = Compute and `releases`
// true; the compute handle acquiring from Graphics gives the same pair with `releases` false.
// Ordering the two submissions is up to the caller.
int KXVKImage::transferOwnership(const KXGPUNativeCmdBufferHdl& handle, KXGPUQueueRole from, KXGPUQueueRole to)
{
    const VkCommandBuffer commands = KXVKCommands(handle);
    KX_REQUIRE(commands && nativeImage() && mVkDevice, kKXErrBadData);
    // An undefined layout has no contents to hand over, and equal roles name the same queue
    // family, so neither case needs a barrier.
    if (imageLayout() == VK_IMAGE_LAYOUT_UNDEFINED || from == to)
        return kKXNoError;

    const bool releases = handle.queueRole == from;
    const VkAccessFlags access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // Each half fills in its own side's access alone, as the other side's mask has no effect in a
    // transfer. Old and new layout are equal, so the recorded layout stays true without
    // `setImageLayout`.
    const VkImageMemoryBarrier barrier {
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .srcAccessMask = releases ? access : 0,
        .dstAccessMask = releases ? 0 : access,
        .oldLayout = imageLayout(),
        .newLayout = imageLayout(),
        .srcQueueFamilyIndex = mVkDevice->nativeQueueFamilyIndex(from),
        .dstQueueFamilyIndex = mVkDevice->nativeQueueFamilyIndex(to),
        .image = nativeImage(),
        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, imageInfo()->mipmapsGenerated() ? mipLevels() : 1, 0, 1},
    };
    const VkPipelineStageFlags handleStage = handle.queueRole == KXGPUQueueRole::Compute
                                               ? VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT
                                               : VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;
    // A release has nothing later on its own queue to hold back, and an acquire nothing earlier to
    // wait for, hence the bottom and the top of the pipe.
    vkCmdPipelineBarrier(commands, releases ? handleStage : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         releases ? VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT : handleStage, 0, 0, nullptr, 0, nullptr, 1,
                         &barrier);
    return kKXNoError;
}

int KXVKImage::generateMipmaps(KXGPUContext* context)
{
    KX_REQUIRE(context, kKXErrBadData);
    if (mipLevels() < 2)
        return kKXNoError;
    return context->runSingleCommand("KXVKImage generateMipmaps",
                                     [this](KXGPUCmdBuffer& cmdBuffer) { return generateMipmaps(cmdBuffer); });
}

// Builds each level from the one before it. The first level becomes a blit source; each further
// level is made a target, filled, then made the source for the next. With 8x4 and 4 levels the
// loop blits 8x4 to 4x2, 4x2 to 2x1, and 2x1 to 1x1.
int KXVKImage::generateMipmaps(KXGPUCmdBuffer& cmdBuffer)
{
    if (mipLevels() < 2)
        return kKXNoError;

    constexpr VkImageLayout kSource = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    constexpr VkImageLayout kTarget = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    const VkCommandBuffer commands = KXVKCommands(cmdBuffer.nativeCmdBuffer());

    // The stage that reads the image on this queue. A queue with compute alone has no fragment
    // stage, and a barrier that names one there is invalid.
    const VkPipelineStageFlags shaderStage = cmdBuffer.queueRole() == KXGPUQueueRole::Compute
                                               ? VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT
                                               : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    const auto barrier = [&](VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkImageLayout from, VkImageLayout to,
                             VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages, uint32_t firstLevel,
                             uint32_t levelCount) {
        return KXVKDevice::createImageBarrier(commands, nativeImage(), srcAccess, dstAccess, from, to, srcStages,
                                              dstStages, {VK_IMAGE_ASPECT_COLOR_BIT, firstLevel, levelCount, 0, 1});
    };
    const bool generated = imageInfo()->mipmapsGenerated();
    // After drawing, the blit has to wait for the attachment writes; otherwise it waits for the
    // shader stage.
    const bool wasDrawn = imageLayout() == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    KX_TRY(barrier(wasDrawn ? VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT : VK_ACCESS_SHADER_READ_BIT,
                   VK_ACCESS_TRANSFER_READ_BIT, imageLayout(), kSource,
                   wasDrawn ? VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT : shaderStage,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1));
    const VkFilter filter = mipFilter();
    for (uint32_t level = 1; level < mipLevels(); ++level) {
        KX_TRY(barrier(generated ? VK_ACCESS_SHADER_READ_BIT : 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                       generated ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED, kTarget,
                       generated ? shaderStage : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       level, 1));
        const VkImageBlit blit {
            .srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, 1},
            .srcOffsets = {{}, farCorner(levelExtent(nativeExtent(), level - 1))},
            .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1},
            .dstOffsets = {{}, farCorner(levelExtent(nativeExtent(), level))},
        };
        vkCmdBlitImage(commands, nativeImage(), kSource, nativeImage(), kTarget, 1, &blit, filter);
        // Makes the blit's writes visible to the next pass, which reads this level. The last level
        // takes this step too, though no blit reads it, so that the final barrier finds all levels
        // in one layout and can move them together.
        KX_TRY(barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, kTarget, kSource,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, level, 1));
    }
    KX_TRY(barrier(VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, kSource,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, shaderStage, 0,
                   VK_REMAINING_MIP_LEVELS));
    setImageLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    imageInfo()->setMipmapsGenerated();
    return kKXNoError;
}

/// Linear, except for the formats that can't be interpolated, such as integers.
VkFilter KXVKImage::mipFilter() const
{
    VkFormatProperties properties {};
    vkGetPhysicalDeviceFormatProperties(mVkDevice->physicalDevice(), nativeFormat(), &properties);
    const bool interpolates = properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    return interpolates ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

std::shared_ptr<KXGPUImage> KXVKImage::clone(KXGPUContext* context)
{
    if (!dynamic_cast<KXVKContext*>(context) || !imageInfo())
        return nullptr;

    // The copy gets the source's format, size, mip and storage settings, so that `recordCopyInto`
    // can take the extent and level count from the source alone.
    KXGPUImageInfoParams params;
    params.setFormat(storageFormat());
    params.setSize(extent());
    params.setMipmap(mipmap());
    params.setStorageBinding(isStorageImage());
    auto copy = std::make_shared<KXVKImage>(mVkDevice);
    if (KX_LOGGED(copy->initialize(storageFormat(), params)) != kKXNoError)
        return nullptr;

    const auto record = [&](KXGPUCmdBuffer& cmdBuffer) { return recordCopyInto(cmdBuffer, *copy); };
    return KX_LOGGED(context->runSingleCommand("KXVKImage clone", record)) == kKXNoError ? copy : nullptr;
}

int KXVKImage::recordCopyInto(KXGPUCmdBuffer& cmdBuffer, KXVKImage& copy)
{
    const VkCommandBuffer commands = KXVKCommands(cmdBuffer.nativeCmdBuffer());
    KX_TRY(transitionLayout(commands, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
    KX_TRY(copy.transitionLayout(commands, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    KX_TRY(KXVKDevice::copyImageLevels(commands, nativeImage(), copy.nativeImage(), nativeExtent(), mipLevels()));
    KX_TRY(transitionLayout(commands, VK_IMAGE_LAYOUT_GENERAL));
    KX_TRY(copy.transitionLayout(commands, VK_IMAGE_LAYOUT_GENERAL));
    return kKXNoError;
}

VkExtent3D KXVKImage::levelExtent(VkExtent3D firstLevel, uint32_t level)
{
    // The short side of a long image runs out first, hence the floor of 1: for 256x4x1 at level 3,
    // 256 >> 3 is 32, while 4 >> 3 is 0 and becomes 1, as does the depth. `level` must be below
    // 32, the width of the shifted value.
    const auto side = [level](uint32_t length) { return std::max(length >> level, 1u); };
    return {side(firstLevel.width), side(firstLevel.height), side(firstLevel.depth)};
}

VkImageType KXVKImage::imageTypeWithDataSize(const _KXVec3& size)
{
    // The cast holds because the 1D, 2D and 3D view types have the same values, 0 to 2, as the
    // image types. Cube and array view types have no counterpart.
    return VkImageType(KXVKDevice::imageViewType(size));
}

VkImageViewType KXVKImage::imageViewTypeFromImageType(VkImageType type)
{
    return type == VK_IMAGE_TYPE_3D ? VK_IMAGE_VIEW_TYPE_3D : VK_IMAGE_VIEW_TYPE_2D;
}

void KXVKImage::dumpInfo() const
{
    // Pads the handle to 16 hexadecimal digits: 0x2a prints as 0x000000000000002a.
    const QString handle = QStringLiteral("0x%1").arg(quintptr(nativeImage()), 16, 16, QLatin1Char('0'));
    qDebug().noquote() << QStringLiteral("Image: %1").arg(handle);
}

void KXVKImage::dumpImages()
{
    const std::lock_guard lock(gTrackingMutex);
    for (const KXVKImage* image : gTrackedImages)
        image->dumpInfo();
}

void KXVKImage::setLogPerformance(bool log)
{
    gLogPerformance = log;
}
