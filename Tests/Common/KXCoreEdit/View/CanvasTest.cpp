/*
 * Gives canvas tests their window, controller and way to wait for a picture. A test calls
 * startCanvas after SetUp, then nextFrame for each picture it wants to inspect. Rendering
 * completes through callbacks and queued events, so waiting means running the event loop on the
 * test's own thread, which waitFor does.
 */
#include "CanvasTest.h"

#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Foundation/Foundation.h"

#include <QCoreApplication>
#include <QGuiApplication>

bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    const KXStopwatch stopwatch;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    while (!condition()) {
        if (stopwatch.ElapsedMilliseconds() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

KXSharedPtrCpp<KXCoreImage> uploadPicture(KXGPUContext* context, const QImage& picture, _KXRectF extent)
{
    // Four-byte pixels leave no padding at the row ends, so 400 x 200 pixels give exactly 320000
    // bytes.
    const CFDataPtr data = CFData::make(picture.constBits(), picture.sizeInBytes());
    KXSharedPtrCpp<KXGPUTexture> texture;
    KXGPUTextureCreateParams params({picture.width(), picture.height(), 0}, KXGPUFormat::R8G8B8A8_UNORM, data);
    params.setLogicalExtent(extent);
    EXPECT_OK(context->createTexture(params, texture.outRef()));
    return KXCoreImage::imageFromKXGPUTexture(texture, extent);
}

void CanvasTest::SetUp()
{
    if (QGuiApplication::platformName() == u"offscreen")
        GTEST_SKIP() << "needs a window system; ctest provides one";
    GPUTest::SetUp();
    ASSERT_OK(KXCorePixelCreator::sharedInstance()->startup());
}

void CanvasTest::startCanvas(QSize size, KXCoreViewDataProvider* provider)
{
    canvas = KXMakeShared<KXCoreView>();
    canvas->resize(size);
    canvas->setHeartbeatFramesPerSecond(60);
    controller = std::make_unique<KXCoreViewController>();
    controller->enableFastPreview(false);
    controller->setApplyDisplayProfile(false);
    controller->setView(canvas.get());
    controller->setDataProvider(provider);
}

void CanvasTest::TearDown()
{
    // Runs after a skipped SetUp too, when neither object was made. The controller goes first
    // because it was handed the canvas as a plain pointer.
    if (controller)
        controller->deactivate();
    controller.reset();
    if (canvas)
        canvas->shutdown();
    GPUTest::TearDown();
}

QImage CanvasTest::nextFrame()
{
    // The first frame makes the canvas's GPU resources.
    canvas->grabFramebuffer();
    // Jobs that outlive this request may still call back: the flag is shared, not borrowed.
    const auto done = std::make_shared<bool>(false);
    KXCoreViewUpdateInfo info;
    info.isAsync = true;
    info.didCompleteJobCallback = [done](_KXCoreRenderJobParams) { *done = true; };
    EXPECT_EQ(controller->setNeedsImage(&info), 0);
    // A completed job isn't yet a drawn one: the renderer must also be idle with its queue empty,
    // or the grab could show the previous picture.
    EXPECT_TRUE(waitFor(
        [&] { return *done && !canvas->renderer().isRenderStageBusy() && canvas->renderer().renderQueueSize() == 0; }));
    return canvas->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}
