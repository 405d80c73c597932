#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXCoreViewController.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewSmoothZoomLayer.h"
#include "Common/KXCoreEdit/View/KXNativeGestureMgr.h"
#include "Common/KXCoreEdit/View/KXTouchGesture.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Common/KXCoreEdit/View/CanvasTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTabletEvent>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>

namespace {

using Image = KXSharedPtrCpp<KXCoreImage>;

constexpr _KXRectF kPhoto {0, 0, 400, 200};

/// One colour everywhere, or a left-to-right ramp of red.
QImage pixels(QColor color, bool ramp = false)
{
    QImage image(int(kPhoto.width), int(kPhoto.height), QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ramp ? qRgba(x * 255 / (image.width() - 1), 0, 0, 255) : color.rgba());
    }
    return image;
}

Image upload(KXGPUContext* context, const QImage& image)
{
    return uploadPicture(context, image, kPhoto);
}

/// The edited picture for "full_stack", the unedited one for "original_image"; the photo's rectangle is empty until
/// `loaded`. Records each request.
class TwoImageProvider final : public KXCoreViewDataProvider {
public:
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        types.push_back(params.imageType());
        rates.push_back(params.downSampleScale());
        const Image& image = params.imageType() == QLatin1String("original_image") ? original : edited;
        out = KXRetain(image.get()).detach();
        return out ? kKXNoError : kKXErrNoObject;
    }
    _KXRectF origImageRectAt100() override { return filteredImageRectAt100(); }
    _KXRectF filteredImageRectAt100() override { return loaded ? kPhoto : _KXRectF {}; }
    bool imageLoaded() override { return loaded; }
    void invalidateCache() override {}

    Image edited, original;
    bool loaded = true;
    std::vector<QString> types;
    std::vector<float> rates;
};

class ViewInteraction : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        provider = KXMakeShared<TwoImageProvider>();
        provider->edited = upload(context(), pixels(Qt::blue));
        provider->original = upload(context(), pixels(Qt::red, true));
        startCanvas({400, 200}, provider.get());
    }

    KXSharedPtrCpp<TwoImageProvider> provider;
};

QMouseEvent mouse(QEvent::Type type, QPointF at)
{
    return QMouseEvent(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
}

} // namespace

// A controller activated while it is already in split mode shows the separator at once: the mode doesn't change again
// to show it, and without it the split picture could not be divided anew.
TEST_F(ViewInteraction, AControllerActivatedInSplitModeShowsItsSeparatorAtOnce)
{
    controller->setDisplayMode(kKXPreviewDisplayModeSplit);
    controller->activate();
    ASSERT_NE(controller->splitScreenLayer(), nullptr);
    EXPECT_TRUE(controller->splitScreenLayer()->visible());
    EXPECT_TRUE(controller->splitScreenLayer()->enabled());
}

