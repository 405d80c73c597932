#pragma once

#include "Common/KXCoreImage/GPU/KXGPUPipelineKey.h"
#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Core/KXGeometry.h"

#include <functional>
#include <memory>

class KXGPUBlend;
class KXGPUCmdBuffer;
class KXGPUComputePass;
class KXGPUDevice;
class KXGPUExplicitShaderVariables;
class KXGPUGeometry;
class KXGPUJob;
class KXGPURender;
class KXGPURenderPass;
class KXGPUSampler;
class KXGPUTexture;
class KXGPUTextureCreateParams;
class KXGPUTextureDesc;
class KXGPUVertexData;
class QRhi;
class QRhiTexture;
struct KXGPUSamplerDesc;

/// What a thread works with a device through: it makes textures, command buffers and all that they need, and submits
/// them. Several threads may share one.
///
/// A device makes its contexts as shared pointers. Command buffers hold one, so a context that is dropped while its
/// work is pending lives until that is done, and may then be destroyed on a queue's thread.
class KXGPUContext : public std::enable_shared_from_this<KXGPUContext> {
public:
    using Recorder = std::function<int(KXGPUCmdBuffer&)>;

    virtual ~KXGPUContext() = default;

    virtual KXGPUDevice* device() const = 0;
    virtual KXGPUDeviceType engineType() const;

    /// A texture of this device that isn't configured yet. The caller owns the reference.
    virtual KXGPUTexture* newTexture() = 0;

    /// A texture that is complete unless `params` defer its allocation. The caller owns the reference.
    int createTexture(const KXGPUTextureCreateParams& params, KXGPUTexture*& texture);

    /// Completes `texture` with the description's size, formats and attached data. The second argument is not read.
    int initializeTextureFromDesc(const KXGPUTextureDesc* desc, const void* unused, KXGPUTexture* texture);

    /// Completes `texture` with a rectangle of the image.
    int loadTexture(__KXImage* image, _KXRectF rect, KXGPUTexture* texture);

    /// A new CPU image over the texture's extent, which the caller owns. Waits for the GPU.
    int downloadTexture(KXGPUTexture* texture, __KXImage*& image);

    /// Writes the texture as an image file, into the default folder for dumps if `folder` is empty.
    int dumpTexture(KXGPUTexture* texture, const QString& name, const QString& folder);

    virtual int generateMipmaps(KXGPUTexture* texture);

    /// Wraps the texture's native image for Qt's RHI. The wrapper is deleted at the end of the RHI's frame.
    virtual int makeRhiTexture(QRhi* rhi, KXGPUTexture* texture, QRhiTexture*& rhiTexture) = 0;

    virtual int createRender(std::unique_ptr<KXGPURender>& render) = 0;
    virtual std::shared_ptr<KXGPUVertexData> createVertexData() = 0;
    virtual std::shared_ptr<KXGPUBlend> createBlend() = 0;
    virtual std::shared_ptr<KXGPUGeometry> createGeometry() = 0;
    virtual std::shared_ptr<KXGPUExplicitShaderVariables> createShaderVariables() = 0;

    /// The device's shared sampler for the description.
    virtual int samplerForDesc(const KXGPUSamplerDesc* desc, std::shared_ptr<KXGPUSampler>& sampler) = 0;

    /// A command buffer that is recording. It has the graphics role while the device forces compute onto that queue.
    virtual int createCmdBuffer(KXGPUQueueRole role, std::shared_ptr<KXGPUCmdBuffer>& cmdBuffer) = 0;

    /// Takes a native command buffer from the pool and begins it.
    virtual int checkoutNativeCmdBuffer(KXGPUQueueRole role, KXGPUNativeCmdBufferHdl& handle) = 0;
    virtual int checkinNativeCmdBuffer(const KXGPUNativeCmdBufferHdl& handle) = 0;

    virtual std::unique_ptr<KXGPUPipeline> createPipelineInstance();

    /// The device's pipeline for the key, which `maker` builds if there is none yet.
    virtual int checkoutPipeline(const KXGPUPipelineKey& key, const KXGPUPipelineMaker& maker,
                                 KXGPUPipeline*& pipeline);

    virtual int createRenderPass(std::shared_ptr<KXGPURenderPass>& pass) = 0;
    virtual int checkoutRenderPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPURenderPass>& pass) = 0;
    virtual int checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass) = 0;

    virtual int createComputePass(std::shared_ptr<KXGPUComputePass>& pass);
    virtual int checkoutComputePass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUComputePass>& pass);
    virtual int checkinComputePass(const std::shared_ptr<KXGPUComputePass>& pass);

    virtual int createRenderJob(std::shared_ptr<KXGPUJob>& job) = 0;
    virtual int createComputeJob(std::shared_ptr<KXGPUJob>& job) = 0;

    /// Submit the job and return without waiting for it.
    virtual int submitRenderJob(const std::shared_ptr<KXGPUJob>& job);
    virtual int submitComputeJob(const std::shared_ptr<KXGPUJob>& job);

    /// Lets `recorder` fill a graphics command buffer, submits it behind the images that it waits for, and returns when
    /// the GPU has finished it. The label names it in the log.
    virtual int runSingleCommand(const char* label, const Recorder& recorder) = 0;

    virtual int createTimelineSemaphore(std::shared_ptr<KXGPUSemaphore>& semaphore);

    /// The context's own timeline, which single commands and signalled renders raise.
    virtual KXGPUSemaphore* timelineSemaphore() = 0;

    /// The device's next semaphore for presenting; null where the back end has none.
    virtual KXGPUSemaphore* nextBinarySemaphore() = 0;

    /// Frame capture for a graphics debugger, where the back end has it.
    virtual bool captureEnabled() const { return false; }
    virtual int beginCapture();
    virtual int endCapture();

protected:
    /// The label, or "<unnamed>", with a complaint in the log, when it is null or empty.
    const char* runSingleCommandLabel(const char* label) const;

    /// Logs the stage at which `runSingleCommand` failed.
    void logRunSingleCommand(const char* label, const char* stage, int status) const;
};

bool KXGPUContextIsVulkan(const KXGPUContext* context);
bool KXGPUContextIsDirectX(const KXGPUContext* context);
