/*
 * Draws a frame's images as textured quads over one filled quad. RenderInfo gathers the images and
 * the semaphores that their textures are pending on; willRender waits for the timeline ones on the
 * CPU, and render queues the binary ones on the GPU. The quads get their vertices and uniforms
 * from the engine's own filters, whose shaders the constructor loads into two shared programs. The
 * pipelines belong to one RHI, so initialize must have run for it before render can draw.
 */
#include "Common/KXCoreImage/Rhi/KXRhiBlitter.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUProjection.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/Rhi/KXRhiRender.h"
#include "Common/KXCoreImage/Rhi/KXRhiWidget.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKInstance.h"
#include "Common/KXCoreImage/Vulkan/KXVKSubmitBatch.h"
#include "Common/KXCoreImage/Vulkan/KXVKVertexData.h"
#include "Platform/Core/KXErrors.h"

namespace {

constexpr uint32_t kQuadVertexCount = 4;
/// The four positions of a quad, or its four texture coordinates.
constexpr uint32_t kQuadArrayBytes = kQuadVertexCount * sizeof(_KXPointF);
// The background quad has positions only, while an image quad has positions and texture
// coordinates. These counts set both the pipelines' vertex layouts and the bytes reserved for each
// draw, which must agree.
constexpr int kBackgroundArrayCount = 1;
constexpr int kImageArrayCount = 2;

/// Shared by all blitters, because baking is slow.
KXRhiShaderProgram gBlitProgram;
KXRhiShaderProgram gSpotColorProgram;

bool isDirect3D()
{
    return KXGPUDeviceMgr::graphicsEngine() == KXGPUDeviceType::DirectX12;
}

// Adds one quad with the vertices that the filter makes for `rect`. They can be local, since the
// update batch copies the bytes. Their size must equal the bytes per draw that the list was
// prepared with, or addDraw refuses them.
int addQuad(KXRhiRender& list, QRhiResourceUpdateBatch* updates, KXCoreFilter* filter, _KXRectF rect,
            const QMatrix4x4& projection, _KXRectF viewport)
{
    KXVKVertexData vertices;
    KX_TRY(filter->vertexData(rect, &vertices));
    return list.addDraw(updates, filter, vertices.data(), uint32_t(vertices.dataSize()), projection,
                        {viewport.x, viewport.y, viewport.width, viewport.height}, vertices.vertexInputArrayOffsets(),
                        kQuadVertexCount);
}

} // namespace

void KXRhiBlitter::RenderInfo::addItem(_KXRectF srcRect, _KXRectF dstRect, _KXRectF viewportRect, KXCoreImage* image)
{
    KXGPUTexture* texture = image ? image->rootTexture() : nullptr;
    if (!texture)
        return;

    // The two kinds of semaphore are waited for differently, so they are sorted here. A timeline
    // value of 0 needs no wait, because the counter can't be below it.
    if (const KXGPUCompletion completion = texture->completion(); completion.semaphore()) {
        if (!completion.semaphore()->isTimeline())
            mBinaryWaits.push_back(completion);
        else if (completion.value() != 0)
            mTimelineWaits.push_back(completion);
        // The completion now belongs to this frame. Left on the texture, a binary semaphore could
        // be waited for twice, though one signal satisfies only one wait.
        texture->setSemaphore(nullptr, 0);
    }
    mItems.push_back({srcRect, dstRect, viewportRect, image});
}

KXRhiBlitter::KXRhiBlitter()
    : mFlip(isDirect3D())
{
    KX_LOGGED(gBlitProgram.initializeFromFilter(KXMakeShared<KXCoreFilterBlit>().get()));
    KX_LOGGED(gSpotColorProgram.initializeFromFilter(KXMakeShared<KXCoreFilterSpotColor>().get()));
}

KXRhiBlitter::KXRhiBlitter(KXRhiWidget* widget)
    : KXRhiBlitter()
{
    if (widget)
        widget->setApi(isDirect3D() ? KXRhiWidget::Api::Direct3D12 : KXRhiWidget::Api::Vulkan);
}