// Split mode shows the unedited picture left of the separator and the edited one right of it; the separator is dragged
// only after the pointer has found it, and stays inside the photo.
TEST_F(ViewInteraction, SplitScreenShowsBeforeLeftAndAfterRightAndKeepsTheSeparatorInside)
{
    controller->zoomToMag(1, false);
    controller->activate();
    canvas->show();
    ASSERT_NE(controller->splitScreenLayer(), nullptr);
    EXPECT_FALSE(controller->splitScreenLayer()->visible());
    provider->types.clear();
    controller->setDisplayMode(kKXPreviewDisplayModeSingle);
    EXPECT_TRUE(provider->types.empty()) << "the mode already set requests nothing";

    controller->setDisplayMode(kKXPreviewDisplayModeSplit);
    EXPECT_TRUE(controller->splitScreenLayer()->visible());
    QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_GT(qRed(frame.pixel(100, 100)), 0);
    EXPECT_EQ(qBlue(frame.pixel(100, 100)), 0) << "left: the unedited picture";
    EXPECT_EQ(frame.pixel(300, 100), qRgb(0, 0, 255)) << "right: the edited picture";

    const QSignalSpy disabled(controller.get(), &KXCoreViewController::disableCurrentToolSignal);
    const QSignalSpy enabled(controller.get(), &KXCoreViewController::enableCurrentToolSignal);
    KXCoreViewLayer* const split = controller->splitScreenLayer();
    // Dragging without first finding the separator moves nothing.
    QMouseEvent press = mouse(QEvent::MouseButtonPress, {100, 50});
    split->mousePressEvent(&press);
    QMouseEvent drag = mouse(QEvent::MouseMove, {120, 50});
    split->mouseMoveEvent(&drag);
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, {120, 50});
    split->mouseReleaseEvent(&release);
    EXPECT_FLOAT_EQ(controller->splitPos(), 0.5f);
    // Each move within five pixels is on it and takes the tool away; leaving it gives the tool back once.
    for (float x : {197.f, 198.f, 230.f, 240.f}) {
        QMouseEvent hover = mouse(QEvent::MouseMove, {x, 50});
        split->mouseMoveEvent(&hover);
    }
    EXPECT_EQ(disabled.count(), 2);
    EXPECT_EQ(enabled.count(), 1);
    QMouseEvent onIt = mouse(QEvent::MouseMove, {202, 50});
    split->mouseMoveEvent(&onIt);
    split->mousePressEvent(&press);
    QMouseEvent far = mouse(QEvent::MouseMove, {-50, 50});
    split->mouseMoveEvent(&far);
    split->mouseReleaseEvent(&release);
    frame = nextFrame();
    // Dragged past the left edge it is put back 10 pixels inside the photo.
    EXPECT_FLOAT_EQ(controller->splitPos(), 10.0f / 400);
    EXPECT_EQ(frame.pixel(300, 100), qRgb(0, 0, 255));
    EXPECT_EQ(frame.pixel(30, 100), qRgb(0, 0, 255));
    EXPECT_EQ(qBlue(frame.pixel(4, 100)), 0);

    // Without the preview, split mode shows the plain unedited picture.
    controller->setShowPreview(false);
    frame = nextFrame();
    EXPECT_EQ(qBlue(frame.pixel(300, 100)), 0);
}

// Split mode chosen before the view is activated shows its separator from the start: choosing split again would
// change nothing, so a hidden separator could never be found and dragged.
TEST_F(ViewInteraction, SplitModeChosenBeforeActivationShowsItsSeparator)
{
    controller->setDisplayMode(kKXPreviewDisplayModeSplit);
    controller->activate();
    ASSERT_NE(controller->splitScreenLayer(), nullptr);
    EXPECT_TRUE(controller->splitScreenLayer()->enabled());
    EXPECT_TRUE(controller->splitScreenLayer()->visible());
    controller->setDisplayMode(kKXPreviewDisplayModeSplit);
    EXPECT_TRUE(controller->splitScreenLayer()->visible());
}

// Before a photo is loaded its rectangle may be empty: split mode keeps its separator where it was.
TEST_F(ViewInteraction, SplitModeBeforeAPhotoIsLoadedKeepsItsSeparator)
{
    provider->loaded = false;
    controller->activate();
    controller->setDisplayMode(kKXPreviewDisplayModeSplit);
    QMouseEvent hover = mouse(QEvent::MouseMove, {10, 10});
    controller->splitScreenLayer()->mouseMoveEvent(&hover);
    const float kept = controller->splitPos();
    EXPECT_TRUE(std::isfinite(kept));
    controller->setNeedsImage(nullptr);
    EXPECT_FLOAT_EQ(controller->splitPos(), kept);
}

// Sampling reads the newest completed render, 3 x 3 pixels around the point; nothing before the first render.
TEST_F(ViewInteraction, SamplingReadsTheNewestRenderAndPointsOffThePhotoAreOffIt)
{
    provider->edited = provider->original;
    int r = 1, g = 1, b = 1;
    controller->activate();
    EXPECT_FALSE(controller->sampleColorAtWorld({100, 100}, r, g, b));
    EXPECT_EQ(r + g + b, 0);
    controller->zoomToMag(1, false);
    canvas->show();
    nextFrame();
    ASSERT_TRUE(controller->sampleColorAtWorld({100, 100}, r, g, b));
    EXPECT_NEAR(r, 100 * 255 / 399, 1);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // At the corner only the four pixels inside count: red 0 and 1 of 399.
    ASSERT_TRUE(controller->sampleColorAtWorld({0, 0}, r, g, b));
    EXPECT_LE(r, 1);
    EXPECT_FALSE(controller->sampleColorAtWorld({-5, -5}, r, g, b));

    // At fit, 400 x 200 in 400 x 200 shows at 0.97 (0.99, less 2 %): 6 pixels of margin left and right.
    controller->zoomToFit(false);
    EXPECT_FALSE(controller->pointInPhotoRect({3, 100}));
    EXPECT_TRUE(controller->pointInPhotoRect({200, 100}));
}

