/*
 * Records passes into one native command buffer and collects what their submission depends on. A
 * begin call checks out a pipeline and a pass and makes the pass current; the add calls bind
 * resources to it, and images also add semaphore waits. Ending the pass records its commands and
 * moves it to mPasses, which holds it until the destructor checks it in with the context. Only one
 * pass can be open at a time, and initialize must succeed before anything is recorded, because it
 * supplies the native buffer.
 */
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"

#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUUploadInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXErrors.h"

// The context must not be null and should already be owned by a shared_ptr: otherwise lock() gives
// an empty reference, and nothing here would keep the context alive.
KXGPUCmdBuffer::KXGPUCmdBuffer(KXGPUContext* context, KXGPUQueueRole queueRole)
    : mContext(context)
    , mContextReference(context->weak_from_this().lock())
    , mQueueRole(queueRole)
{
}

KXGPUCmdBuffer::~KXGPUCmdBuffer()
{
    // Finished passes go back first, then one that was begun but never ended. Ending a pass
    // empties mCurrentPass, so no pass is given back twice. A destructor can't return a status, so
    // failures are only logged.
    for (const auto& pass : mPasses)
        KX_LOGGED(checkinPass(pass));
    if (mCurrentPass)
        KX_LOGGED(checkinPass(mCurrentPass));
    // The handle is empty if initialize was not called or got no native buffer.
    if (mNativeCmdBuffer.cmdBuffer)
        KX_LOGGED(mContext->checkinNativeCmdBuffer(mNativeCmdBuffer));
}

int KXGPUCmdBuffer::checkinPass(const std::shared_ptr<KXGPUPass>& pass)
{
    if (!pass)
        return kKXNoError;
    // The context pools the two kinds separately, so the dynamic type picks the pool; a pass of
    // neither kind is an error.
    if (const auto renderPass = std::dynamic_pointer_cast<KXGPURenderPass>(pass))
        return mContext->checkinRenderPass(renderPass);
    if (const auto computePass = std::dynamic_pointer_cast<KXGPUComputePass>(pass))
        return mContext->checkinComputePass(computePass);
    return kKXErrBadData;
}

int KXGPUCmdBuffer::initialize()
{
    KX_TRY(mContext->checkoutNativeCmdBuffer(mQueueRole, mNativeCmdBuffer));
    mRecording = true;
    return kKXNoError;
}

int KXGPUCmdBuffer::endRecording()
{
    // If the native call fails, mRecording stays true and a later call tries again.
    if (mRecording)
        KX_TRY(endRecordingNative(mNativeCmdBuffer));
    mRecording = false;
    return kKXNoError;
}

int KXGPUCmdBuffer::beginGraphicsRenderPass(const KXGPUGraphicsRenderPassDesc& desc)
{
    KX_REQUIRE(!mCurrentPass, kKXErrBadData);
    // A description without a target, vertices or a blend has nothing to draw into or with.
    KX_REQUIRE(desc.targetTexture && desc.vertexData && desc.blend, kKXErrBadData);

    // The target image comes before the pipeline, because its storage format is part of the
    // pipeline's key.
    std::shared_ptr<KXGPUImage> target;
    KX_TRY(desc.targetTexture->acquireGPUImage(mContext, target));

    KXGPUPipeline* pipeline = nullptr;
    KX_TRY(makePipeline(desc, *target, pipeline));

    std::shared_ptr<KXGPURenderPass> pass;
    KX_TRY(mContext->checkoutRenderPass(pipeline, pass));
    pass->setViewport(desc.viewport);
    pass->setBlend(desc.blend);
    pass->setVertexData(desc.vertexData);
    pass->setTargetImage(target);
    // An earlier job may still be using the target, so the submission waits for it as it does for
    // inputs.
    KX_TRY(addImageCompletionWait(target.get()));
    // The pass becomes current only after every step has worked, so a failed begin leaves no open
    // pass.
    mCurrentPass = std::move(pass);
    return kKXNoError;
}

int KXGPUCmdBuffer::makePipeline(const KXGPUGraphicsRenderPassDesc& desc, const KXGPUImage& target,
                                 KXGPUPipeline*& pipeline)
{
    // Name, shaders, target format and blend identify the pipeline. The viewport is not in the
    // key; the pass is given its own from the description.
    KXGPUPipelineKey key;
    key.setName(QString::fromStdString(desc.name));
    key.setCode(desc.vertexCode, desc.fragmentCode, nullptr);
    key.setFormat(target.storageFormat());
    key.setOtherParams(desc.blend->key());
    key.makeKeyStr();

    // Builds the pipeline when the cache has none for the key. It captures the description and the
    // key by reference, so it may run only during the checkoutPipeline call below.
    const auto maker = [&](const KXGPUPipelineKey&, std::unique_ptr<KXGPUPipeline>& made) -> int {
        made = mContext->createPipelineInstance();
        KX_REQUIRE(made, kKXErrMemory);
        made->setViewPortR(desc.viewport);
        made->setFrameBufferFormat(key.format());
        made->setCode(desc.vertexCode, desc.fragmentCode);
        KX_TRY(made->loadVertexDataDesc(desc.vertexData.get()));
        made->setBlend(desc.blend);
        made->setKey(key);
        return KX_LOGGED(made->makeGraphicsPipeline());
    };
    return mContext->checkoutPipeline(key, maker, pipeline);
}