void KXRhiBlitter::initialize(QWidget*, QRhi* rhi, QRhiCommandBuffer*, QRhiRenderTarget* target, Context context)
{
    mContext = context;
    // The context is updated on every call, but the pipelines are only rebuilt when the RHI
    // changes.
    if (rhi == mRhi)
        return;
    // The old pipelines were made by the previous RHI and can't be used with the new one, so they
    // go first.
    mBlitPipeline.reset();
    mSpotColorPipeline.reset();
    mRhi = rhi;
    KX_LOGGED(createPipelines(target));
}

int KXRhiBlitter::createPipelines(QRhiRenderTarget* target)
{
    KX_TRY(KXRhiRender::createPipeline(mRhi, target, &gBlitProgram, createVertexLayout(), true,
                                       QRhiGraphicsPipeline::TriangleStrip, mBlitPipeline));
    // A plain fill samples nothing, so this pipeline takes positions alone and its program is
    // reflected without requiring a sampled image.
    KX_TRY(KXRhiRender::createPipeline(mRhi, target, &gSpotColorProgram, pointArraysLayout(kBackgroundArrayCount),
                                       false, QRhiGraphicsPipeline::TriangleStrip, mSpotColorPipeline));
    return kKXNoError;
}

QRhiVertexInputLayout KXRhiBlitter::createVertexLayout()
{
    return pointArraysLayout(kImageArrayCount);
}

/// Arrays of points, each with a binding and a location of its own.
QRhiVertexInputLayout KXRhiBlitter::pointArraysLayout(int arrayCount)
{
    // The arrays lie one after another and aren't interleaved, so each binding steps by a single
    // point. With two arrays, location 0 reads positions from binding 0 and location 1 reads
    // texture coordinates from binding 1.
    const std::vector<QRhiVertexInputBinding> bindings(arrayCount, QRhiVertexInputBinding(sizeof(_KXPointF)));
    std::vector<QRhiVertexInputAttribute> attributes;
    for (int array = 0; array < arrayCount; ++array)
        attributes.emplace_back(array, array, QRhiVertexInputAttribute::Float2, 0);

    QRhiVertexInputLayout layout;
    layout.setBindings(bindings.begin(), bindings.end());
    layout.setAttributes(attributes.begin(), attributes.end());
    return layout;
}

void KXRhiBlitter::willRender(QRhiCommandBuffer* commands, const RenderInfo& info)
{
    // Only timeline semaphores can be waited for from the CPU; the binary ones are left to
    // updateVulkanSubmitParams.
    if (info.timelineWaits().empty())
        return;
    commands->beginExternal();
    // The RHI's submissions take no semaphores, so the host does the waiting.
    for (const KXGPUCompletion& completion : info.timelineWaits())
        KX_LOGGED(completion.semaphore()->wait(completion.value()));
    commands->endExternal();
}

void KXRhiBlitter::render(QRhiCommandBuffer* commands, const RenderInfo& info, QRhiRenderTarget* target)
{
    // Lets go of the previous frame's GPU images, which were held while that frame could sample
    // them.
    mFrameImages.clear();
    QRhiResourceUpdateBatch* updates = mRhi && commands && target ? mRhi->nextResourceUpdateBatch() : nullptr;
    if (!updates) {
        KX_LOGGED(kKXErrNoObject);
        return;
    }

    KXRhiRender background;
    KXRhiRender images;
    // Both lists are filled before the pass begins, because the RHI takes buffer updates only
    // outside a pass. They share one update batch, which beginPass then uploads.
    if (KX_LOGGED(addBackground(background, updates, target->pixelSize())) != kKXNoError
        || KX_LOGGED(addImages(images, updates, info)) != kKXNoError) {
        // A batch that is never handed to a pass must be given back to the RHI's pool.
        updates->release();
        return;
    }

    commands->beginPass(target, Qt::transparent, {1.0f, 0}, updates);
    // The background comes first. With no depth test or blending, whatever is drawn later covers
    // it.
    KX_LOGGED(background.record(commands, mSpotColorPipeline.get()));
    KX_LOGGED(images.record(commands, mBlitPipeline.get()));
    commands->endPass();
    // This must happen before the frame itself is submitted, since the waits only hold back work
    // that follows them on the queue.
    KX_LOGGED(updateVulkanSubmitParams(info));
}