// The rate of each request follows the preview quality: 2 x the magnification inside down-sample mode (above 0.5),
// back to 1 with one more request when the last bracket ends.
TEST_F(ViewInteraction, PreviewQualityDownSamplesOnlyWhereItSays)
{
    controller->activate();
    controller->zoomToMag(0.8f, false);
    controller->beginDownSampleMode();
    controller->setNeedsImage(nullptr);
    EXPECT_FLOAT_EQ(provider->rates.back(), 1) << "quality 0 never down-samples";
    EXPECT_EQ(controller->downSampleCount(), 0);

    controller->setPreviewQuality(kPreviewQualityInteraction);
    controller->beginDownSampleMode();
    controller->beginDownSampleMode();
    EXPECT_FLOAT_EQ(provider->rates.back(), 1.6f);
    controller->endDownSampleMode();
    EXPECT_EQ(controller->downSampleCount(), 1);
    const size_t before = provider->rates.size();
    controller->endDownSampleMode();
    ASSERT_GT(provider->rates.size(), before) << "the last end asks for the full-resolution image";
    EXPECT_FLOAT_EQ(provider->rates.back(), 1);
    controller->endDownSampleMode();
    EXPECT_EQ(controller->downSampleCount(), 0);

    controller->zoomToMag(0.4f, false);
    controller->beginDownSampleMode();
    EXPECT_FLOAT_EQ(provider->rates.back(), 1) << "at 0.4 nothing is down-sampled";
    controller->endDownSampleMode();

    controller->zoomToMag(0.8f, false);
    controller->setPreviewQuality(kPreviewQualityAlways);
    EXPECT_FLOAT_EQ(provider->rates.back(), 1.6f);
    controller->setPreviewQuality(kPreviewQualityFull);
    EXPECT_FLOAT_EQ(provider->rates.back(), 1);
    controller->setDynamicQualityEnabled(true);
    EXPECT_FALSE(controller->isDynamicQualityEnabled());
    EXPECT_FALSE(canvas->shouldCollectTimingData());
}

// A trackpad flick at fit swipes once per scroll; zoomed in, momentum pans; with Alt the wheel goes to the host.
TEST_F(ViewInteraction, TrackpadMomentumSwipesOnceAtFitAndPansWhenZoomed)
{
    controller->activate();
    const QSignalSpy swipes(controller.get(), &KXCoreViewController::swipeSignal);
    int wheels = 0;
    QObject::connect(controller.get(), &KXCoreViewController::wheelEventSignal, [&] { ++wheels; });
    const auto scroll = [&](Qt::ScrollPhase phase, int dx, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event({10, 10}, {10, 10}, QPoint(dx, 0), QPoint(0, 0), Qt::NoButton, modifiers, phase, false);
        controller->wheelEvent(&event);
    };
    scroll(Qt::ScrollMomentum, 80);
    EXPECT_EQ(swipes.count(), 0);
    scroll(Qt::ScrollMomentum, 81);
    scroll(Qt::ScrollMomentum, 200);
    ASSERT_EQ(swipes.count(), 1);
    EXPECT_EQ(swipes.at(0).at(0).toPoint(), QPoint(1, 0));
    scroll(Qt::ScrollEnd, 0);
    scroll(Qt::ScrollMomentum, -90);
    ASSERT_EQ(swipes.count(), 2);
    EXPECT_EQ(swipes.at(1).at(0).toPoint(), QPoint(-1, 0));
    EXPECT_EQ(wheels, 0);

    controller->zoomToMag(1, false);
    const float x = controller->viewCenterRI().x;
    scroll(Qt::ScrollMomentum, 40);
    EXPECT_FLOAT_EQ(controller->viewCenterRI().x, x - 40 / kPhoto.width);
    EXPECT_EQ(swipes.count(), 2);
    scroll(Qt::ScrollUpdate, 300, Qt::AltModifier);
    scroll(Qt::NoScrollPhase, 0);
    EXPECT_EQ(wheels, 2);

    // A simulated move reaches the host like a real one, with no button held.
    int moves = 0;
    QObject::connect(controller.get(), &KXCoreViewController::mouseMoveEventSignal,
                     [&](QMouseEvent* event) { moves += event->buttons() == Qt::NoButton; });
    canvas->simulateMouseMove();
    EXPECT_EQ(moves, 1);
}

