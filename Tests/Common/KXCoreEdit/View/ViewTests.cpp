#include "Common/Config/KXConfig.h"
#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXCoreViewController.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewRender2.h"
#include "Common/KXCoreEdit/View/KXCoreViewSmoothZoomLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewZoomStopMgr.h"
#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCoreRenderJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Common/KXCoreEdit/View/CanvasTest.h"
#include "Tests/Support/GPUTest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>
#include <functional>

namespace {

using Image = KXSharedPtrCpp<KXCoreImage>;

constexpr _KXRectF kPictureExtent {0, 0, 40, 24};

/// No two pixels are alike, so any flip or shift shows; the top left corner is half transparent.
QImage picture(bool translucentCorner = false)
{
    QImage image(int(kPictureExtent.width), int(kPictureExtent.height), QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(6 * x, 10 * y, x < 5 && y < 9 ? 255 : 0, 255));
    }
    if (translucentCorner) {
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 20; ++x)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    return image;
}

Image upload(KXGPUContext* context, const QImage& pixels)
{
    return uploadPicture(context, pixels, kPictureExtent);
}

int maxDifference(QRgb a, QRgb b)
{
    return std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
}

class ViewTest : public GPUTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() == u"offscreen")
            GTEST_SKIP() << "needs a window system; ctest provides one";
        GPUTest::SetUp();
        ASSERT_OK(KXCorePixelCreator::sharedInstance()->startup());
    }
};

/// A layer with a fresh image context and ring buffers.
KXSharedPtrCpp<KXCoreViewLayer> makeLayer(KXGPUContext* context, const QString& renderID)
{
    auto layer = KXMakeShared<KXCoreViewLayer>();
    EXPECT_OK(layer->initialize(context));
    layer->setRenderID(renderID);
    return layer;
}

KXSharedPtrCpp<KXCoreRenderJob> makeJob(KXCoreViewLayer& layer, KXCoreImage* image, bool pixelCreator,
                                        uint32_t priority = 0)
{
    auto job = KXMakeShared<KXCoreRenderJob>();
    job->setImage(image);
    job->setImageROI(kPictureExtent);
    job->setRingBuffer(layer.renderRingBuffer());
    job->setContext(layer.context());
    job->setRenderID(layer.renderID());
    job->setFilterPath(kKXCoreFilterPathGPU);
    job->setTimestamp(KXStopwatch::Now());
    job->setUsePixelCreator(pixelCreator);
    job->setPriority(priority);
    return job;
}

} // namespace

TEST(ViewZoomStops, StepsThroughTheTableAndMapsModes)
{
    const KXCoreViewZoomStopMgr& stops = *KXCoreViewZoomStopMgr::sharedInstance();
    EXPECT_FLOAT_EQ(stops.minimumMag(), 0.0625f);
    EXPECT_FLOAT_EQ(stops.maximumMag(), 4.0f);
    struct Step {
        float mag, in, out;
    };
    for (const Step& step :
         {Step {0.3f, 1.0f / 3, 0.25f}, Step {1.0f / 3, 0.5f, 0.25f}, Step {4, 4, 3}, Step {0.01f, 0.0625f, 0.01f},
          Step {1, 2, 2.0f / 3}, Step {0.0625f, 0.125f, 0.0625f}, Step {100, 100, 4}}) {
        EXPECT_FLOAT_EQ(stops.nextZoomInMag(step.mag), step.in) << step.mag;
        EXPECT_FLOAT_EQ(stops.nextZoomOutMag(step.mag), step.out) << step.mag;
    }
    for (auto [mode, mag] : {std::pair {1, 0.0f}, {9, 1.0f}, {0, 1.0f}, {13, 1.0f}, {2, 0.0625f}, {12, 4.0f}})
        EXPECT_FLOAT_EQ(stops.magForViewMode(KXCoreViewMode(mode)), mag) << mode;
    // Between the fit mode and the smallest stop, the nearest stop is the smallest one, not 400 %.
    for (auto [mag, mode] :
         {std::pair {0.005f, 1}, {0.0625f, 2}, {0.2f, 4}, {0.3f, 5}, {1.0f, 9}, {10.0f, 12}, {0.03f, 2}, {0.05f, 2}})
        EXPECT_EQ(int(stops.bestModeForMag(mag)), mode) << mag;
    // Zooming in from the smallest stop walks every stop once.
    std::vector<float> walked {stops.minimumMag()};
    while (stops.nextZoomInMag(walked.back()) != walked.back())
        walked.push_back(stops.nextZoomInMag(walked.back()));
    EXPECT_EQ(walked.size(), 11u);
}

