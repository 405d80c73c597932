#include "Common/KXCoreImage/Controllers/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/View/KXCoreView.h"
#include "Common/KXCoreImage/View/KXCoreViewController.h"
#include "Common/KXCoreImage/View/KXCoreViewDataProvider.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Support/RenderTest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

constexpr _KXRectF k2Megapixels {0, 0, 1728, 1152};

/// A 2-megapixel photo behind an exposure change, so that each request renders afresh.
class PhotoProvider final : public KXCoreViewDataProvider {
public:
    explicit PhotoProvider(KXGPUContext* context)
    {
        QImage pixels(int(k2Megapixels.width), int(k2Megapixels.height), QImage::Format_RGBA8888);
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x)
                pixels.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        }
        const CFDataPtr data = CFData::make(pixels.constBits(), pixels.sizeInBytes());
        KXSharedPtrCpp<KXGPUTexture> texture;
        KXGPUTextureCreateParams params({pixels.width(), pixels.height(), 0}, KXGPUFormat::R8G8B8A8_UNORM, data);
        params.setLogicalExtent(k2Megapixels);
        context->createTexture(params, texture.outRef());
        mPhoto = KXCoreImage::imageFromKXGPUTexture(texture, k2Megapixels);
    }

    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        auto exposure = KXMakeShared<KXCoreFilterExposure>();
        exposure->setInputImage(mPhoto.get());
        exposure->setAmount(0.01f * float(++mRequests % 50));
        auto scale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
        scale->setInputImage(exposure->outputImage().get());
        scale->setScale(params.scaleFactor());
        out = scale->outputImage().detach();
        return out ? kKXNoError : kKXErrNoObject;
    }
    _KXRectF origImageRectAt100() override { return k2Megapixels; }
    _KXRectF filteredImageRectAt100() override { return k2Megapixels; }
    bool imageLoaded() override { return true; }
    void invalidateCache() override {}

private:
    KXSharedPtrCpp<KXCoreImage> mPhoto;
    int mRequests = 0;
};

/// A canvas in a window with the photo at fit; null where there is no window system.
struct Canvas {
    KXSharedPtrCpp<KXCoreView> view;
    KXSharedPtrCpp<KXCoreViewController> controller;
    KXSharedPtrCpp<PhotoProvider> provider;
    std::shared_ptr<KXGPUContext> context;
};

bool openCanvas(benchmark::State& state, Canvas& canvas)
{
    if (QGuiApplication::platformName() == u"offscreen") {
        state.SkipWithError("needs a window system: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return false;
    }
    if (startEngine(false) != 0 || KXCorePixelCreator::sharedInstance()->startup() != 0
        || KXGPUDeviceMgr::defaultDevice()->createContext(canvas.context) != 0) {
        state.SkipWithError("no engine");
        return false;
    }
    canvas.view = KXMakeShared<KXCoreView>();
    canvas.view->resize(1024, 768);
    canvas.provider = KXMakeShared<PhotoProvider>(canvas.context.get());
    canvas.controller = KXMakeShared<KXCoreViewController>();
    canvas.controller->enableFastPreview(false);
    canvas.controller->setView(canvas.view.get());
    canvas.controller->setDataProvider(canvas.provider.get());
    canvas.controller->activate();
    canvas.view->show();
    return !canvas.view->grabFramebuffer().isNull();
}

/// From an image request to the frame that shows it, read back.
void Canvas_RequestToDrawnFrame2MP(benchmark::State& state)
{
    Canvas canvas;
    if (!openCanvas(state, canvas))
        return;
    // The first frame compiles the pipelines.
    for (int i = 0; i < 50 && canvas.view->renderer().isRenderStageBusy(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (auto _ : state) {
        bool done = false;
        KXCoreViewUpdateInfo info;
        info.isAsync = true;
        info.didCompleteJobCallback = [&](_KXCoreRenderJobParams) { done = true; };
        canvas.controller->setNeedsImage(&info);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        benchmark::DoNotOptimize(canvas.view->grabFramebuffer());
    }
    canvas.view->shutdown();
    state.SetLabel("target: 250 ms on lavapipe");
}
BENCHMARK(Canvas_RequestToDrawnFrame2MP)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Frames that only compose the overlays and the checkerboard onto the last photo texture, read back.
void Canvas_OverlayOnlyFrames(benchmark::State& state)
{
    Canvas canvas;
    if (!openCanvas(state, canvas))
        return;
    for (int i = 0; i < 500 && canvas.view->currentFrame().empty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        canvas.view->grabFramebuffer();
    }
    if (canvas.view->currentFrame().empty()) {
        state.SkipWithError("the photo was not drawn");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas.view->grabFramebuffer());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    canvas.view->shutdown();
    state.SetLabel("target: 30 frames a second");
}
BENCHMARK(Canvas_OverlayOnlyFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