// Two fingers on the canvas go through the real recognisers: moving together they pan the zoomed view, spreading they
// start a pinch zoom; a touchpad's native zoom reports 1 plus its deltas.
// Two fingers hold the mouse off only while they touch: the canvas takes the whole touch sequence, so it sees the
// fingers lift, and a mouse press after them comes through.
// Keys go to the delegate; without one the canvas keeps them, as it keeps every other input it has no one to give.
TEST_F(ViewInteraction, KeysWithoutADelegateStayWithTheCanvas)
{
    controller->activate();
    KXCoreViewDelegate* delegate = canvas->delegate();
    ASSERT_TRUE(delegate);
    canvas->uninstallDelegate();
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(canvas.get(), &key);
        EXPECT_TRUE(key.isAccepted()) << type;
    }
    canvas->setDelegate(delegate);
}

TEST_F(ViewInteraction, AMousePressAfterTwoFingersLiftComesThrough)
{
    controller->activate();
    controller->enableGestures();
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    const std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
    QTest::touchEvent(canvas.get(), touch.get()).press(0, {150, 100}).press(1, {210, 100});
    QTest::touchEvent(canvas.get(), touch.get()).move(0, {152, 100}).move(1, {212, 100});
    QTest::touchEvent(canvas.get(), touch.get()).release(0, {152, 100}).release(1, {212, 100});
    QCoreApplication::processEvents();
    QSignalSpy presses(canvas.get(), &KXCoreView::mousePress);
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, {100, 80});
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, {100, 80});
    EXPECT_TRUE(presses.count() > 0 || presses.wait(2000)) << "the mouse stays blocked after the fingers lifted";
}