int KXGPUCmdBuffer::endGraphicsRenderPass()
{
    // A compute pass or no pass gives null here and is refused. The raw pointer outlives
    // endCurrentPass, because mPasses then holds the pass.
    const auto* pass = dynamic_cast<KXGPURenderPass*>(mCurrentPass.get());
    KX_REQUIRE(pass, kKXErrBadData);
    KX_TRY(endCurrentPass());
    mLastFrameBufferImage = pass->targetImage();
    return kKXNoError;
}

int KXGPUCmdBuffer::beginComputePass(const KXGPUComputePassDesc& desc)
{
    KX_REQUIRE(!mCurrentPass, kKXErrBadData);

    KXGPUPipeline* pipeline = nullptr;
    KX_TRY(makeComputePipeline(desc, pipeline));

    std::shared_ptr<KXGPUComputePass> pass;
    KX_TRY(mContext->checkoutComputePass(pipeline, pass));
    mCurrentPass = std::move(pass);
    return kKXNoError;
}

int KXGPUCmdBuffer::makeComputePipelineKey(const KXGPUComputePassDesc& desc, KXGPUPipelineKey& key)
{
    KX_REQUIRE(desc.computeShader() && !desc.name().empty(), kKXErrBadData);

    // Starts from an empty key, so nothing that the caller's key held before can end up in the key
    // string.
    key = {};
    key.setName(QString::fromStdString(desc.name()));
    key.setCode(nullptr, nullptr, desc.computeShader());
    key.setOtherParams(desc.otherParams());
    key.makeKeyStr();
    return kKXNoError;
}

int KXGPUCmdBuffer::makeComputePipeline(const KXGPUComputePassDesc& desc, KXGPUPipeline*& pipeline)
{
    KXGPUPipelineKey key;
    KX_TRY(makeComputePipelineKey(desc, key));

    const auto maker = [&](const KXGPUPipelineKey&, std::unique_ptr<KXGPUPipeline>& made) -> int {
        made = mContext->createPipelineInstance();
        KX_REQUIRE(made, kKXErrMemory);
        made->setComputeCode(desc.computeShader());
        made->setKey(key);
        return KX_LOGGED(made->makeComputePipeline());
    };
    return mContext->checkoutPipeline(key, maker, pipeline);
}

int KXGPUCmdBuffer::dispatchCompute(uint32_t x, uint32_t y, uint32_t z)
{
    KXGPUComputePass* pass = currentComputePass();
    // The counts are only noted in the pass; the native dispatch is recorded when the pass ends. A
    // second dispatch would overwrite the first, so it is refused.
    KX_REQUIRE(pass && !pass->isDispatched(), kKXErrBadData);
    pass->dispatch(x, y, z);
    return kKXNoError;
}

int KXGPUCmdBuffer::endComputePass()
{
    const KXGPUComputePass* pass = currentComputePass();
    // A pass without a dispatch can't be ended; it stays open until one is made or the command
    // buffer is destroyed.
    KX_REQUIRE(pass && pass->isDispatched(), kKXErrBadData);
    return KX_LOGGED(endCurrentPass());
}

int KXGPUCmdBuffer::endCurrentPass()
{
    // Callers have checked that a pass is open. If recording fails, the pass stays current:
    // another begin is refused, and the destructor still checks it in.
    KX_TRY(mCurrentPass->recordCommands(this));
    mPasses.push_back(std::exchange(mCurrentPass, nullptr));
    return kKXNoError;
}

KXGPUComputePass* KXGPUCmdBuffer::currentComputePass() const
{
    return dynamic_cast<KXGPUComputePass*>(mCurrentPass.get());
}

KXGPUShaderVariables* KXGPUCmdBuffer::shaderVariables() const
{
    return mCurrentPass ? mCurrentPass->shaderVariables() : nullptr;
}

KXGPUImageMgr* KXGPUCmdBuffer::makeImageMgr() const
{
    return mCurrentPass ? mCurrentPass->imageMgr() : nullptr;
}

