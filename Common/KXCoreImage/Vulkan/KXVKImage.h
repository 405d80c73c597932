#pragma once

#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/Vulkan/KXVKImageInfo.h"

#include <memory>

class KXVKDevice;

/// A Vulkan image with its views.
///
/// All its mip levels are in one layout, which its info records when a transition is recorded, not when it runs. So
/// command buffers that change an image's layout are submitted in the order of their recording. It has no lock; any
/// number of threads may sample it or read it back while nothing writes it.
class KXVKImage final : public KXGPUImage {
public:
    explicit KXVKImage(KXGPUDevice* device);
    ~KXVKImage() override;

    int initialize(KXGPUFormat format, const KXGPUImageInfoParams& params) override;

    int transitionLayout(const KXGPUNativeCmdBufferHdl& handle, KXGPULayout layout) override;
    int transitionLayout(VkCommandBuffer commands, VkImageLayout layout,
                         KXGPUQueueRole role = KXGPUQueueRole::Graphics);
    int releaseQueueOwnership(const KXGPUNativeCmdBufferHdl& handle, KXGPUQueueRole targetRole) override;
    int acquireQueueOwnership(const KXGPUNativeCmdBufferHdl& handle, KXGPUQueueRole sourceRole) override;

    /// A copy of every level, or null on failure. Both images end in the general layout.
    std::shared_ptr<KXGPUImage> clone(KXGPUContext* context) override;

    int generateMipmaps(KXGPUContext* context) override;
    int generateMipmaps(KXGPUCmdBuffer& cmdBuffer) override;

    /// Fills the first level, and leaves the image in the transfer destination layout.
    int clearColor(VkCommandBuffer commands, const _KXVec4F& color);

    /// Null before `initialize`.
    KXVKImageInfo* imageInfo() const { return static_cast<KXVKImageInfo*>(info()); }
    VkImage nativeImage() const { return imageInfo() ? imageInfo()->image() : VK_NULL_HANDLE; }
    VkFormat nativeFormat() const;
    VkExtent3D nativeExtent() const;

    /// All levels, for sampling.
    VkImageView view() const { return mView; }
    /// The first level alone, for drawing and for storage access.
    VkImageView viewLevelZero() const { return mViewLevelZero ? mViewLevelZero : mView; }

    VkImageLayout imageLayout() const;
    /// Notes a layout that something else has put the image in.
    void setImageLayout(VkImageLayout layout);

    /// The extent of a mip level, no side of which is less than 1.
    static VkExtent3D levelExtent(VkExtent3D firstLevel, uint32_t level);
    static VkImageType imageTypeWithDataSize(const _KXVec3& size);
    static VkImageViewType imageViewTypeFromImageType(VkImageType type);

    /// Writes the native handle to Qt's debug output.
    void dumpInfo() const;
    /// Does so for every tracked image. Tracking is for debugging sessions, and off.
    static void dumpImages();
    static void setLogPerformance(bool log);

protected:
    int makeView() override;

private:
    int createView(uint32_t levelCount, VkImageView& view);
    int transferOwnership(const KXGPUNativeCmdBufferHdl& handle, KXGPUQueueRole from, KXGPUQueueRole to);
    int recordCopyInto(KXGPUCmdBuffer& cmdBuffer, KXVKImage& copy);
    VkFilter mipFilter() const;

    KXVKDevice* mVkDevice;
    VkImageView mView = VK_NULL_HANDLE;
    VkImageView mViewLevelZero = VK_NULL_HANDLE; ///< Null where the image has one level.
};
