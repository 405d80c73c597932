#pragma once

#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"

#include <QString>

#include <memory>

class KXDXDevice;
class KXDXNativeCmdBufferMgr;
class KXDXPassCache;

/// Makes the Direct3D 12 objects that recording needs, and owns the command lists and the passes of its threads.
/// One thread at a time uses it; it takes no lock of its own.
class KXDXContext final : public KXGPUContext {
public:
    KXDXContext();
    ~KXDXContext() override;

    /// Called once, by the device.
    int initialize(KXDXDevice* device);

    KXGPUDevice* device() const override;
    KXDXDevice* dxDevice() const { return mDevice; }
    KXGPUDeviceType engineType() const override { return KXGPUDeviceType::DirectX12; }

    /// A new texture on the context's device, not yet initialised.
    KXGPUTexture* makeTexture();
    KXGPUTexture* newTexture() override { return makeTexture(); }

    /// Wraps the texture's resource for the RHI; to be called within one of its frames. This platform's RHI has no
    /// Direct3D 12 back end, so the wrapping fails there.
    int createRhiTexture(QRhi* rhi, KXGPUTexture* texture, QRhiTexture*& rhiTexture);
    int makeRhiTexture(QRhi* rhi, KXGPUTexture* texture, QRhiTexture*& rhiTexture) override
    {
        return createRhiTexture(rhi, texture, rhiTexture);
    }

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
    /// A free pass for the pass key, the address of the pipeline that the pass runs, or a new one.
    int checkoutRenderPass(uint64_t key, std::shared_ptr<KXGPURenderPass>& pass);
    int checkoutRenderPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPURenderPass>& pass) override
    {
        return checkoutRenderPass(passKey(pipeline), pass);
    }
    int checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass) override;
    int createComputePass(std::shared_ptr<KXGPUComputePass>& pass) override;
    int checkoutComputePass(uint64_t key, std::shared_ptr<KXGPUComputePass>& pass);
    int checkoutComputePass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUComputePass>& pass) override
    {
        return checkoutComputePass(passKey(pipeline), pass);
    }
    /// The pass key of a pipeline: its address, as a 64-bit value.
    static uint64_t passKey(const KXGPUPipeline* pipeline) { return uint64_t(reinterpret_cast<uintptr_t>(pipeline)); }
    int checkinComputePass(const std::shared_ptr<KXGPUComputePass>& pass) override;

    int createRenderJob(std::shared_ptr<KXGPUJob>& job) override;
    int createComputeJob(std::shared_ptr<KXGPUJob>& job) override;

    /// Records on the graphics queue, submits behind the images that the command buffer waits for, and waits for the
    /// GPU. Writes the times of its stages when the render queue is logged.
    int runSingleCommand(const char* label, const Recorder& recorder) override;

    /// Made on first use; null when that fails.
    KXGPUSemaphore* timelineSemaphore() override;

    /// Always null: this back end presents through no semaphores of its own.
    KXGPUSemaphore* nextBinarySemaphore() override { return nullptr; }

    bool captureEnabled() const override;

    /// Clears the raw-files folder's capture file and keeps its path, where a capture tool may write.
    int beginCapture() override;
    int endCapture() override;
    const QString& capturePath() const { return mCapturePath; }

    KXDXPassCache* passCache() const { return mPassCache.get(); }

private:
    int createJob(KXGPUJobType type, std::shared_ptr<KXGPUJob>& job);
    int submitSingleCommand(const KXGPUCmdBuffer& cmdBuffer, const char*& stage, uint64_t value);

    KXDXDevice* mDevice = nullptr;
    std::unique_ptr<KXDXNativeCmdBufferMgr> mNativeCmdBufferMgr;
    std::unique_ptr<KXDXPassCache> mPassCache;
    std::shared_ptr<KXGPUSemaphore> mTimelineSemaphore;
    QString mCapturePath;
};

/// A job of the Direct3D 12 back end, which needs nothing beyond the shared class.
class KXDXJob final : public KXGPUJob {
public:
    using KXGPUJob::KXGPUJob;
};