// The canvas and its renderer read their switches from a configuration; given none, each reads nothing instead of
// reading through null.
TEST(ViewConfiguration, NoConfigurationIsReadThroughNull)
{
    const struct {
        const char* what;
        void (*load)(KXConfig*);
    } rows[] = {
        {"the canvas", &KXCoreView::loadConfig},
        {"the staged renderer", &KXCoreViewRender2::loadConfig},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.load(nullptr);
    }
}

// A manager that was moved from keeps no stops: with no stop after the fit to walk to or to read a mode from, every
// question answers without reading past the end of the table.
TEST(ViewZoomStops, AManagerMovedFromIsNeverReadPastItsTable)
{
    KXCoreViewZoomStopMgr moved = *KXCoreViewZoomStopMgr::sharedInstance();
    const KXCoreViewZoomStopMgr taken = std::move(moved);
    ASSERT_EQ(taken.stops().size(), 12u);
    ASSERT_TRUE(moved.stops().empty());
    EXPECT_EQ(int(moved.bestModeForMag(0.5f)), 1);
    EXPECT_FLOAT_EQ(moved.nextZoomInMag(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(moved.nextZoomOutMag(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(moved.minimumMag(), 0);
    EXPECT_FLOAT_EQ(moved.maximumMag(), 0);
}

TEST(ViewLayer, KeepsSublayersByWeightAndConvertsCoordinates)
{
    auto parent = KXMakeShared<KXCoreViewLayer>();
    std::vector<KXSharedPtrCpp<KXCoreViewLayer>> subs;
    for (int weight : {2, 1, 2}) {
        subs.push_back(KXMakeShared<KXCoreViewLayer>());
        subs.back()->setWeight(weight);
        ASSERT_OK(parent->addSublayer(subs.back().get()));
    }
    ASSERT_EQ(parent->sublayers().size(), 3u);
    EXPECT_EQ(parent->sublayers()[0], subs[1]);
    EXPECT_EQ(parent->sublayers()[1], subs[0]);
    EXPECT_EQ(parent->sublayers()[2], subs[2]);
    parent->setLayerChanged(false);
    EXPECT_OK(parent->addSublayer(subs[0].get()));
    EXPECT_EQ(parent->sublayers().size(), 3u);
    EXPECT_FALSE(parent->layerChanged());
    EXPECT_TRUE(parent->enabledSubLayers().empty()) << "a new layer is not enabled";

    parent->setRenderID("a/b:c");
    EXPECT_EQ(parent->renderIDFileName(), "a_b_c");
    EXPECT_EQ(KXCoreViewLayer().renderIDFileName(), "unset");

    KXCoreViewLayer layer;
    layer.setOverlayImageMag(2);
    layer.setDevicePixelRatio(1.5f);
    _KXPointF p = layer.pointToPix(QPointF(100, 50));
    EXPECT_FLOAT_EQ(p.x, 75);
    EXPECT_FLOAT_EQ(p.y, 37.5f);
    layer.setOverlayImageMag(0.5f);
    p = layer.pointToPix(QPointF(100, 50));
    EXPECT_FLOAT_EQ(p.x, 150);
    EXPECT_FLOAT_EQ(p.y, 75);
    layer.setFrame({10, 20, 100, 100});
    layer.setOverlayImageROI({300, 400, 100, 100});
    p = layer.localToWorld100(_KXPointF {20, 30});
    EXPECT_FLOAT_EQ(p.x, 620);
    EXPECT_FLOAT_EQ(p.y, 820);
    p = layer.worldToLocal(layer.localToWorld(_KXPointF {7, 9}));
    EXPECT_FLOAT_EQ(p.x, 7);
    EXPECT_FLOAT_EQ(p.y, 9);
    layer.clearLayerBuffers(false);
    EXPECT_EQ(layer.renderImageMag(), 0);
    EXPECT_EQ(layer.overlayImageMag(), 0);
}

// What the layer refuses or keeps finite: a missing sublayer would be called through null, a layer that is its own
// sublayer would send every dispatch and clear round for ever, a magnification of 0 (as after clearing the
// buffers) would divide the world position at 100 % by zero, and a key press without an event would be read through
// null.
TEST(ViewLayer, GuardsAgainstInputThatWouldCrashLoopOrDivideByZero)
{
    auto layer = KXMakeShared<KXCoreViewLayer>();
    struct Row {
        const char* what;
        KXCoreViewLayer* sub;
    };
    for (const Row& row : {Row {"a null sublayer", nullptr}, Row {"the layer itself", layer.get()}}) {
        layer->setLayerChanged(false);
        EXPECT_EQ(layer->addSublayer(row.sub), kKXErrBadParam) << row.what;
        EXPECT_TRUE(layer->sublayers().empty()) << row.what;
        EXPECT_FALSE(layer->layerChanged()) << row.what;
    }
    layer->setFrame({10, 20, 100, 100});
    layer->setOverlayImageROI({300, 400, 100, 100});
    layer->clearLayerBuffers(false);
    ASSERT_EQ(layer->overlayImageMag(), 0);
    const _KXPointF p = layer->localToWorld100(_KXPointF {20, 30});
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.x << ", " << p.y;
    const _KXRectF r = layer->localToWorld100(_KXRectF {20, 30, 4, 4});
    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.width)) << r.x << ", " << r.width;

    // A key press without an event is no press of the space key.
    struct KeyLayer final : KXCoreViewLayer {
        bool spaceKeyDown() const { return mSpaceKeyDown; }
    };
    auto keys = KXMakeShared<KeyLayer>();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    keys->keyPressEvent(&space);
    ASSERT_TRUE(keys->spaceKeyDown());
    keys->keyPressEvent(nullptr);
    EXPECT_FALSE(keys->spaceKeyDown()) << "a null key event";
}

// The overlay widget moves its painter to the ROI divided by the device pixel ratio, times the magnification; a
// ratio of 0 would divide by zero, and paints as a ratio of 1 does.
TEST(ViewLayerWidget, MovesThePainterToTheROIAndGuardsARatioOfZero)
{
    KXCoreViewLayerWidget widget;
    widget.resize(20, 20);
    widget.setROI({100, 50, 40, 40});
    widget.setMagnification(2);
    QTransform painted;
    widget.setPainterCB([&](QPainter* painter) { painted = painter->worldTransform(); });
    struct Row {
        const char* what;
        float ratio;
        QPointF origin;
    };
    for (const Row& row : {Row {"a ratio of 1", 1, {-200, -100}}, Row {"a ratio of 2", 2, {-100, -50}},
                           Row {"a ratio of 0", 0, {-200, -100}}}) {
        widget.setDevicePixelRatio(row.ratio);
        painted = {};
        (void)widget.grab();
        EXPECT_EQ(painted.map(QPointF {0, 0}), row.origin) << row.what;
        EXPECT_EQ(painted.m11(), 2) << row.what;
    }
}

TEST(ViewLayer, ClicksOnItsOverlayWidgetReachTheCanvasUnderIt)
{
    QWidget canvas;
    canvas.resize(100, 100);
    auto layer = KXMakeShared<KXCoreViewLayer>();
    layer->setVisible(true);
    layer->setUpdateOverlayPainterCB([](QPainter*) {});
    QWidget* widget = layer->widget();
    ASSERT_TRUE(widget);
    widget->setParent(&canvas);
    widget->setGeometry(0, 0, 100, 100);
    widget->show();
    EXPECT_EQ(canvas.childAt(50, 50), nullptr) << "the overlay widget takes the canvas's mouse input";
}

TEST(ViewLayer, DeletesItsOverlayWidgetAndCallbackWithItself)
{
    QPointer<KXCoreViewLayerWidget> widget;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    {
        auto layer = KXMakeShared<KXCoreViewLayer>();
        layer->setUpdateOverlayPainterCB([alive](QPainter*) {});
        alive.reset();
        widget = layer->widget();
        ASSERT_TRUE(widget);
        QWidget host;
        widget->setParent(&host);
        // The host's layout lets the widget go first when it dies before the layer.
    }
    EXPECT_FALSE(widget);
    EXPECT_TRUE(watch.expired()) << "the painter callback outlived its layer";

    // A host that outlives the layer keeps neither the widget nor the callback, which may hold the layer's state.
    QWidget host;
    alive = std::make_shared<int>(0);
    watch = alive;
    {
        auto layer = KXMakeShared<KXCoreViewLayer>();
        layer->setUpdateOverlayPainterCB([alive](QPainter*) {});
        alive.reset();
        widget = layer->widget();
        ASSERT_TRUE(widget);
        widget->setParent(&host);
    }
    EXPECT_FALSE(widget) << "the overlay widget goes with its layer, not with its host";
    EXPECT_TRUE(watch.expired()) << "the painter callback outlived its layer";
}

TEST_F(ViewTest, RendererKeepsTheNewestJobPerRenderIDAndDropsTheRestOnShutdown)
{
    KXCoreViewRender2 renderer;
    const auto layer = makeLayer(context(), "photo");
    const auto other = makeLayer(context(), "other");
    const Image image = upload(context(), picture());
    std::vector<int> dropped, completed;
    auto first = makeJob(*layer, image.get(), false);
    auto second = makeJob(*layer, image.get(), false);
    auto third = makeJob(*other, image.get(), false);
    for (const auto& job : {first, second, third}) {
        job->setDidDropJobCallback([&](_KXCoreRenderJobParams p) { dropped.push_back(p.jobID); });
        job->setDidCompleteJobCallback([&](_KXCoreRenderJobParams p) { completed.push_back(p.jobID); });
        renderer.submitRenderJob(job.get());
    }
    EXPECT_EQ(dropped, std::vector<int> {first->jobID()});
    EXPECT_EQ(renderer.renderQueueSize(), 2);

    // One frame finishes the job in the first place of the queue; the other still waits.
    while (completed.empty())
        renderer.advanceRenderFrame(100);
    EXPECT_EQ(completed, std::vector<int> {second->jobID()});
    EXPECT_TRUE(layer->renderRingBuffer()->createReadImage());
    EXPECT_EQ(layer->renderRingBuffer()->readJobID(), second->jobID());

    renderer.shutdown();
    EXPECT_EQ(dropped, (std::vector<int> {first->jobID(), third->jobID()})) << "a waiting job was dropped silently";
    auto late = makeJob(*layer, image.get(), false);
    renderer.submitRenderJob(late.get());
    EXPECT_EQ(renderer.renderQueueSize(), 0);
    EXPECT_EQ(late->AddRef(), 2) << "only the caller holds a late job";
    late->Release();
}

TEST_F(ViewTest, RendererAbandonsAJobWhoseStartKeepsFailing)
{
    KXCoreViewRender2 renderer;
    const auto layer = makeLayer(context(), "photo");
    // Without an image the context's start fails every time; an inline job with a priority is unbounded, so the
    // frame ends only because the renderer gives the job up.
    auto broken = makeJob(*layer, nullptr, false, 1);
    bool completedBroken = false;
    broken->setDidCompleteJobCallback([&](_KXCoreRenderJobParams) { completedBroken = true; });
    renderer.submitRenderJob(broken.get());
    renderer.advanceRenderFrame(1);
    EXPECT_FALSE(renderer.isRenderStageBusy());
    EXPECT_FALSE(completedBroken);

    // The abandoned job gave its buffer back: the next job renders into the ring buffer.
    const Image image = upload(context(), picture());
    auto good = makeJob(*layer, image.get(), false, 1);
    renderer.submitRenderJob(good.get());
    renderer.advanceRenderFrame(1);
    renderer.advanceRenderFrame(1);
    EXPECT_TRUE(layer->renderRingBuffer()->createReadImage());
    EXPECT_EQ(layer->renderRingBuffer()->readJobID(), good->jobID());
}

TEST_F(ViewTest, RendererWaitsForAPixelJobWithoutBlocking)
{
    KXCoreViewRender2 renderer;
    ASSERT_OK(renderer.prepare({16, 4, 1}));
    const auto layer = makeLayer(context(), "photo");
    const Image image = upload(context(), picture());
    auto job = makeJob(*layer, image.get(), true);
    bool done = false;
    job->setDidCompleteJobCallback([&](_KXCoreRenderJobParams) { done = true; });
    renderer.submitRenderJob(job.get());
    renderer.advanceRenderFrame(10);
    EXPECT_TRUE(renderer.isRenderStageBusy());
    ASSERT_TRUE(waitFor([&] {
        renderer.advanceRenderFrame(10);
        return done;
    }));
    EXPECT_FALSE(renderer.isRenderStageBusy());
    const Image read = layer->renderRingBuffer()->createReadImage();
    ASSERT_TRUE(read);
    EXPECT_TRUE(KXRectFEqual(read->extent(), kPictureExtent));
}

TEST_F(ViewTest, AnOverlayJobMarkedForThePixelCreatorIsRenderedWithinItsFrame)
{
    KXCoreViewRender2 renderer;
    ASSERT_OK(renderer.prepare({16, 4, 1}));
    const auto layer = makeLayer(context(), "overlay");
    const Image image = upload(context(), picture());
    auto job = makeJob(*layer, image.get(), true);
    job->setJobType(KXCoreRenderJob::kJobTypeOverlay);
    job->setRingBuffer(layer->overlayRingBuffer());
    int completed = 0;
    job->setDidCompleteJobCallback([&](_KXCoreRenderJobParams) { ++completed; });
    renderer.submitRenderJob(job.get());

    // The frame renders the whole overlay job before it returns: a completion of the pixel creator could only
    // arrive after it, so waiting for one would never end.
    renderer.advanceOverlayFrame();
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(renderer.isOverlayStageBusy());
    const Image read = layer->overlayRingBuffer()->createReadImage();
    ASSERT_TRUE(read);
    EXPECT_EQ(layer->overlayRingBuffer()->readJobID(), job->jobID());
    EXPECT_TRUE(KXRectFEqual(read->extent(), kPictureExtent));
}

TEST_F(ViewTest, AnOverlayAddedToTheCanvasShowsAsItsLayerDoes)
{
    KXCoreView view;
    const auto shown = KXMakeShared<KXCoreViewLayer>();
    shown->setVisible(true);
    shown->setUpdateOverlayPainterCB([](QPainter*) {});
    const auto hidden = KXMakeShared<KXCoreViewLayer>();
    hidden->setVisible(false);
    hidden->setUpdateOverlayPainterCB([](QPainter*) {});
    view.addSubLayer(shown, "shown");
    view.addSubLayer(hidden, "hidden");
    // A layer that is already visible never announces it again, so a widget hidden here would stay hidden.
    EXPECT_FALSE(shown->widget()->isHidden());
    EXPECT_TRUE(hidden->widget()->isHidden());
    hidden->setVisible(true);
    EXPECT_FALSE(hidden->widget()->isHidden());
}

TEST_F(ViewTest, TheCanvasShowsItsLayerTexelForPixelCentredOverTheCheckerboard)
{
    KXCoreView view;
    view.resize(100, 80);
    view.setBackgroundColor(QColor(20, 40, 60));
    view.setHeartbeatFramesPerSecond(60);
    view.show();
    const Image image = upload(context(), picture(true));
    KXCoreViewLayer* layer = view.defaultLayer();
    layer->setRenderImage(image.get());
    layer->setDefaultImageROI(kPictureExtent);
    layer->setDefaultImageMag(1);
    layer->setVisible(true);

    QImage frame;
    ASSERT_TRUE(waitFor([&] {
        frame = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        return !frame.isNull() && frame.pixel(50, 40) != QColor(20, 40, 60).rgb();
    }));
    const QImage expected = picture();
    const int left = (100 - 40) / 2, top = (80 - 24) / 2;
    int differing = 0;
    for (int y = 12; y < 24; ++y) {
        for (int x = 20; x < 40; ++x)
            differing += maxDifference(frame.pixel(left + x, top + y), expected.pixel(x, y)) > 1;
    }
    EXPECT_EQ(differing, 0) << "the opaque part is not texel for pixel";
    EXPECT_EQ(frame.pixel(5, 5), QColor(20, 40, 60).rgb()) << "outside the photo lies the background";
    // The transparent corner shows the checkerboard's two greys.
    std::set<QRgb> corner;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x)
            corner.insert(frame.pixel(left + x, top + y));
    }
    EXPECT_EQ(corner.size(), 2u);
    EXPECT_TRUE(corner.count(qRgb(255, 255, 255)));
}

