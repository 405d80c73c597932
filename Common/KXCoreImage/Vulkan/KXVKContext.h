#pragma once

#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"
#include "Platform/Core/KXSharedPtr.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class KXVKDevice;
class KXVKFenceMgr;
class KXVKNativeCmdBufferMgr;
class KXVKPassCache;

/// Makes the Vulkan objects that recording needs, and owns their pools. Several threads may share one.
class KXVKContext final : public KXGPUContext {
public:
    KXVKContext();
    ~KXVKContext() override;

    /// Called once, by the device.
    int initialize(KXVKDevice* device);

    KXGPUDevice* device() const override;
    KXVKDevice* vkDevice() const { return mDevice; }
    VkDevice nativeDevice() const;
    KXGPUDeviceType engineType() const override { return KXGPUDeviceType::Vulkan; }

    KXGPUTexture* newTexture() override;
    /// To be called within a frame of an RHI that has imported the device. The caller keeps the image until the GPU has
    /// finished the frame.
    int makeRhiTexture(QRhi* rhi, KXGPUTexture* texture, QRhiTexture*& rhiTexture) override;

    int createRender(std::unique_ptr<KXGPURender>& render) override;
    std::shared_ptr<KXGPUVertexData> createVertexData() override;
    std::shared_ptr<KXGPUBlend> createBlend() override;
    std::shared_ptr<KXGPUGeometry> createGeometry() override;
    std::shared_ptr<KXGPUExplicitShaderVariables> createShaderVariables() override;
    int samplerForDesc(const KXGPUSamplerDesc* desc, std::shared_ptr<KXGPUSampler>& sampler) override;

    int createCmdBuffer(KXGPUQueueRole role, std::shared_ptr<KXGPUCmdBuffer>& cmdBuffer) override;
    int checkoutNativeCmdBuffer(KXGPUQueueRole role, KXGPUNativeCmdBufferHdl& handle) override;
    int checkinNativeCmdBuffer(const KXGPUNativeCmdBufferHdl& handle) override;

    int createRenderPass(std::shared_ptr<KXGPURenderPass>& pass) override;
    int checkoutRenderPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPURenderPass>& pass) override;
    int checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass) override;
    int createComputePass(std::shared_ptr<KXGPUComputePass>& pass) override;
    int checkoutComputePass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUComputePass>& pass) override;
    int checkinComputePass(const std::shared_ptr<KXGPUComputePass>& pass) override;

    int createRenderJob(std::shared_ptr<KXGPUJob>& job) override;
    int createComputeJob(std::shared_ptr<KXGPUJob>& job) override;
    int runSingleCommand(const char* label, const Recorder& recorder) override;

    KXGPUSemaphore* timelineSemaphore() override { return mTimelineSemaphore.get(); }
    KXGPUSemaphore* nextBinarySemaphore() override;

    /// One set for each of the first `count` layouts.
    int allocateDescriptorSets(const std::vector<VkDescriptorSetLayout>& layouts, uint32_t count,
                               std::vector<VkDescriptorSet>& sets);
    int allocateDescriptorSet(VkDescriptorSetLayout layout, VkDescriptorSet& set);
    /// Frees sets that no pending command buffer uses, and empties the list. Null sets are skipped.
    void releaseDescriptorSets(std::vector<VkDescriptorSet>& sets);
    void releaseDescriptorSet(VkDescriptorSet& set);

    int acquireFence(VkFence& fence);
    int releaseFence(VkFence fence);

private:
    int createDescriptorPool();
    VkDescriptorPool currentDescriptorPool() const;
    int createJob(KXGPUJobType type, std::shared_ptr<KXGPUJob>& job);
    int runStages(const Recorder& recorder, const char*& stage);
    int submitSingleCommand(const KXGPUCmdBuffer& cmdBuffer, uint64_t& value);

    KXVKDevice* mDevice = nullptr;
    std::unique_ptr<KXVKNativeCmdBufferMgr> mNativeCmdBufferMgr;
    std::unique_ptr<KXVKPassCache> mPassCache;
    std::shared_ptr<KXGPUSemaphore> mTimelineSemaphore;

    std::mutex mMutex;                              ///< Guards the members below.
    std::vector<VkDescriptorPool> mDescriptorPools; ///< Allocations come from the last.
    std::map<VkDescriptorSet, VkDescriptorPool> mDescriptorSetPools;
    KXSharedPtrCpp<KXVKFenceMgr> mFenceMgr;
};
