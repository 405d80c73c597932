/*
 * Tests the crop overlay in a real view, both as drawn pixels and as mouse behaviour. The fixture
 * joins a canvas, a controller and a provider that returns one plain blue image. The drawing test
 * adds a crop layer to the controller, requests an image, waits for the renderer to fall idle and
 * reads colours from the grabbed frame. The gripper test draws no frame: it gives the layer its
 * geometry by hand, then asks for hits and sends mouse events to it directly.
 */
#include "Common/KXCoreImage/Controllers/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/View/KXCoreView.h"
#include "Common/KXCoreImage/View/KXCoreViewController.h"
#include "Common/KXCoreImage/View/KXCoreViewCropLayer.h"
#include "Common/KXCoreImage/View/KXCoreViewDataProvider.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Support/GPUTest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>

#include <functional>

namespace {

using Image = KXSharedPtrCpp<KXCoreImage>;

// Texture, logical extent and canvas share this size, so at a magnification of 1 a document
// coordinate is also a pixel position in the frame.
constexpr _KXRectF kPhoto {0, 0, 400, 200};

Image uploadColor(KXGPUContext* context, QColor color)
{
    QImage image(int(kPhoto.width), int(kPhoto.height), QImage::Format_RGBA8888);
    image.fill(color);
    const CFDataPtr data = CFData::make(image.constBits(), image.sizeInBytes());
    KXSharedPtrCpp<KXGPUTexture> texture;
    KXGPUTextureCreateParams params({image.width(), image.height(), 0}, KXGPUFormat::R8G8B8A8_UNORM, data);
    params.setLogicalExtent(kPhoto);
    EXPECT_OK(context->createTexture(params, texture.outRef()));
    return KXCoreImage::imageFromKXGPUTexture(texture, kPhoto);
}

// Keeps the event loop running in slices of up to 5 ms, since a blocking wait would hold up the
// events that the condition may depend on. Returns false once the time is over, with the condition
// still unmet.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000)
{
    const KXStopwatch stopwatch;
    while (!condition()) {
        if (stopwatch.ElapsedMilliseconds() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class OneImageProvider final : public KXCoreViewDataProvider {
public:
    int createImage(KXCoreStackCreateImageParams&, KXCoreImage*& out) override
    {
        // The caller receives a reference of its own, and the provider keeps the one in its field
        // for later requests.
        out = KXRetain(image.get()).detach();
        return out ? kKXNoError : kKXErrNoObject;
    }
    _KXRectF origImageRectAt100() override { return kPhoto; }
    _KXRectF filteredImageRectAt100() override { return kPhoto; }
    bool imageLoaded() override { return true; }
    void invalidateCache() override {}

    Image image;
};

// Records the reported changes in order, so that a test can compare the whole sequence and notice
// extra calls too.
struct Changes final : KXCoreCropLayerDelegate {
    void gripperChanged(KXCropOverlayGripper previous, KXCropOverlayGripper current) override
    {
        seen.emplace_back(previous, current);
    }
    std::vector<std::pair<KXCropOverlayGripper, KXCropOverlayGripper>> seen;
};

class ViewOverlay : public GPUTest {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp before any member is set, and TearDown runs even so. That is why
        // TearDown checks the controller and the canvas for null.
        if (QGuiApplication::platformName() == u"offscreen")
            GTEST_SKIP() << "needs a window system; ctest provides one";
        GPUTest::SetUp();
        ASSERT_OK(KXCorePixelCreator::sharedInstance()->startup());
        canvas = KXMakeShared<KXCoreView>();
        canvas->resize(int(kPhoto.width), int(kPhoto.height));
        canvas->setHeartbeatFramesPerSecond(60);
        provider = KXMakeShared<OneImageProvider>();
        // The upload needs the GPU context, so it has to come after the base class's SetUp.
        provider->image = uploadColor(context(), QColor(0, 0, 255));
        controller = std::make_unique<KXCoreViewController>();
        controller->enableFastPreview(false);
        // The tests compare exact colours, which a conversion to the display's profile could
        // shift.
        controller->setApplyDisplayProfile(false);
        controller->setView(canvas.get());
        controller->setDataProvider(provider.get());
    }

    void TearDown() override
    {
        // The controller was given the canvas and the provider, so it stops and goes first, then
        // the canvas shuts down, and the base class's TearDown comes last.
        if (controller)
            controller->deactivate();
        controller.reset();
        if (canvas)
            canvas->shutdown();
        GPUTest::TearDown();
    }

    /// The frame after a completed image request: the photo and every overlay in one.
    QImage nextFrame()
    {
        canvas->grabFramebuffer();
        bool done = false;
        KXCoreViewUpdateInfo info;
        info.isAsync = true;
        info.didCompleteJobCallback = [&](_KXCoreRenderJobParams) { done = true; };
        EXPECT_EQ(controller->setNeedsImage(&info), 0);
        // The callback reports only that the image job is complete. The render stage and its queue
        // must be idle as well, or the grab could still show an earlier state.
        EXPECT_TRUE(waitFor([&] {
            return done && !canvas->renderer().isRenderStageBusy() && canvas->renderer().renderQueueSize() == 0;
        }));
        canvas->grabFramebuffer();
        // In this format a pixel reads as fully opaque, so it can be compared directly with a qRgb
        // value.
        return canvas->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

    KXSharedPtrCpp<KXCoreView> canvas;
    KXSharedPtrCpp<OneImageProvider> provider;
    std::unique_ptr<KXCoreViewController> controller;
};

// A move has no button of its own but still reports the left one as held, even before a press.
// Only a release reports no held button.
QMouseEvent mouse(QEvent::Type type, QPointF at)
{
    return QMouseEvent(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
}

} // namespace

// The crop tool draws into the same frame as the photo, where the document's coordinates say: the outside darkened,
// the frame on the crop's edge and the rule of thirds inside.
TEST_F(ViewOverlay, TheCropFrameLandsWhereTheCropIsInTheSameFrameAsThePhoto)
{
    controller->zoomToMag(1, false);
    controller->activate();
    const auto crop = KXMakeShared<KXCoreViewCropLayer>();
    crop->setVisible(true);
    crop->setEnabled(true);
    controller->addToolLayer(crop.get(), "Crop Tool");
    // The crop covers x from 100 to 300 and y from 50 to 150, and the sample points below follow
    // from that.
    crop->setCropRect({100, 50, 200, 100});
    canvas->show();
    const QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixel(200, 100), qRgb(0, 0, 255)) << "the crop's inside is the photo";
    // Outside the crop the photo's blue of 255 keeps two fifths of its value: 255 x 0.4 = 102.
    for (QPoint outside : {QPoint(50, 100), QPoint(350, 100), QPoint(200, 20), QPoint(200, 180)})
        EXPECT_NEAR(qBlue(frame.pixel(outside)), 102, 2) << outside.x() << "," << outside.y();
    EXPECT_EQ(frame.pixel(100, 100), qRgb(0, 0, 0)) << "the frame's black line on the left edge";
    // The grey outer line, a pixel further out, covers the black one's outer half.
    EXPECT_EQ(frame.pixel(200, 150), qRgb(204, 204, 204)) << "the frame on the bottom edge";
    // The vertical guide lies at 100 + 200 x 2/3 = 233.3 and the horizontal one below at 50 + 100
    // / 3 = 83.3. Each point is sampled away from the crossing guides.
    EXPECT_EQ(frame.pixel(233, 70), qRgb(0, 255, 255)) << "the second third across";
    EXPECT_EQ(frame.pixel(150, 83), qRgb(0, 255, 255)) << "the first third down";

    crop->setOverlayType(kVeskCropOverlayNone);
    crop->setCropAngle(0.005f);
    EXPECT_EQ(nextFrame().pixel(233, 70), qRgb(0, 0, 255)) << "no guide";
    EXPECT_EQ(crop->rotation(), nullptr) << "an angle within 0.01 of zero turns nothing";
    crop->setCropAngle(0.02f);
    nextFrame();
    EXPECT_NE(crop->rotation(), nullptr);
    crop->setOverlayFlipHorizontal(true);
    nextFrame();
    // The layer's horizontal flip arrives in the filter's vertical parameter, and the filter's
    // horizontal one stays off.
    EXPECT_TRUE(crop->cropOverlay()->paramBool(kKXCropOverlayFlipVertical));
    EXPECT_FALSE(crop->cropOverlay()->paramBool(kKXCropOverlayFlipHorizontal));
    // The layer is a local of this test while the controller lives on until TearDown, so it is
    // taken out here.
    controller->removeToolLayer(crop.get());
}

// The grippers at 100 %: corner squares and edge bands 31 pixels thick, the left ones shifted 2 to the left, the
// rotator band 1.5 x 31 beyond the edges; the delegate hears of a change only while no button is held.
TEST_F(ViewOverlay, TheCropLayerFindsItsGrippersAndTellsOnlyOfChanges)
{
    controller->zoomToMag(1, false);
    controller->activate();
    const auto crop = KXMakeShared<KXCoreViewCropLayer>();
    controller->addToolLayer(crop.get(), "Crop Tool");
    // No frame is drawn in this test, so the layer takes the frame and image region of the
    // canvas's default layer, with a magnification of 1.
    crop->setFrame(canvas->defaultLayer()->frame());
    crop->setOverlayImageROI(canvas->defaultLayer()->overlayImageROI());
    crop->setOverlayImageMag(1);
    EXPECT_EQ(crop->testGripperHit({200, 100}), kKXCropOverlayGripperBody) << "the no-crop rectangle holds everything";
    crop->setCropRect({100, 50, 200, 100});
    struct Hit {
        _KXPointF at;
        KXCropOverlayGripper gripper;
    };
    // The rotator band reaches 1.5 x 31 = 46.5 beyond the crop, up to y = 3.5, so y = 10 hits it
    // and y = 3 misses. The top left square is centred on x = 98 and ends at 113.5. Unshifted it
    // would end at 115.5, so x = 114 falls into the gap that the shift leaves, and the rotator
    // answers there.
    for (const Hit& hit :
         {Hit {{98, 50}, kKXCropOverlayGripperTopLeft}, Hit {{200, 50}, kKXCropOverlayGripperTopCenter},
          Hit {{300, 50}, kKXCropOverlayGripperTopRight}, Hit {{98, 100}, kKXCropOverlayGripperCenterLeft},
          Hit {{300, 100}, kKXCropOverlayGripperCenterRight}, Hit {{98, 150}, kKXCropOverlayGripperBottomLeft},
          Hit {{200, 150}, kKXCropOverlayGripperBottomCenter}, Hit {{300, 150}, kKXCropOverlayGripperBottomRight},
          Hit {{200, 100}, kKXCropOverlayGripperBody}, Hit {{200, 10}, kKXCropOverlayGripperRotator},
          Hit {{114, 50}, kKXCropOverlayGripperRotator}, Hit {{200, 3}, kKXCropOverlayGripperNone},
          Hit {{20, 100}, kKXCropOverlayGripperNone}}) {
        EXPECT_EQ(crop->testGripperHit(hit.at), hit.gripper)
            << hit.at.x << "," << hit.at.y << " " << cropOverlayGripperText(crop->testGripperHit(hit.at));
    }
    Changes changes;
    crop->setDelegate(&changes);
    QMouseEvent move = mouse(QEvent::MouseMove, {200, 100});
    crop->mouseMoveEvent(&move);
    QMouseEvent press = mouse(QEvent::MouseButtonPress, {200, 100});
    crop->mousePressEvent(&press);
    // This point would hit the bottom right corner on its own, as the table above shows. During
    // the drag it must not be reported as a change.
    QMouseEvent across = mouse(QEvent::MouseMove, {300, 150});
    crop->mouseMoveEvent(&across);
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, {200, 100});
    crop->mouseReleaseEvent(&release);
    crop->mouseMoveEvent(&move);
    using Pair = std::pair<KXCropOverlayGripper, KXCropOverlayGripper>;
    // Five events give just two changes: the pointer entering the body and the body being dragged.
    // The last move, back over the body, adds none.
    EXPECT_EQ(changes.seen, (std::vector<Pair> {{kKXCropOverlayGripperNone, kKXCropOverlayGripperBody},
                                                {kKXCropOverlayGripperBody, kKXCropOverlayGripperDragBody}}));
    crop->setShowStraightenTool(true);
    // With the straighten tool shown, the level gripper wins everywhere, even far outside the
    // view.
    EXPECT_EQ(crop->testGripperHit({-1000, -1000}), kKXCropOverlayGripperLevel);
    crop->setShowStraightenTool(false);
    // A width of 0 is enough to make the crop empty although its height is 5. Nothing can be
    // gripped then, and the release below sets the height to 0 too.
    crop->setCropRect({10, 10, 0, 5});
    EXPECT_EQ(crop->testGripperHit({10, 10}), kKXCropOverlayGripperNone);
    crop->mouseReleaseEvent(&release);
    EXPECT_EQ(crop->cropRect().height, 0) << "an empty crop is reset by the release";
    EXPECT_EQ(cropOverlayGripperText(kKXCropOverlayGripperReset), "");
    controller->removeToolLayer(crop.get());
}