TEST_F(ViewTest, DisplayRequestsBeforeTheFirstFrameQueueNothingAndTheHeartbeatSleeps)
{
    KXCoreView view;
    view.resize(64, 48);
    const Image image = upload(context(), picture());
    view.defaultLayer()->setRenderImage(image.get());
    view.defaultLayer()->setDefaultImageROI(kPictureExtent);
    view.defaultLayer()->setVisible(true);
    bool called = false;
    KXCoreView::SetNeedsDisplayParams params;
    params.didDropJobCallback = [&](_KXCoreRenderJobParams) { called = true; };
    params.didCompleteJobCallback = [&](_KXCoreRenderJobParams) { called = true; };
    view.setNeedsDisplay(params);
    EXPECT_EQ(view.renderer().renderQueueSize(), 0);
    EXPECT_FALSE(view.renderer().isRenderStageBusy());
    EXPECT_FALSE(called);

    view.setHeartbeatFramesPerSecond(30);
    EXPECT_EQ(view.heartbeatFramesPerSecond(), 30);
    view.setHeartbeatFramesPerSecond(-5);
    EXPECT_EQ(view.heartbeatFramesPerSecond(), 60);
    view.setHeartbeatFramesPerSecond(60);
    view.show();
    ASSERT_FALSE(view.grabFramebuffer().isNull());
    EXPECT_EQ(view.heartbeatState(), -1);
    // Idle for a second, with nothing to render, the beats slow down.
    EXPECT_TRUE(waitFor([&] { return view.heartbeatState() == 1; }, 5000));
    view.setAllowSleep(false);
    EXPECT_EQ(view.heartbeatState(), -1);

    QRect pixels = view.pointToPix(QRect(10, 20, 30, 40));
    EXPECT_EQ(pixels, QRect(10, 20, 30, 40).adjusted(0, 0, 0, 0)) << "ratio 1 here";
    view.shutdown();
    view.setNeedsDisplay(true);
    EXPECT_EQ(view.renderer().renderQueueSize(), 0);
}