TEST_F(ViewInteraction, TouchAndNativeGesturesPanAndPinchThroughTheRecognisers)
{
    controller->zoomToMag(1, false);
    controller->activate();
    controller->enableGestures();
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    // The test owns the device that it makes.
    const std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
    QPointingDevice* const device = touch.get();
    const QSignalSpy pinchBegins(controller.get(), &KXCoreViewController::pinchZoomBegin);
    const QSignalSpy pinchEnds(controller.get(), &KXCoreViewController::pinchZoomEnd);
    int gestures = 0;
    QObject::connect(controller.get(), &KXCoreViewController::gestureEventSignal, [&] { ++gestures; });

    // Two fingers moving 20 pixels left together, 60 apart all the time.
    const float before = controller->viewCenterRI().x;
    QTest::touchEvent(canvas.get(), device).press(0, {150, 100}).press(1, {210, 100});
    for (int step = 1; step <= 4; ++step)
        QTest::touchEvent(canvas.get(), device).move(0, {150 - 5 * step, 100}).move(1, {210 - 5 * step, 100});
    QTest::touchEvent(canvas.get(), device).release(0, {130, 100}).release(1, {190, 100});
    QCoreApplication::processEvents();
    EXPECT_GT(gestures, 0);
    EXPECT_GT(controller->viewCenterRI().x, before) << "the fingers dragged the photo left: the view moved right";

    // Spreading from 60 to 120 apart pinches.
    QTest::touchEvent(canvas.get(), device).press(0, {170, 100}).press(1, {230, 100});
    for (int step = 1; step <= 6; ++step)
        QTest::touchEvent(canvas.get(), device).move(0, {170 - 5 * step, 100}).move(1, {230 + 5 * step, 100});
    QTest::touchEvent(canvas.get(), device).release(0, {140, 100}).release(1, {260, 100});
    QCoreApplication::processEvents();
    EXPECT_EQ(pinchBegins.count(), 1);
    EXPECT_EQ(pinchEnds.count(), 1);

    // Turning the touch gestures on leaves native gestures off: a touchpad's pinch on the canvas goes to the widget.
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, device, 2, {150, 100}, {150, 100}, {150, 100}, 0.2, {});
    QCoreApplication::sendEvent(canvas.get(), &zoom);
    QNativeGestureEvent end(Qt::EndNativeGesture, device, 2, {150, 100}, {150, 100}, {150, 100}, 0, {});
    QCoreApplication::sendEvent(canvas.get(), &end);
    EXPECT_EQ(pinchBegins.count(), 1);
    EXPECT_EQ(pinchEnds.count(), 1);

    std::vector<float> scales;
    KXNativeGestureMgr manager;
    int begins = 0, ends = 0;
    manager.setPinchZoomBeginCB([&] { ++begins; });
    manager.setPinchZoomScaleCB([&](float value) { scales.push_back(value); });
    manager.setPinchZoomEndCB([&] { ++ends; });
    const auto native = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, device, 2, {10, 10}, {10, 10}, {10, 10}, value, {});
        manager.nativeGestureEvent(&event);
    };
    native(Qt::EndNativeGesture, 0);
    EXPECT_EQ(ends, 0) << "an end without a gesture calls nothing";
    manager.nativeGestureEvent(nullptr);
    EXPECT_EQ(begins + ends, 0) << "no event, which would be read through null, calls nothing";
    for (double delta : {0.1, 0.1, -0.05})
        native(Qt::ZoomNativeGesture, delta);
    native(Qt::EndNativeGesture, 0);
    native(Qt::ZoomNativeGesture, 0.5);
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(scales.size(), 4u);
    EXPECT_NEAR(scales[0], 1.1f, 1e-5);
    EXPECT_NEAR(scales[1], 1.2f, 1e-5);
    EXPECT_NEAR(scales[2], 1.15f, 1e-5);
    EXPECT_NEAR(scales[3], 1.5f, 1e-5) << "a second zoom starts from 1";
}

TEST(ViewGestures, SwipeDirectionsAndTypes)
{
    struct Case {
        QPointF to;
        float direction;
        KXSwipeGesture::SwipeType type;
    };
    for (const Case& c :
         {Case {{0, -10}, 0, KXSwipeGesture::kSwipeUp}, Case {{-10, 0}, 270, KXSwipeGesture::kSwipeLeft},
          Case {{0, 10}, 180, KXSwipeGesture::kSwipeDown}, Case {{10, 0}, 90, KXSwipeGesture::kSwipeRight}}) {
        EXPECT_FLOAT_EQ(KXSwipeGesture::calcDirection({0, 0}, c.to), c.direction);
        EXPECT_EQ(KXSwipeGesture::calcSwipeType(c.direction), c.type);
    }
    EXPECT_EQ(KXSwipeGesture::calcSwipeType(400), KXSwipeGesture::kSwipeNone);
    const Qt::GestureType pan = KXTouchGesture::panGesture();
    EXPECT_NE(pan, 0);
    EXPECT_EQ(KXTouchGesture::panGesture(), pan);
    EXPECT_NE(KXTouchGesture::pinchGesture(), pan);
    KXPinchGesture pinch;
    EXPECT_DOUBLE_EQ(pinch.scale(), 0) << "no points yet";
}