int KXGPUCmdBuffer::addInputTexture(KXGPUTexture* texture, const KXGPUSamplerDesc* samplerDesc)
{
    KXGPUImageMgr* imageMgr = makeImageMgr();
    std::shared_ptr<KXGPUImage> image;
    if (texture)
        KX_TRY(texture->acquireGPUImage(mContext, image));
    // A null texture has left `image` empty, so it fails here together with a missing pass or
    // sampler description.
    KX_REQUIRE(imageMgr && samplerDesc && image, kKXErrBadData);

    std::shared_ptr<KXGPUSampler> sampler;
    KX_TRY(addImageCompletionWait(image.get()));
    // The layout change goes into the native buffer now, while the pass's own commands follow when
    // it ends, so the image is readable by the time the shader samples it.
    KX_TRY(image->transitionLayout(mNativeCmdBuffer, KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    KX_TRY(mContext->samplerForDesc(samplerDesc, sampler));
    return KX_LOGGED(imageMgr->addImage(image, sampler.get()));
}

void KXGPUCmdBuffer::addInputTexturePlaceholder(KXGPUTexture* texture)
{
    std::shared_ptr<KXGPUImage> image;
    // No wait or layout change is added, since addInputTexture has done both for this texture.
    // Without a pass or an image, the call does nothing and reports nothing.
    if (mCurrentPass && texture && texture->acquireGPUImage(mContext, image) == kKXNoError)
        makeImageMgr()->addPlaceHolder(image);
}

bool KXGPUCmdBuffer::hasInputTexture(const KXGPUTexture* texture) const
{
    return mCurrentPass && texture && makeImageMgr()->hasImage(texture->gpuImage());
}

int KXGPUCmdBuffer::addReadOnlyStorageTexture(KXGPUTexture* texture)
{
    KX_REQUIRE(texture, kKXErrBadData);
    std::shared_ptr<KXGPUImage> image;
    KX_TRY(texture->acquireGPUImage(mContext, image));
    return KX_LOGGED(addReadOnlyStorageImage(image));
}

int KXGPUCmdBuffer::addReadOnlyStorageImage(const std::shared_ptr<KXGPUImage>& image)
{
    KX_REQUIRE(mCurrentPass, kKXErrBadData);
    KX_TRY(addImageCompletionWait(image.get()));
    return KX_LOGGED(makeImageMgr()->addReadOnlyStorageImage(image));
}

int KXGPUCmdBuffer::addReadOnlyStorageImages(const std::vector<std::shared_ptr<KXGPUImage>>& images)
{
    KX_REQUIRE(mCurrentPass, kKXErrBadData);
    // Binds in list order and stops at the first failure; the images before it stay bound. With
    // three images of which the second fails, the first is bound and the third is never tried.
    for (const auto& image : images)
        KX_TRY(addReadOnlyStorageImage(image));
    return kKXNoError;
}

int KXGPUCmdBuffer::addStorageTexture(KXGPUTexture* texture)
{
    KX_REQUIRE(texture, kKXErrBadData);
    std::shared_ptr<KXGPUImage> image;
    KX_TRY(texture->acquireGPUImage(mContext, image));
    return KX_LOGGED(addStorageImage(image));
}

int KXGPUCmdBuffer::addStorageImage(const std::shared_ptr<KXGPUImage>& image)
{
    KX_REQUIRE(mCurrentPass, kKXErrBadData);
    KX_TRY(addImageCompletionWait(image.get()));
    return KX_LOGGED(makeImageMgr()->addStorageImage(image));
}

int KXGPUCmdBuffer::addStorageImages(const std::vector<std::shared_ptr<KXGPUImage>>& images)
{
    KX_REQUIRE(mCurrentPass, kKXErrBadData);
    for (const auto& image : images)
        KX_TRY(addStorageImage(image));
    return kKXNoError;
}

int KXGPUCmdBuffer::addReadOnlyStorageBuffer(const std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    // An open render pass is refused as well, because currentComputePass gives null for it. Unlike
    // an image, a buffer adds no semaphore wait.
    KX_REQUIRE(currentComputePass(), kKXErrBadData);
    return KX_LOGGED(mCurrentPass->addReadOnlyStorageBuffer(buffer));
}

int KXGPUCmdBuffer::addStorageBuffer(const std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    KX_REQUIRE(currentComputePass(), kKXErrBadData);
    return KX_LOGGED(mCurrentPass->addStorageBuffer(buffer));
}

int KXGPUCmdBuffer::addImageCompletionWait(const KXGPUImage* image)
{
    KX_REQUIRE(image && image->info(), kKXErrBadData);

    KXGPUCompletion completion = image->info()->completion();
    // An image whose completion has no semaphore needs no wait, and that counts as success.
    if (completion.semaphore()) {
        KXGPUMergeWait(mImageWaitSemaphores, completion.semaphore(), completion.value());
        mAwaitedCompletions.push_back(std::move(completion));
    }
    return kKXNoError;
}

int KXGPUCmdBuffer::keepUpload(const std::shared_ptr<KXGPUUploadInfo>& upload)
{
    // The check matters later: images() dereferences each kept upload without testing it.
    KX_REQUIRE(upload, kKXErrBadData);
    mUploads.push_back(upload);
    return kKXNoError;
}

void KXGPUCmdBuffer::images(std::unordered_set<KXGPUImage*>& images) const
{
    // The open pass is not visited, so its images appear only once it has ended; a render target
    // is also covered by mLastFrameBufferImage below. The set is added to, not cleared, and an
    // image used twice appears once.
    for (const auto& pass : mPasses)
        pass->images(images);
    for (const auto& upload : mUploads) {
        if (upload->image())
            images.insert(upload->image().get());
    }
    if (mLastFrameBufferImage)
        images.insert(mLastFrameBufferImage.get());
}