namespace {

/// A provider of one fixed picture, whatever the request.
class FixedProvider final : public KXCoreViewDataProvider {
public:
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        requests.push_back(params.scaleFactor());
        out = KXRetain(image.get()).detach();
        return out ? kKXNoError : kKXErrNoObject;
    }
    _KXRectF origImageRectAt100() override { return rect; }
    _KXRectF filteredImageRectAt100() override { return rect; }
    bool imageLoaded() override { return !KXRectFEmpty(rect); }
    void invalidateCache() override {}

    Image image;
    _KXRectF rect {};
    std::vector<float> requests;
};

/// Has the controller, without fast previews, show the picture in the canvas as a photo of 1000 × 400.
void showPhoto(KXCoreViewController& controller, KXCoreView& canvas, FixedProvider& provider, Image picture)
{
    provider.image = std::move(picture);
    provider.rect = {0, 0, 1000, 400};
    controller.enableFastPreview(false);
    controller.setView(&canvas);
    controller.setDataProvider(&provider);
    controller.activate();
    canvas.show();
}

} // namespace

// A configuration without the controller's bundle is reported, and the settings stay as they were.
TEST(ViewControllerConfig, AMissingBundleIsReportedAndChangesNothing)
{
    const int fps = KXCoreViewController::sDynamicQualityTargetFPS;
    KXCoreViewController::sTraceViewROI = true;
    const auto empty = KXMakeShared<KXConfig>();
    EXPECT_EQ(KXCoreViewController::loadConfig(empty.get()), kKXErrNotFound);
    EXPECT_TRUE(KXCoreViewController::sTraceViewROI);
    EXPECT_EQ(KXCoreViewController::sDynamicQualityTargetFPS, fps);
    KXCoreViewController::sTraceViewROI = false;
}