// Zooming out with the asynchronous proxy: the proxy of the whole photo is rendered on the engine thread while the
// zoom goes on, and arrives on the GUI thread; the zoom ends at its target with drawing on.
TEST_F(ViewInteraction, AZoomOutWithTheAsynchronousProxyGetsItWithoutBlocking)
{
    controller->zoomToMag(2, false);
    controller->activate();
    canvas->show();
    nextFrame();
    controller->smoothZoomBegin(false);
    KXCoreViewSmoothZoomLayer* const zoom = controller->smoothZoomLayer();
    ASSERT_NE(zoom, nullptr);
    zoom->setAsyncProxy(true);
    zoom->zoomUpdateMag(0.5f);
    EXPECT_FALSE(zoom->hasProxyImage()) << "not made on the GUI thread";
    canvas->update();
    ASSERT_TRUE(waitFor([&] {
        canvas->grabFramebuffer();
        return zoom->hasProxyImage();
    }));
    controller->smoothZoomEnd();
    EXPECT_FLOAT_EQ(controller->viewMag(), 0.5f);
    EXPECT_FALSE(zoom->isZooming());
    EXPECT_TRUE(waitFor([&] { return canvas->isDrawingEnabled(); }));
    EXPECT_EQ(canvas->defaultLayer()->sublayerWithRenderID("animate_zoom"), nullptr) << "detached after the zoom";
}

// A pen the canvas doesn't handle is left to Qt, which makes mouse events of it: while the pen is down those moves
// reach the canvas at most once each 10 ms; once it is up, every move does.
TEST_F(ViewInteraction, TheMouseMovesOfAnUnhandledPenAreKeptToOneEach10Milliseconds)
{
    canvas->setTabletEventsEnabled(false);
    const QSignalSpy moves(canvas.get(), &KXCoreView::mouseMove);
    const QPointingDevice pen(QStringLiteral("pen"), 7, QInputDevice::DeviceType::Stylus,
                              QPointingDevice::PointerType::Pen,
                              QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    const auto tablet = [&](QEvent::Type type) {
        QTabletEvent event(type, &pen, {50, 50}, {50, 50}, 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QCoreApplication::sendEvent(canvas.get(), &event);
        return event.isAccepted();
    };
    QMouseEvent move = mouse(QEvent::MouseMove, {60, 50});
    QCoreApplication::sendEvent(canvas.get(), &move);
    ASSERT_EQ(moves.count(), 1);

    EXPECT_FALSE(tablet(QEvent::TabletPress)) << "left for Qt";
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(waitFor([&] { return since.hasExpired(10); }));
    QCoreApplication::sendEvent(canvas.get(), &move);
    EXPECT_EQ(moves.count(), 2) << "10 ms after the last one";
    since.restart();
    QCoreApplication::sendEvent(canvas.get(), &move);
    if (!since.hasExpired(9))
        EXPECT_EQ(moves.count(), 2) << "dropped: less than 10 ms after the last one";

    EXPECT_FALSE(tablet(QEvent::TabletRelease));
    const int before = int(moves.count());
    QCoreApplication::sendEvent(canvas.get(), &move);
    QCoreApplication::sendEvent(canvas.get(), &move);
    EXPECT_EQ(moves.count(), before + 2) << "the pen is up";
}

// The deferred press and release, invoked through the meta-object before the canvas holds a copy of the event to
// deliver, deliver nothing: there is no event to hand on. Each row gives the presses and releases that it delivers.
TEST_F(ViewInteraction, TheDeferredPressAndReleaseWithoutAStoredEventDeliverNothing)
{
    canvas->uninstallDelegate();
    const QSignalSpy presses(canvas.get(), &KXCoreView::mousePress);
    const QSignalSpy releases(canvas.get(), &KXCoreView::mouseRelease);
    const struct {
        const char* what;
        std::function<void()> invoke;
        int presses, releases;
    } rows[] = {
        {"a press before any press", [&] { QMetaObject::invokeMethod(canvas.get(), "genuineMousePressSlot"); }, 0, 0},
        {"a release after a press and before any release",
         [&] {
             QMouseEvent press = mouse(QEvent::MouseButtonPress, {60, 50});
             QCoreApplication::sendEvent(canvas.get(), &press);
             QMetaObject::invokeMethod(canvas.get(), "genuineMouseReleaseSlot");
         },
         1, 0},
    };
    for (const auto& row : rows) {
        const auto pressed = presses.count();
        const auto released = releases.count();
        row.invoke();
        EXPECT_EQ(presses.count() - pressed, row.presses) << row.what;
        EXPECT_EQ(releases.count() - released, row.releases) << row.what;
    }
}
