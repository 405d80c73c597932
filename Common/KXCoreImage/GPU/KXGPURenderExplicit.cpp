/*
 * Draws a filter into a texture, either by recording a command buffer and submitting it as a job
 * or by painting on the CPU and uploading the pixels. The plain render picks the path by asking
 * the filter, while the signalled and direct variants take the GPU path whatever the filter
 * prefers. On that path recording must finish before submission, because the job needs the image
 * that the command buffer drew into. The semaphores to signal come from the back end, which can
 * read the flag that the signalled variant sets.
 */
#include "Common/KXCoreImage/GPU/KXGPURenderExplicit.h"

#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <QImage>
#include <QPainter>

int KXGPURenderExplicit::render(_KXRectF region)
{
    KX_REQUIRE(mFilter, kKXErrNoObject);
    return KX_LOGGED(mFilter->useQPainter() ? renderQPainter(region) : renderExplicit(region));
}

int KXGPURenderExplicit::renderRegion(_KXRectF region)
{
    return KX_LOGGED(render(region));
}

int KXGPURenderExplicit::renderSignalled(_KXRectF region)
{
    // Set before the draw, because submitDraw asks signalSemaphores for its list during the call
    // below. The flag stays set for later draws of this object.
    mSignalCompletion = true;
    return KX_LOGGED(renderExplicit(region));
}

int KXGPURenderExplicit::renderDirect(_KXRectF region)
{
    return KX_LOGGED(renderExplicit(region));
}

int KXGPURenderExplicit::renderExplicit(_KXRectF region)
{
    KX_REQUIRE(mFilter && mDstTexture, kKXErrNoObject);
    std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
    KX_TRY(recordDraw(region, cmdBuffer));
    return KX_LOGGED(submitDraw(cmdBuffer));
}

int KXGPURenderExplicit::recordDraw(_KXRectF region, std::shared_ptr<KXGPUCmdBuffer>& cmdBuffer)
{
    KXGPUGraphicsRenderPassDesc desc {.name = mFilter->name(),
                                      .viewport = mViewport,
                                      .targetTexture = mDstTexture,
                                      .vertexData = mContext->createVertexData(),
                                      .blend = mContext->createBlend()};
    // The filter gets the blend here, and the clear colour is read from that blend further down,
    // so the two steps can't trade places.
    KX_TRY(mFilter->bindGPU(mViewportTransform, *desc.blend));
    KX_TRY(mFilter->vertexData(region, desc.vertexData.get()));
    desc.vertexCode = mFilter->vertexListingSpirV();
    desc.fragmentCode = mFilter->fragmentListingSpirV();

    mDstTexture->setClearColor(desc.blend->clearColor());
    KX_TRY(mDstTexture->finishCreation(mContext));

    KX_TRY(mContext->createCmdBuffer(KXGPUQueueRole::Graphics, cmdBuffer));
    KX_TRY(cmdBuffer->beginGraphicsRenderPass(desc));
    // The inputs and the shader variables belong to the open pass, so both go between its begin
    // and its end.
    KX_TRY(addInputTextures(*cmdBuffer));
    KX_TRY(mFilter->updateShaderVariables(cmdBuffer->shaderVariables()));
    KX_TRY(cmdBuffer->endGraphicsRenderPass());
    return KX_LOGGED(cmdBuffer->endRecording());
}

std::vector<KXGPUTexture*> KXGPURenderExplicit::inputTextures() const
{
    // Every back end asks for the inputs as the first engine lays them out.
    return mFilter->inputTexturesForRender(KXGPUDeviceType::Vulkan);
}

int KXGPURenderExplicit::addInputTextures(KXGPUCmdBuffer& cmdBuffer)
{
    uint32_t index = 0;
    for (KXGPUTexture* texture : inputTextures()) {
        // A texture that appears twice is added once and then marked by a placeholder. For the
        // inputs A, A, B the second A takes the placeholder branch.
        if (cmdBuffer.hasInputTexture(texture)) {
            cmdBuffer.addInputTexturePlaceholder(texture);
        } else {
            // Linear filtering is the starting point, which the filter may change for its input.
            KXGPUSamplerDesc sampler {.magFilter = KXGPUSamplerDesc::Filter::Linear,
                                      .minFilter = KXGPUSamplerDesc::Filter::Linear};
            KX_TRY(mFilter->setSamplerAttributesForIndex(index, &sampler));
            KX_TRY(cmdBuffer.addInputTexture(texture, &sampler));
        }
        // Advances for placeholders too, so that the filter is asked by position in its own list:
        // in A, A, B the texture B has index 2, not 1.
        ++index;
    }
    return kKXNoError;
}

int KXGPURenderExplicit::submitDraw(const std::shared_ptr<KXGPUCmdBuffer>& cmdBuffer)
{
    std::shared_ptr<KXGPUJob> job;
    KX_TRY(mContext->createRenderJob(job));
    job->setSync(mSync);

    const KXGPUSemaphoreValues signalled = signalSemaphores();
    // The completion is set on one image, the last one the command buffer drew into, so a second
    // semaphore has no place to go. With an empty list the loop is skipped and no completion is
    // set here.
    KX_REQUIRE(signalled.size() <= 1, kKXErrBadData);
    for (const auto& [semaphore, value] : signalled)
        KX_TRY(job->setImageCompletion(cmdBuffer->lastFrameBufferImage().get(), semaphore, value));

    // The same list goes to the submission, so the value that the image's completion refers to is
    // the one this draw signals.
    KX_TRY(job->addSubmission({.cmdBuffer = cmdBuffer, .signalSemaphores = signalled}));
    return KX_LOGGED(mContext->submitRenderJob(job));
}

int KXGPURenderExplicit::renderQPainter(_KXRectF region)
{
    // A mask paints one channel; anything else paints colour with straight alpha, as the CPU path does.
    const bool colour = KXGPUFormatComponentCount(mFilter->outputPixelFormat()) > 1;
    // Sixteen bits a channel match the canvas formats below: 8 bytes a pixel for RGBA64 and 2 for
    // Grayscale16.
    const KXImagePtr pixels = KXImageMake(KXRectFToKXRectISQ(region), 16, colour ? 4 : 1);
    KX_REQUIRE(pixels, kKXErrMemory);
    if (colour)
        KX_TRY(KXImageFillColor(pixels, {0, 0, 0, 0}, 0, 4));
    {
        // The canvas wraps the memory of the pixels without a copy, so the painter writes straight
        // into them. The inner block ends the painter and the canvas before the upload reads the
        // result.
        QImage canvas(pixels->data(), pixels->width(), pixels->height(), pixels->rowBytes(),
                      colour ? QImage::Format_RGBA64 : QImage::Format_Grayscale16);
        QPainter painter(&canvas);
        // In image coordinates, as on the CPU, so that a tile draws its own part.
        const _KXRect bounds = pixels->bounds();
        mFilter->drawQPainter(painter, QRect(bounds.x, bounds.y, bounds.width, bounds.height));
    }
    return KX_LOGGED(mContext->loadTexture(pixels.get(), region, mDstTexture));
}