TEST_F(ViewTest, TheControllerWalksTheZoomStopsAndPansWithinThePhoto)
{
    const auto canvas = KXMakeShared<KXCoreView>();
    canvas->resize(200, 100);
    const auto provider = KXMakeShared<FixedProvider>();
    provider->image = upload(context(), picture());
    KXCoreViewController controller;
    controller.setView(canvas.get());
    // Before a photo is loaded its rectangle is empty: the fit is the clamp's, and a pan divides by nothing.
    controller.setDataProvider(provider.get());
    EXPECT_FLOAT_EQ(controller.calcFitMag(), 0.98f);
    controller.activate();
    controller.panBy(10, 10);
    EXPECT_FLOAT_EQ(controller.viewCenterRI().x, 0.5f);
    EXPECT_FALSE(std::isnan(controller.riRectForROI().x));

    provider->rect = {0, 0, 1000, 400};
    controller.zoomToFit(false);
    // 200 x 0.99 / 1000 = 0.198, less 2 %, in hundredths.
    EXPECT_FLOAT_EQ(controller.calcFitMag(), 0.19f);
    EXPECT_FLOAT_EQ(canvas->defaultLayer()->overlayImageMag(), 0.19f);
    std::vector<float> stops;
    for (int i = 0; i < 12; ++i) {
        controller.zoomIn(false);
        stops.push_back(controller.viewMag());
    }
    const std::vector<float> expected {0.25f, 1.0f / 3, 0.5f, 2.0f / 3, 1, 2, 3, 4, 4, 4, 4, 4};
    EXPECT_EQ(stops, expected);
    controller.zoomOut(false);
    EXPECT_FLOAT_EQ(controller.viewMag(), 3);

    // At 100 % the ROI is the canvas around the centre; panning clamps to the photo.
    controller.zoomToMag(1, false);
    _KXRectF roi = canvas->defaultLayer()->renderImageROI();
    EXPECT_FLOAT_EQ(roi.x, 400);
    EXPECT_FLOAT_EQ(roi.width, 200);
    controller.panBy(-100, 0);
    roi = canvas->defaultLayer()->renderImageROI();
    EXPECT_FLOAT_EQ(roi.x, 500);
    controller.panBy(100000, -100000);
    EXPECT_FLOAT_EQ(controller.viewCenterRI().x, 0);
    EXPECT_FLOAT_EQ(controller.viewCenterRI().y, 1);
    controller.zoomToMagOrFit(0.195f, false);
    EXPECT_EQ(controller.viewMag(), 0) << "within 0.01 of fit is fit";
    EXPECT_FLOAT_EQ(controller.viewCenterRI().x, 0.5f);
    controller.deactivate();
}

