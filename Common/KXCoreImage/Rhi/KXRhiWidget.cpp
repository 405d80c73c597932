/*
 * Draws each frame off screen with Qt's RHI, reads the pixels back and paints them as a QImage. A
 * paint or a grab runs `drawFrame`, which creates the RHI and the target on demand, lets the
 * subclass record its passes, and waits for the result. The RHI shares the engine's Vulkan device
 * and queue, so submission and teardown hold the device's queue lock.
 */
#include "Common/KXCoreImage/Rhi/KXRhiWidget.h"

#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKInstance.h"
#include "Platform/Core/KXErrors.h"

#include <QPainter>
#include <QtGui/private/qrhivulkan_p.h>

KXRhiWidget::KXRhiWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    // Qt then skips erasing the background, which works because `paintEvent` fills the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

KXRhiWidget::~KXRhiWidget()
{
    if (!mRhi)
        return;
    // The target refers to the render pass and the texture, and all three belong to the RHI, so
    // they go in this order and before it.
    mTarget.reset();
    mRenderPass.reset();
    mTexture.reset();
    const auto lock = mDevice->lockQueues(); // The RHI waits for the device as it goes.
    mRhi.reset();
}

// Defined here because the conversion to the base class needs the full type, which the header only
// forward-declares.
QRhiRenderTarget* KXRhiWidget::renderTarget() const
{
    return mTarget.get();
}

int KXRhiWidget::createRhi()
{
    if (mApi == Api::Direct3D12)
        return KX_NOT_BUILT("Direct3D 12");

    KXVKInstance* instance = KXVKInstance::sharedInstance();
    mDevice = instance->defaultDevice();
    QRhiVulkanInitParams params;
    params.inst = instance->qtInstance();
    KX_REQUIRE(mDevice && params.inst, kKXErrNoObject);

    // Given these handles, the RHI uses the existing logical device instead of creating and owning
    // one.
    QRhiVulkanNativeHandles device;
    device.physDev = mDevice->physicalDevice();
    device.dev = mDevice->nativeDevice();
    device.gfxQueueFamilyIdx = int(mDevice->nativeQueueFamilyIndex(KXGPUQueueRole::Graphics));
    mRhi.reset(QRhi::create(QRhi::Vulkan, &params, {}, &device));
    KX_REQUIRE(mRhi, kKXErrFailed);
    return kKXNoError;
}

int KXRhiWidget::resizeTarget(QSize pixelSize)
{
    // The old target refers to the old texture, so it goes first. If a later step fails, `mTarget`
    // stays null and the next frame tries again.
    mTarget.reset();
    mTexture.reset(mRhi->newTexture(QRhiTexture::RGBA8, pixelSize, 1,
                                    QRhiTexture::RenderTarget | QRhiTexture::UsedAsTransferSource));
    KX_REQUIRE(mTexture->create(), kKXErrFailed);

    // Pipelines refer to the render pass, so it stays the same from size to size.
    std::unique_ptr<QRhiTextureRenderTarget> target(mRhi->newTextureRenderTarget({mTexture.get()}));
    if (!mRenderPass)
        mRenderPass.reset(target->newCompatibleRenderPassDescriptor());
    target->setRenderPassDescriptor(mRenderPass.get());
    KX_REQUIRE(mRenderPass && target->create(), kKXErrFailed);
    mTarget = std::move(target);
    mNeedsInitialize = true;
    return kKXNoError;
}

int KXRhiWidget::drawFrame(QImage& frame)
{
    if (!mRhi)
        KX_TRY(createRhi());
    // Stops a nested frame, as when `render` calls `grabFramebuffer`.
    KX_REQUIRE(!mRhi->isRecordingFrame(), kKXErrUnexpected);
    // A 300x200 widget at ratio 1.5 gets 450x300 pixels; an empty widget still gets 1x1, since a
    // texture can't be empty.
    const QSize pixelSize = (size() * devicePixelRatio()).expandedTo({1, 1});
    if (!mTarget || mTexture->pixelSize() != pixelSize)
        KX_TRY(resizeTarget(pixelSize));

    QRhiCommandBuffer* commands = nullptr;
    KX_REQUIRE(mRhi->beginOffscreenFrame(&commands) == QRhi::FrameOpSuccess, kKXErrFailed);
    if (std::exchange(mNeedsInitialize, false))
        initialize(commands);
    render(commands);

    // Filled by the time `endOffscreenFrame` returns, so it must live until then.
    QRhiReadbackResult pixels;
    QRhiResourceUpdateBatch* readback = mRhi->nextResourceUpdateBatch();
    readback->readBackTexture({mTexture.get()}, &pixels);
    commands->resourceUpdate(readback);
    {
        const auto lock = mDevice->lockQueues(); // The RHI submits to the engine's queue.
        KX_REQUIRE(mRhi->endOffscreenFrame() == QRhi::FrameOpSuccess, kKXErrFailed);
    }
    KX_REQUIRE(!pixels.data.isEmpty(), kKXErrFailed);

    // The image wraps these bytes without copying, and its cleanup function deletes them with the
    // last copy of the image. Four bytes a pixel keep the rows aligned as QImage expects.
    auto* bytes = new QByteArray(std::move(pixels.data));
    frame = QImage(
        reinterpret_cast<const uchar*>(bytes->constData()), pixelSize.width(), pixelSize.height(),
        QImage::Format_RGBA8888_Premultiplied, [](void* owner) { delete static_cast<QByteArray*>(owner); }, bytes);
    return kKXNoError;
}

QImage KXRhiWidget::grabFramebuffer()
{
    QImage frame;
    if (drawFrame(frame) != kKXNoError)
        emit renderFailed();
    return frame;
}

// On failure the image is null and draws nothing, which leaves the widget black.
void KXRhiWidget::paintEvent(QPaintEvent*)
{
    const QImage frame = grabFramebuffer();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(rect(), frame);
}