void KXRhiBlitter::didRender() {}

int KXRhiBlitter::addBackground(KXRhiRender& list, QRhiResourceUpdateBatch* updates, QSize targetSize) const
{
    const QColor color = mClearColor.isValid() ? mClearColor : QColor(Qt::black);
    // The same rectangle serves as the quad, the projected area and the viewport, so the fill
    // covers the target exactly.
    const _KXRectF whole {0, 0, float(targetSize.width()), float(targetSize.height())};
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setExtent(whole);
    fill->setColor({color.redF(), color.greenF(), color.blueF(), color.alphaF()});

    KX_TRY(list.prepare(mRhi, mGPUContext, &gSpotColorProgram, false, kBackgroundArrayCount * kQuadArrayBytes, 1));
    return addQuad(list, updates, fill, whole, KXGPUMakeOrthoMatrix(whole, mFlip), whole);
}

int KXRhiBlitter::addImages(KXRhiRender& list, QRhiResourceUpdateBatch* updates, const RenderInfo& info)
{
    // Room is reserved for every item, although those skipped below add no draw.
    KX_TRY(list.prepare(mRhi, mGPUContext, &gBlitProgram, true, kImageArrayCount * kQuadArrayBytes, info.size()));
    for (const RenderInfoItem& item : info.items()) {
        // Vulkan has no viewport without area.
        if (KXRectFEmpty(item.viewportRect))
            continue;
        KXGPUTexture* texture = item.image->rootTexture();
        // The image goes straight into mFrameImages, which keeps it alive after this call, until
        // the next render.
        KX_TRY(texture->acquireGPUImage(mGPUContext, mFrameImages.emplace_back()));

        const auto blit = KXMakeShared<KXCoreFilterBlit>();
        blit->setSrcR(item.srcRect);
        blit->setInputImage(item.image);
        // A view shows an image smaller than its frame texel for pixel in the middle of it, by handing the area of the
        // image's coordinates that fills the viewport. Projected by the image's own rectangle, the picture would be
        // stretched over the whole viewport, out of its proportions.
        const _KXRectF shown = KXRectFEmpty(item.dstRect) ? item.srcRect : item.dstRect;
        // For example, a source of (0, 0, 100, 50) shown in an area of (-50, -25, 200, 100) with a
        // 200 by 100 viewport covers pixels 50 to 150 across and 25 to 75 up, at one texel per
        // pixel. With an empty `dstRect` the source fills the viewport.
        KX_TRY(addQuad(list, updates, blit, item.srcRect, KXGPUMakeOrthoMatrix(shown, mFlip), item.viewportRect));
    }
    return kKXNoError;
}

/// The RHI shares the engine's queue, so a batch that only waits holds back the frame that is submitted after it.
int KXRhiBlitter::updateVulkanSubmitParams(const RenderInfo& info) const
{
    // Other backends have no Vulkan queue to submit to, and without binary waits an empty
    // submission would be pointless.
    if (info.binaryWaits().empty() || mRhi->backend() != QRhi::Vulkan)
        return kKXNoError;
    KXVKDevice* device = KXVKInstance::sharedInstance()->defaultDevice();
    KX_REQUIRE(device, kKXErrNoObject);
    if (mContext == Context::Histogram)
        KXLogUTF8("Vulkan has wait semaphore histogram");

    // Vulkan requires that a queue is used by one thread at a time, so the lock is held until the
    // submission has been made.
    const auto lock = device->lockQueues();
    // The batch has no commands. A semaphore wait also covers the commands submitted later to the
    // same queue, and the all-commands stage holds back every part of them.
    KXVKSubmitBatch batch;
    for (const KXGPUCompletion& completion : info.binaryWaits())
        batch.addWaitSemaphore(completion.semaphore(), 0, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    return device->submitWork(device->nativeGraphicsQueue(), batch.submitInfo(), 1, VK_NULL_HANDLE, false);
}
