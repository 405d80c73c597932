#pragma once

#include "Common/KXCoreImage/GPU/KXGPUComputePass.h"
#include "Common/KXCoreImage/GPU/KXGPURenderPass.h"
#include "Common/KXCoreImage/GPU/KXGPUSemaphore.h"

class KXGPUPipelineKey;
class KXGPUUploadInfo;
struct KXGPUSamplerDesc;

/// Records the GPU work of one submission, a pass at a time: begin the pass, add its inputs in the order of the
/// kernel's bindings, set its uniforms, dispatch if it computes, and end it. Misuse fails with kKXErrBadData.
///
/// The command buffer gathers what the submission must wait for, and keeps its context, passes, images and uploads
/// alive, so it must itself be kept until the GPU has finished it. One thread records it and then hands it to a job.
class KXGPUCmdBuffer {
public:
    KXGPUCmdBuffer(KXGPUContext* context, KXGPUQueueRole queueRole);

    /// Gives the passes and the native command buffer back to the context.
    virtual ~KXGPUCmdBuffer();

    KXGPUCmdBuffer(const KXGPUCmdBuffer&) = delete;
    KXGPUCmdBuffer& operator=(const KXGPUCmdBuffer&) = delete;

    /// Checks a native command buffer out and starts recording.
    int initialize();

    /// Does nothing when recording has ended already.
    int endRecording();

    int beginGraphicsRenderPass(const KXGPUGraphicsRenderPassDesc& desc);
    int endGraphicsRenderPass();

    int beginComputePass(const KXGPUComputePassDesc& desc);

    /// Each compute pass takes exactly one dispatch.
    int dispatchCompute(uint32_t x, uint32_t y, uint32_t z);
    int endComputePass();

    /// The open pass's uniforms and images; null without a pass.
    KXGPUShaderVariables* shaderVariables() const;
    KXGPUImageMgr* makeImageMgr() const;

    int addInputTexture(KXGPUTexture* texture, const KXGPUSamplerDesc* samplerDesc);

    /// Binds a texture of `addInputTexture` once more.
    void addInputTexturePlaceholder(KXGPUTexture* texture);
    bool hasInputTexture(const KXGPUTexture* texture) const;

    int addReadOnlyStorageTexture(KXGPUTexture* texture);
    int addReadOnlyStorageImage(const std::shared_ptr<KXGPUImage>& image);
    int addReadOnlyStorageImages(const std::vector<std::shared_ptr<KXGPUImage>>& images);
    int addStorageTexture(KXGPUTexture* texture);
    int addStorageImage(const std::shared_ptr<KXGPUImage>& image);
    int addStorageImages(const std::vector<std::shared_ptr<KXGPUImage>>& images);

    /// For compute passes only.
    int addReadOnlyStorageBuffer(const std::shared_ptr<KXGPUBufferInfo>& buffer);
    int addStorageBuffer(const std::shared_ptr<KXGPUBufferInfo>& buffer);

    /// Records the copy of the upload's buffer into its image, and keeps the upload with `keepUpload`.
    virtual int recordUpload(const std::shared_ptr<KXGPUUploadInfo>& upload) = 0;

    /// Makes the submission wait for the last job that used the image. The passes do this for what they bind.
    int addImageCompletionWait(const KXGPUImage* image);

    /// Adds every image that the recorded commands use to the set.
    void images(std::unordered_set<KXGPUImage*>& images) const;

    KXGPUContext* context() const { return mContext; }
    KXGPUQueueRole queueRole() const { return mQueueRole; }
    const KXGPUNativeCmdBufferHdl& nativeCmdBuffer() const { return mNativeCmdBuffer; }
    const KXGPUSemaphoreValues& imageWaitSemaphores() const { return mImageWaitSemaphores; }

    /// The target of the last render pass that was ended.
    const std::shared_ptr<KXGPUImage>& lastFrameBufferImage() const { return mLastFrameBufferImage; }

protected:
    virtual int endRecordingNative(const KXGPUNativeCmdBufferHdl& cmdBuffer) = 0;

    /// Keeps a recorded upload, and so its image, alive until this command buffer is released.
    int keepUpload(const std::shared_ptr<KXGPUUploadInfo>& upload);
    int makePipeline(const KXGPUGraphicsRenderPassDesc& desc, const KXGPUImage& target, KXGPUPipeline*& pipeline);
    int makeComputePipeline(const KXGPUComputePassDesc& desc, KXGPUPipeline*& pipeline);
    /// Names the compute pipeline that the desc asks for; a desc without code or name is kKXErrBadData.
    static int makeComputePipelineKey(const KXGPUComputePassDesc& desc, KXGPUPipelineKey& key);
    /// Gives a pass back to the context's pools; no pass is nothing to give back.
    int checkinPass(const std::shared_ptr<KXGPUPass>& pass);

private:
    int endCurrentPass();
    KXGPUComputePass* currentComputePass() const;

    KXGPUContext* mContext;
    /// Keeps the context, whose pools the native buffer came from, until this buffer is done; it comes before all that
    /// must be released before the context.
    std::shared_ptr<KXGPUContext> mContextReference;
    KXGPUQueueRole mQueueRole;
    bool mRecording = false;
    KXGPUNativeCmdBufferHdl mNativeCmdBuffer;

    KXGPUSemaphoreValues mImageWaitSemaphores;
    std::vector<KXGPUCompletion> mAwaitedCompletions; ///< Keeps those semaphores alive.

    std::shared_ptr<KXGPUPass> mCurrentPass;
    std::vector<std::shared_ptr<KXGPUPass>> mPasses;
    std::shared_ptr<KXGPUImage> mLastFrameBufferImage;
    std::vector<std::shared_ptr<KXGPUUploadInfo>> mUploads;
};
