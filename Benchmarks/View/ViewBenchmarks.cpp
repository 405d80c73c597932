/*
 * Measures a photo canvas from end to end: image request to drawn frame, overlay-only frames, a
 * slider change on a RAW file, and the paint rate when idle. Each benchmark opens its own canvas
 * with a synthetic photo behind it, and the RAW benchmark then swaps that provider for a document
 * controller. The benchmarks pump Qt's events themselves while they wait, and a shared flag set by
 * the job callback tells them that a request has completed. Setup and first draws stay outside the
 * timed loop, and the view is shut down after it, before the canvas goes out of scope.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXCoreViewController.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/SyntheticDNG.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

namespace {

// 1728 x 1152 is 1,990,656 pixels. The texture, its logical extent and both rectangles the
// provider reports come from this one value, so they stay in step.
constexpr _KXRectF k2Megapixels {0, 0, 1728, 1152};

/// A 2-megapixel photo behind an exposure change, so that each request renders afresh.
class PhotoProvider final : public KXCoreViewDataProvider {
public:
    // Uploads the photo once; later requests build new filters on the same source image, so the
    // upload is not part of what they cost.
    explicit PhotoProvider(KXGPUContext* context)
    {
        QImage pixels(int(k2Megapixels.width), int(k2Megapixels.height), QImage::Format_RGBA8888);
        for (int y = 0; y < pixels.height(); ++y) {
            // The channels wrap at 256, which gives every area some detail: the pixel at x 300, y
            // 10 gets red 44, green 10 and blue 54.
            for (int x = 0; x < pixels.width(); ++x)
                pixels.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        }
        // Rows are handed over as one block. At four bytes a pixel a row is 6912 bytes, already a
        // multiple of QImage's four-byte alignment, so no padding lies between rows.
        const CFDataPtr data = CFData::make(pixels.constBits(), pixels.sizeInBytes());
        KXSharedPtrCpp<KXGPUTexture> texture;
        KXGPUTextureCreateParams params({pixels.width(), pixels.height(), 0}, KXGPUFormat::R8G8B8A8_UNORM, data);
        params.setLogicalExtent(k2Megapixels);
        context->createTexture(params, texture.outRef());
        mPhoto = KXCoreImage::imageFromKXGPUTexture(texture, k2Megapixels);
    }

    // Chains photo, exposure and scale anew for each request. The result leaves as a raw pointer
    // detached from its smart pointer, so the caller takes over the reference; a null result is
    // reported as kKXErrNoObject.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        auto exposure = KXMakeShared<KXCoreFilterExposure>();
        exposure->setInputImage(mPhoto.get());
        // Runs through 0.01, 0.02 up to 0.49, then 0 at the fiftieth request, and starts over. Two
        // requests in a row never get the same amount, so a result kept from the last one does not
        // fit the next.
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
    // Nothing to drop: the provider keeps the source photo and a counter, but no rendered result.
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

// Builds the canvas in dependent steps: engine, GPU context, then the provider that uploads
// through that context, then the controller that joins view and provider. The caller must not use
// the canvas when this returns false.
bool openCanvas(benchmark::State& state, Canvas& canvas)
{
    if (QGuiApplication::platformName() == u"offscreen") {
        state.SkipWithError("needs a window system: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return false;
    }
    // The steps run in this order, and the first one that returns nonzero stops the rest, so no
    // context is created on an engine that failed to start.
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
    // At most 50 rounds of up to 20 ms each, so about a second. A round ends early when no event
    // is pending, and the loop stops as soon as the render stage is idle.
    if (!openCanvas(state, canvas))
        return;
    // The first frame compiles the pipelines.
    for (int i = 0; i < 50 && canvas.view->renderer().isRenderStageBusy(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (auto _ : state) {
        // Jobs that outlive this request may still call back: the flag is shared, not borrowed.
        const auto done = std::make_shared<bool>(false);
        KXCoreViewUpdateInfo info;
        info.isAsync = true;
        info.didCompleteJobCallback = [done](_KXCoreRenderJobParams) { *done = true; };
        canvas.controller->setNeedsImage(&info);
        // Polls instead of sleeping: processEvents returns once the queue is empty, so the
        // measured time does not gain a sleep's delay after the job completes.
        while (!*done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The readback is inside the timed loop, so its cost counts as part of the frame.
        benchmark::DoNotOptimize(canvas.view->grabFramebuffer());
    }
    canvas.view->shutdown();
    state.SetLabel("target: 250 ms on lavapipe");
}
// Wall time is needed because work done on other threads or on the device would be missing from
// this thread's CPU time. The fixed count keeps the library from rerunning the function, setup
// included, to find one.
BENCHMARK(Canvas_RequestToDrawnFrame2MP)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Frames that only compose the overlays and the checkerboard onto the last photo texture, read back.
void Canvas_OverlayOnlyFrames(benchmark::State& state)
{
    Canvas canvas;
    if (!openCanvas(state, canvas))
        return;
    // Waits until a photo frame exists, for up to 500 rounds of at most 20 ms of events plus a
    // grab. Without that frame the loop below would time an empty canvas instead of overlays over
    // a photo.
    for (int i = 0; i < 500 && canvas.view->currentFrame().empty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        canvas.view->grabFramebuffer();
    }
    if (canvas.view->currentFrame().empty()) {
        state.SkipWithError("the photo was not drawn");
        return;
    }
    // No image is requested and the loop pumps no events itself, so an iteration is one draw and
    // its readback.
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas.view->grabFramebuffer());
    // kIsRate divides the count by the measured time, which is wall time here: 90 iterations in 2
    // seconds give 45 frames/s.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    canvas.view->shutdown();
    state.SetLabel("target: 30 frames a second");
}
BENCHMARK(Canvas_OverlayOnlyFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Every feature on, as an application offers them.
class BenchViewHost final : public IKXHostConfig {
public:
    QString productName() const override { return "kxbench"; }
#define KX_TRUE_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    // The list macro applies KX_TRUE_QUERY to each query name, so a query added to that list is
    // answered with true here without further change.
    KX_HOST_CONFIG_QUERIES(KX_TRUE_QUERY)
#undef KX_TRUE_QUERY
};

/// A 24-megapixel RAW file opened as the application opens it, and the stack item through which its develop
/// sliders move.
struct RawDocument {
    KXSharedPtrCpp<PCStackDocCtrlr> document;
    // Borrowed from the stack inside document, so use it only while document is held.
    KXCoreStackItem* develop = nullptr;
};

bool openRawDocument(benchmark::State& state, RawDocument& raw)
{
    static const QTemporaryDir folder;
    // Written once per process, since both the GPU and the CPU run need the same 6000 x 4000 file.
    // A failed write leaves the path empty, and later calls then skip as well. The folder is
    // declared first because the file goes into it.
    static const QString path = [] {
        SyntheticDNG dng;
        dng.width = 6000;
        dng.height = 4000;
        const QString file = folder.filePath("24mp.dng");
        return dng.write(file) ? file : QString();
    }();
    if (path.isEmpty()) {
        state.SkipWithError("no photo");
        return false;
    }
    // Static because registerModel receives its address, and the registration outlasts this call.
    static BenchViewHost host;
    KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
    // Registers the model only if its tone bundle is not yet known, so a second run in the same
    // process does not register it again. The catalogue modules' groups are unregistered before
    // the model is registered.
    if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic("group_develop", "bundle_color_tone")) {
        for (const PCModel::Module& module : PCModel::kCatalogueModules)
            KXCoreStackCtrlr::unRegisterBundleInfoMgr(QLatin1String(module.groupClassID));
        PCStackCtrlr::registerModel(&host);
    }
    const auto options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetLoadGPUData(options.get(), true);
    KXSharedPtrC<__KXDoc> doc;
    if (KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, options.get(), doc.out()) != 0) {
        state.SkipWithError("the photo was not read");
        return false;
    }
    KXCoreStackDocBuilder builder;
    // The order matters: raw.document is dereferenced only after createDocCtrlr has returned 0.
    // Exactly one layer is required because the code below looks at layer 0 alone.
    if (builder.loadDoc(doc, nullptr, int(std::thread::hardware_concurrency()), false, false, false, nullptr) != 0
        || builder.createDocCtrlr(raw.document.outRef()) != 0 || raw.document->numLayers() != 1) {
        state.SkipWithError("the document was not built");
        return false;
    }
    auto* stack = dynamic_cast<PCStackCtrlr*>(raw.document->layerAtIndex(0)->imageStackCtrlr());
    KXCoreStackGroup* group = stack ? stack->developGroup() : nullptr;
    // Finds the develop item by the type of its filter, not by a fixed position. Both loops stop
    // at the first match. A stack of another type or a missing group leaves develop null, which is
    // reported below.
    for (int index = 0; group && index < group->childCount() && !raw.develop; ++index) {
        KXCoreStackBundle* bundle = group->bundleAtIndex(index);
        for (int child = 0; bundle && child < bundle->childCount() && !raw.develop; ++child) {
            if (bundle->filterAtIndex<KXCoreFilterRAWDecodeStage2>(child))
                raw.develop = bundle->stackItemAtIndex(child);
        }
    }
    if (!raw.develop) {
        state.SkipWithError("the document has no develop filter");
        return false;
    }
    return true;
}

/// Waits for the image request's frame to be drawn; false after ten seconds.
bool drawRequest(Canvas& canvas)
{
    // Jobs that outlive this request may still call back: the flag is shared, not borrowed.
    const auto done = std::make_shared<bool>(false);
    KXCoreViewUpdateInfo info;
    info.isAsync = true;
    info.didCompleteJobCallback = [done](_KXCoreRenderJobParams) { *done = true; };
    if (canvas.controller->setNeedsImage(&info) != 0)
        return false;
    const KXStopwatch stopwatch;
    // Completion of the job alone is not enough: the render stage must be idle too, or the grab
    // below could come before the new image is ready to draw.
    while (!*done || canvas.view->renderer().isRenderStageBusy()) {
        if (stopwatch.ElapsedSeconds() > 10)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    canvas.view->grabFramebuffer();
    return true;
}

/// A slider of the develop bundle moved while the canvas shows a 24-megapixel RAW file at fit: from the change to the
/// next drawn frame, on the engine's device (argument 1) or on the CPU (0).
void Canvas_SliderChange24MegapixelRaw(benchmark::State& state)
{
    const bool gpu = state.range(0) != 0;
    Canvas canvas;
    if (!openCanvas(state, canvas))
        return;
    RawDocument raw;
    if (!openRawDocument(state, raw))
        return;
    canvas.view->setFilterPath(gpu ? kKXCoreFilterPathGPU : kKXCoreFilterPathCPU);
    canvas.controller->setApplyDisplayProfile(true);
    // Replaces the synthetic photo that openCanvas installed.
    canvas.controller->setDataProvider(raw.document.get());
    canvas.controller->zoomToFit(false);
    // Draws once before timing starts, so the first render of the file is not counted as a slider
    // change.
    if (!drawRequest(canvas)) {
        state.SkipWithError("the photo was not drawn");
        return;
    }
    float exposure = 0;
    for (auto _ : state) {
        // The five iterations set about 0.1, 0.2, 0.3, 0.4 and 0.5, each different from the last,
        // so each one needs a new render. Above 0.5 the value returns to 0.
        exposure = exposure > 0.5f ? 0 : exposure + 0.1f;
        raw.develop->setParamFloat(kKXDevelopExposure, exposure);
        if (!drawRequest(canvas)) {
            // SkipWithError does not leave the loop by itself, so the return is needed.
            state.SkipWithError("the changed photo was not drawn");
            return;
        }
    }
    canvas.controller->deactivate();
    canvas.view->shutdown();
    state.SetLabel(gpu ? "target: 250 ms on lavapipe" : "target: 100 ms on the CPU device");
}
BENCHMARK(Canvas_SliderChange24MegapixelRaw)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/// Counts the canvas's paints.
class PaintCounter final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        // False lets the event go on to the canvas, which still paints as usual.
        return false;
    }
    int paints = 0;
};

/// The paint rate of a canvas left alone: after a second without input or renders the beats slow to about one a
/// second. Measured over three seconds after a second and a half of idling.
void Canvas_IdlePaintRate(benchmark::State& state)
{
    Canvas canvas;
    if (!openCanvas(state, canvas))
        return;
    // At this rate, beats that did not slow down would give about 180 paints in the three-second
    // window, against about 3 when idle, so the two cases are easy to tell apart.
    canvas.view->setHeartbeatFramesPerSecond(60);
    if (!drawRequest(canvas)) {
        state.SkipWithError("the photo was not drawn");
        return;
    }
    PaintCounter counter;
    canvas.view->installEventFilter(&counter);
    double rate = 0;
    for (auto _ : state) {
        const KXStopwatch idle;
        while (idle.ElapsedMilliseconds() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Drops the paints from the settling period, when the beats may still have been fast.
        counter.paints = 0;
        const KXStopwatch window;
        while (window.ElapsedMilliseconds() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Divides by the time really elapsed, since the last round of events can run past 3000 ms:
        // 3 paints in 3.01 seconds give just under 1.
        rate = counter.paints / window.ElapsedSeconds();
    }
    canvas.view->removeEventFilter(&counter);
    // A plain counter, because the value is already a rate; kIsRate would divide it again by the
    // whole run of about 4.5 seconds.
    state.counters["paints/s"] = rate;
    canvas.controller->deactivate();
    canvas.view->shutdown();
    state.SetLabel("target: about 1 paint a second when idle");
}
// One iteration is enough, as it takes about 4.5 seconds by design. The time reported is that
// wait; the result is the paints/s counter.
BENCHMARK(Canvas_IdlePaintRate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