// What the controller's conversions would divide by zero: a photo rectangle that is still empty, a canvas with no
// room (a fit, and so a screen magnification, of 0) and a zoom to magnification 0. Each keeps a finite answer: the
// photo's centre, the centre it has, or the point unzoomed. A zoom of no layer, which would be read through null,
// changes nothing.
TEST_F(ViewTest, TheControllerGuardsEveryConversionThatWouldDivideByZero)
{
    const auto canvas = KXMakeShared<KXCoreView>();
    canvas->resize(0, 0);
    const auto provider = KXMakeShared<FixedProvider>();
    struct Controller final : KXCoreViewController {
        using KXCoreViewController::zoomToMagForLayer;
    } controller;
    controller.setView(canvas.get());
    controller.setDataProvider(provider.get());
    controller.activate();
    const auto finite = [](_KXPointF p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    struct Row {
        const char* what;
        std::function<_KXPointF()> answer;
        _KXPointF expected;
    };
    const std::vector<Row> emptyPhoto {
        {"worldToRI of an empty photo",
         [&] {
             return controller.worldToRI({10, 10}, 1);
         },
         {0.5f, 0.5f}},
        {"panBy over an empty photo",
         [&] {
             controller.panBy(10, 10);
             return controller.viewCenterRI();
         },
         {0.5f, 0.5f}},
        {"a zoom centre towards magnification 0",
         [&] {
             return controller.calcZoomCenterRIFromFixedPointRI({0.25f, 0.25f}, 1, 0);
         },
         {0.5f, 0.5f}},
        {"a zoom of no layer",
         [&] {
             controller.zoomToMagForLayer(nullptr, 2);
             return controller.viewCenterRI();
         },
         {0.5f, 0.5f}},
    };
    for (const Row& row : emptyPhoto) {
        const _KXPointF p = row.answer();
        EXPECT_TRUE(finite(p)) << row.what;
        EXPECT_FLOAT_EQ(p.x, row.expected.x) << row.what;
        EXPECT_FLOAT_EQ(p.y, row.expected.y) << row.what;
    }

    provider->rect = {0, 0, 1000, 400};
    ASSERT_EQ(controller.screenMag(), 0) << "a canvas with no room fits the photo at 0";
    KXCoreViewLayer* layer = canvas->defaultLayer();
    const std::vector<Row> noRoom {
        {"localToWorld at screen magnification 0",
         [&] {
             return controller.localToWorld({10, 20}, 1);
         },
         layer->localToWorld(_KXPointF {10, 20})},
        {"worldToLocal from magnification 0",
         [&] {
             return controller.worldToLocal({10, 20}, 0);
         },
         layer->worldToLocal(_KXPointF {10, 20})},
    };
    for (const Row& row : noRoom) {
        const _KXPointF p = row.answer();
        EXPECT_TRUE(finite(p)) << row.what;
        EXPECT_FLOAT_EQ(p.x, row.expected.x) << row.what;
        EXPECT_FLOAT_EQ(p.y, row.expected.y) << row.what;
    }
    controller.deactivate();

    // A mask image that a derived controller asks for before it has a provider, which would be asked through null,
    // is none.
    struct Unprovided final : KXCoreViewController {
        using KXCoreViewController::createImageFromDatasourceMask;
    } unprovided;
    KXCoreStackCreateImageParams params(QStringLiteral("mask"));
    EXPECT_FALSE(unprovided.createImageFromDatasourceMask(params)) << "a mask image without a provider";
}

TEST_F(ViewTest, AnAnimatedZoomEndsSoonWithDrawingBackOn)
{
    const auto canvas = KXMakeShared<KXCoreView>();
    canvas->resize(200, 100);
    canvas->setHeartbeatFramesPerSecond(60);
    const auto provider = KXMakeShared<FixedProvider>();
    KXCoreViewController controller;
    showPhoto(controller, *canvas, *provider, upload(context(), picture()));
    ASSERT_TRUE(waitFor([&] {
        canvas->grabFramebuffer();
        return !canvas->currentFrame().empty();
    }));

    const KXStopwatch stopwatch;
    ASSERT_TRUE(controller.smoothZoomToMag(1));
    KXCoreViewSmoothZoomLayer* zoom = controller.smoothZoomLayer();
    EXPECT_TRUE(zoom->isZooming());
    EXPECT_TRUE(canvas->smoothZoom());
    ASSERT_TRUE(waitFor([&] { return !zoom->isZooming(); }, 2000));
    // Six steps of 16 ms, and a seventh tick that ends it.
    EXPECT_GE(stopwatch.ElapsedMilliseconds(), 80);
    EXPECT_FLOAT_EQ(controller.viewMag(), 1);
    EXPECT_FALSE(canvas->smoothZoom());
    ASSERT_TRUE(waitFor([&] { return canvas->isDrawingEnabled(); }, 5000)) << "drawing stays off after the zoom";
    // Zooming to where it is zooms at once.
    EXPECT_FALSE(controller.smoothZoomToMag(1.005f));

    // A zoom whose final render is never queued (the layer is hidden) turns drawing back on by itself.
    KXCoreViewSmoothZoomParams params;
    params.dataProvider = provider.get();
    params.fitMag = controller.calcFitMag();
    ASSERT_OK(zoom->zoomStart(&controller, params));
    zoom->zoomUpdateMag(2);
    canvas->defaultLayer()->setVisible(false);
    zoom->zoomEnd();
    EXPECT_TRUE(canvas->isDrawingEnabled());
    EXPECT_EQ(zoom->zoomStart(nullptr, params), kKXErrBadData);
    controller.deactivate();
}

// A layer deactivated in the middle of an animated zoom stops animating: left ticking, its next step would end a zoom
// that it no longer holds and send the view to the fitting magnification.
TEST_F(ViewTest, AnAnimatedZoomStopsWhenItsLayerIsDeactivated)
{
    const auto canvas = KXMakeShared<KXCoreView>();
    canvas->resize(200, 100);
    const auto provider = KXMakeShared<FixedProvider>();
    KXCoreViewController controller;
    showPhoto(controller, *canvas, *provider, upload(context(), picture()));
    controller.zoomToMag(1, false);
    ASSERT_FLOAT_EQ(controller.viewMag(), 1);

    ASSERT_TRUE(controller.smoothZoomToMag(2));
    KXCoreViewSmoothZoomLayer* zoom = controller.smoothZoomLayer();
    zoom->deactivate();
    EXPECT_FALSE(waitFor([&] { return controller.viewMag() != 1; }, 300))
        << "the view was zoomed to " << controller.viewMag();
    controller.deactivate();
}

TEST_F(ViewTest, TheLayerSummaryIsLoggedWhenTheTreeChangesAndThePipelineLinesNameTheirStage)
{
    std::vector<std::string> lines;
    const KXLogHandler previous = KXLogSetHandler([&](std::string_view line) { lines.emplace_back(line); });
    KXCoreView view;
    view.setObjectName("Canvas");
    const auto count = [&](const char* text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    view.dumpViewLayerInfo(false);
    view.dumpViewLayerInfo(false);
    EXPECT_EQ(count("Dumping view layers for Canvas"), 1);
    view.dumpViewLayerInfo(true);
    EXPECT_EQ(count("Dumping view layers for Canvas"), 2);
    view.defaultLayer()->setVisible(true);
    view.dumpViewLayerInfo(false);
    EXPECT_EQ(count("Dumping view layers for Canvas"), 3);
    EXPECT_EQ(count("   Default Layer "), 3);

    KXCoreView::sTraceScreenFrameImages = true;
    view.resize(64, 48);
    view.setHeartbeatFramesPerSecond(60);
    const Image image = upload(context(), picture());
    view.defaultLayer()->setRenderImage(image.get());
    view.defaultLayer()->setDefaultImageROI(kPictureExtent);
    view.show();
    EXPECT_TRUE(waitFor([&] {
        view.grabFramebuffer();
        return count("checkerboard-output view:Canvas") > 0;
    }));
    KXCoreView::sTraceScreenFrameImages = false;
    EXPECT_GT(count("KXCoreView::submitNextScreenFrame> queue-render view:Canvas"), 0);
    EXPECT_GT(count("KXCoreView::submitNextScreenFrame> read-buffer view:Canvas"), 0);
    KXLogSetHandler(previous);
}
