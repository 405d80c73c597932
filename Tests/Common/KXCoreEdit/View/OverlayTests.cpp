#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackColorProfile.h"
#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXCoreViewController.h"
#include "Common/KXCoreEdit/View/KXCoreViewControllerNav.h"
#include "Common/KXCoreEdit/View/KXCoreViewCropLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreEdit/View/KXCoreViewFaceEnhancementLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewKeystoneLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewLayerQuickMask.h"
#include "Common/KXCoreEdit/View/KXCoreViewLevelLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewOverlayMaskBug.h"
#include "Common/KXCoreEdit/View/KXCoreViewOverlayPortrait.h"
#include "Common/KXCoreEdit/View/KXCoreViewOverlayRoundBrush.h"
#include "Common/KXCoreEdit/View/KXCoreViewOverlayTool.h"
#include "Common/KXCoreEdit/View/KXCoreViewTextToolLayer.h"
#include "Common/KXCoreEdit/View/KXCoreViewTransformLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterHealTransformOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterPortraitOverlay.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Common/KXCoreEdit/View/CanvasTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/StackTestModel.h"
#include "Tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace {

using Image = KXSharedPtrCpp<KXCoreImage>;

constexpr _KXRectF kPhoto {0, 0, 400, 200};

/// One colour, or the left half in `left`.
Image uploadColor(KXGPUContext* context, QColor color, QColor left = {})
{
    QImage image(int(kPhoto.width), int(kPhoto.height), QImage::Format_RGBA8888);
    image.fill(color);
    if (left.isValid()) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width() / 2; ++x)
                image.setPixelColor(x, y, left);
        }
    }
    return uploadPicture(context, image, kPhoto);
}

class OneImageProvider final : public KXCoreViewDataProvider {
public:
    int createImage(KXCoreStackCreateImageParams&, KXCoreImage*& out) override
    {
        out = KXRetain(image.get()).detach();
        return out ? kKXNoError : kKXErrNoObject;
    }
    _KXRectF origImageRectAt100() override { return kPhoto; }
    _KXRectF filteredImageRectAt100() override { return kPhoto; }
    bool imageLoaded() override { return true; }
    void invalidateCache() override {}

    Image image;
};

struct Changes final : KXCoreCropLayerDelegate {
    void gripperChanged(KXCropOverlayGripper previous, KXCropOverlayGripper current) override
    {
        seen.emplace_back(previous, current);
    }
    std::vector<std::pair<KXCropOverlayGripper, KXCropOverlayGripper>> seen;
};

class ViewOverlay : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        provider = KXMakeShared<OneImageProvider>();
        provider->image = uploadColor(context(), QColor(0, 0, 255));
        startCanvas({int(kPhoto.width), int(kPhoto.height)}, provider.get());
    }

    /// The frame after a completed image request: the photo and every overlay in one, drawn a second time.
    QImage nextFrame()
    {
        CanvasTest::nextFrame();
        return canvas->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

    /// The last tool layer's overlay image (the photo with every overlay over it) rendered on the GPU and on the CPU,
    /// which must match within a level or so; the CPU's picture, kept as NAME-cpu and NAME-gpu.
    static KXImagePtr drawnAlikeOnBothPaths(KXCoreViewLayer* last, const std::string& name)
    {
        const KXSharedPtrCpp<KXCoreImage> composed = KXRetain(last->overlayImage());
        EXPECT_TRUE(composed);
        if (!composed)
            return nullptr;
        const KXImagePtr gpu = renderImage(composed, kOnGPU);
        const KXImagePtr cpu = renderImage(composed, kOnCPU);
        if (!gpu || !cpu)
            return nullptr;
        keepTestPicture(gpu, (name + "-gpu").c_str());
        keepTestPicture(cpu, (name + "-cpu").c_str());
        EXPECT_TRUE(picturesMatch(gpu, cpu, 2.5f / 255, 0.002f));
        return cpu;
    }

    /// Whether (x, y) of the view differs from the two-coloured photo of `uploadColor(brown, blue-left)`.
    static bool changedFromPhoto(const KXImagePtr& drawn, int x, int y)
    {
        const _KXRect b = KXImageGetBounds(drawn);
        const _KXVec4F pixel = KXImageGetPixel(drawn, b.x + x, b.y + y);
        const QColor photo = x < 200 ? kPhotoLeft : kPhotoRight;
        return std::abs(pixel.x - float(photo.redF())) + std::abs(pixel.y - float(photo.greenF()))
                 + std::abs(pixel.z - float(photo.blueF()))
             > 0.1f;
    }

    static inline const QColor kPhotoLeft {140, 120, 90};
    static inline const QColor kPhotoRight {40, 60, 120};

    KXSharedPtrCpp<OneImageProvider> provider;
};

/// Counts a widget's paints.
class PaintCounter final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
    int count = 0;
};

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
    crop->setCropRect({100, 50, 200, 100});
    canvas->show();
    const QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixel(200, 100), qRgb(0, 0, 255)) << "the crop's inside is the photo";
    for (QPoint outside : {QPoint(50, 100), QPoint(350, 100), QPoint(200, 20), QPoint(200, 180)})
        EXPECT_NEAR(qBlue(frame.pixel(outside)), 102, 2) << outside.x() << "," << outside.y();
    EXPECT_EQ(frame.pixel(100, 100), qRgb(0, 0, 0)) << "the frame's black line on the left edge";
    // The grey outer line, a pixel further out, covers the black one's outer half.
    EXPECT_EQ(frame.pixel(200, 150), qRgb(204, 204, 204)) << "the frame on the bottom edge";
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
    EXPECT_TRUE(crop->cropOverlay()->paramBool(kKXCropOverlayFlipVertical));
    EXPECT_FALSE(crop->cropOverlay()->paramBool(kKXCropOverlayFlipHorizontal));
    controller->removeToolLayer(crop.get());
}

// A frame that repeats the last one may reuse its composition, but every change reaches the screen: a new picture at
// once, and the photo alone again once a tool's overlay has gone, with no new render.
TEST_F(ViewOverlay, EachChangeOfThePictureOrItsOverlaysReachesTheScreen)
{
    controller->zoomToMag(1, false);
    controller->activate();
    canvas->show();
    EXPECT_EQ(nextFrame().pixel(200, 100), qRgb(0, 0, 255));
    for (QColor color : {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 255, 0)}) {
        provider->image = uploadColor(context(), color, QColor(255, 255, 255));
        const QImage composed = nextFrame();
        EXPECT_EQ(composed.pixel(200, 100), color.rgb()) << "the new picture";
        EXPECT_EQ(composed.pixel(100, 100), qRgb(255, 255, 255));
        // A frame of the same picture draws what was composed for it: the same as composing it again.
        for (int repeat = 0; repeat < 3; ++repeat)
            EXPECT_EQ(canvas->grabFramebuffer().convertToFormat(QImage::Format_RGB32), composed) << "a repeated frame";
    }

    const auto crop = KXMakeShared<KXCoreViewCropLayer>();
    crop->setVisible(true);
    crop->setEnabled(true);
    controller->addToolLayer(crop.get(), "Crop Tool");
    crop->setCropRect({100, 50, 200, 100});
    EXPECT_NEAR(qGreen(nextFrame().pixel(50, 100)), 102, 2) << "the crop's outside darkened";
    const auto photoAlone = [&] {
        return waitFor([&] { return canvas->grabFramebuffer().pixel(50, 100) == qRgb(255, 255, 255); }, 3000);
    };
    crop->setVisible(false);
    EXPECT_TRUE(photoAlone()) << "the overlay of a hidden layer stays on the screen";
    crop->setVisible(true);
    EXPECT_TRUE(waitFor([&] { return qGreen(canvas->grabFramebuffer().pixel(50, 100)) < 110; }, 3000));
    controller->removeToolLayer(crop.get());
    EXPECT_TRUE(photoAlone()) << "the overlay of a removed layer stays on the screen";
}

// The heartbeat draws a frame only when something in it changed, and every change reaches the window: read back from
// the window system, not drawn for the test.
TEST_F(ViewOverlay, TheHeartbeatDrawsEachChangeAndNothingWhileTheFrameStandsStill)
{
    controller->zoomToMag(1, false);
    controller->activate();
    canvas->show();
    // Kept awake, the heartbeat beats at the full rate: each beat that drew would show as a paint.
    canvas->setAllowSleep(false);
    PaintCounter paints;
    canvas->installEventFilter(&paints);
    const auto onScreen
        = [&](QPoint at) { return canvas->screen()->grabWindow(canvas->winId()).toImage().pixel(at) & 0xffffff; };
    const auto request = [&] {
        KXCoreViewUpdateInfo info;
        info.isAsync = true;
        EXPECT_EQ(controller->setNeedsImage(&info), 0);
    };
    request();
    ASSERT_TRUE(waitFor([&] { return onScreen({200, 100}) == 0x0000ff; })) << "the first picture";
    const auto stillFor = [&](int milliseconds) {
        return waitFor([&] {
            const int before = paints.count;
            const KXStopwatch window;
            while (window.ElapsedMilliseconds() < milliseconds)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return paints.count == before;
        });
    };
    EXPECT_TRUE(stillFor(300)) << "a frame that stands still is drawn again";

    provider->image = uploadColor(context(), QColor(255, 0, 0));
    request();
    EXPECT_TRUE(waitFor([&] { return onScreen({200, 100}) == 0xff0000; })) << "the new picture";
    canvas->setBackgroundColor(QColor(0, 255, 0));
    controller->zoomToMag(0.5f, false);
    EXPECT_TRUE(waitFor([&] {
        return onScreen({5, 5}) == 0x00ff00 && onScreen({200, 100}) == 0xff0000;
    })) << "the new background around the smaller photo";
    canvas->setBackgroundColor(QColor(0, 0, 255));
    EXPECT_TRUE(waitFor([&] {
        return onScreen({5, 5}) == 0x0000ff && onScreen({200, 100}) == 0xff0000;
    })) << "a new background around the same picture";

    const auto crop = KXMakeShared<KXCoreViewCropLayer>();
    crop->setVisible(true);
    crop->setEnabled(true);
    controller->addToolLayer(crop.get(), "Crop Tool");
    crop->setCropRect({0, 0, 200, 100});
    request();
    EXPECT_TRUE(waitFor([&] { return qRed(onScreen({250, 120})) < 110; })) << "the crop's outside darkened";
    crop->setVisible(false);
    EXPECT_TRUE(waitFor([&] { return onScreen({250, 120}) == 0xff0000; })) << "the overlay of a hidden layer stays";
    EXPECT_TRUE(stillFor(300));
    canvas->removeEventFilter(&paints);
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
    crop->setFrame(canvas->defaultLayer()->frame());
    crop->setOverlayImageROI(canvas->defaultLayer()->overlayImageROI());
    crop->setOverlayImageMag(1);
    EXPECT_EQ(crop->testGripperHit({200, 100}), kKXCropOverlayGripperBody) << "the no-crop rectangle holds everything";
    crop->setCropRect({100, 50, 200, 100});
    struct Hit {
        _KXPointF at;
        KXCropOverlayGripper gripper;
    };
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
    QMouseEvent across = mouse(QEvent::MouseMove, {300, 150});
    crop->mouseMoveEvent(&across);
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, {200, 100});
    crop->mouseReleaseEvent(&release);
    crop->mouseMoveEvent(&move);
    using Pair = std::pair<KXCropOverlayGripper, KXCropOverlayGripper>;
    EXPECT_EQ(changes.seen, (std::vector<Pair> {{kKXCropOverlayGripperNone, kKXCropOverlayGripperBody},
                                                {kKXCropOverlayGripperBody, kKXCropOverlayGripperDragBody}}));
    crop->setShowStraightenTool(true);
    EXPECT_EQ(crop->testGripperHit({-1000, -1000}), kKXCropOverlayGripperLevel);
    crop->setShowStraightenTool(false);
    crop->setCropRect({10, 10, 0, 5});
    EXPECT_EQ(crop->testGripperHit({10, 10}), kKXCropOverlayGripperNone);
    crop->mouseReleaseEvent(&release);
    EXPECT_EQ(crop->cropRect().height, 0) << "an empty crop is reset by the release";
    EXPECT_EQ(cropOverlayGripperText(kKXCropOverlayGripperReset), "");
    controller->removeToolLayer(crop.get());
}

// The brush cursor is drawn where the pointer is, in the same frame as the photo: rings at the inner and outer radius
// around the pointer, the photo untouched inside and beyond them; a stroke paints a red veil where the brush went.
TEST_F(ViewOverlay, TheBrushOutlineAndItsStrokeLandWhereThePointerIsInTheSameFrame)
{
    controller->zoomToMag(1, false);
    controller->activate();
    const auto brush = KXMakeShared<KXCoreViewOverlayRoundBrush>();
    brush->setVisible(true);
    brush->setEnabled(true);
    brush->setInnerRadius(20);
    brush->setOuterRadius(30);
    controller->addToolLayer(brush.get(), "Round Brush");
    canvas->show();
    nextFrame();
    QMouseEvent hover = mouse(QEvent::MouseMove, {120, 100});
    brush->mouseMoveEvent(&hover);
    const QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixel(120, 100), qRgb(0, 0, 255)) << "inside the rings the photo shows";
    EXPECT_EQ(frame.pixel(300, 100), qRgb(0, 0, 255)) << "far from the brush too";
    // Along the row through the centre, the rings darken or lighten the photo near 20 and 30 pixels out.
    const auto touched = [&](int from, int to) {
        for (int x = from; x <= to; ++x) {
            if (frame.pixel(x, 100) != qRgb(0, 0, 255))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(touched(120 + 18, 120 + 22)) << "the inner ring";
    EXPECT_TRUE(touched(120 + 28, 120 + 32)) << "the outer ring";
    EXPECT_TRUE(touched(120 - 32, 120 - 28)) << "the outer ring on the left";
    EXPECT_FALSE(touched(120 - 12, 120 + 12));

    brush->setShowStroke(true);
    brush->setShowBrushOutline(false);
    QMouseEvent press = mouse(QEvent::MouseButtonPress, {250, 100});
    brush->mousePressEvent(&press);
    for (int x = 260; x <= 320; x += 10) {
        QMouseEvent move = mouse(QEvent::MouseMove, {double(x), 100});
        brush->mouseMoveEvent(&move);
    }
    ASSERT_NE(brush->strokeFilter(), nullptr);
    const size_t recorded = brush->strokeFilter()->elements().size();
    EXPECT_GE(recorded, 8u) << "the press and seven moves, with the dabs laid between them";
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, {320, 100});
    brush->mouseReleaseEvent(&release);
    EXPECT_EQ(brush->strokeFilter()->elements().size(), recorded) << "the release adds none";
    const QImage painted = nextFrame();
    EXPECT_GT(qRed(painted.pixel(285, 100)), 100) << "the veil over the stroke";
    EXPECT_EQ(painted.pixel(120, 100), qRgb(0, 0, 255)) << "and nowhere else";
    controller->removeToolLayer(brush.get());
}

// The brush records the stroke it is given, and keeps its centre in unmagnified pixels.
TEST_F(ViewOverlay, TheBrushRecordsItsStrokeAndKeepsItsCentreUnmagnified)
{
    const auto brush = KXMakeShared<KXCoreViewOverlayRoundBrush>();
    brush->setShowStroke(true);
    brush->setOuterRadius(30);
    QMouseEvent press = mouse(QEvent::MouseButtonPress, {50, 50});
    brush->mousePressEvent(&press);
    QMouseEvent move = mouse(QEvent::MouseMove, {60, 50});
    brush->mouseMoveEvent(&move);
    ASSERT_NE(brush->strokeFilter(), nullptr);
    EXPECT_FALSE(brush->strokeFilter()->elements().empty());
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, {60, 50});
    brush->mouseReleaseEvent(&release);

    // At a magnification of 2 the centre is kept in unmagnified pixels.
    brush->setOverlayImageMag(2);
    QMouseEvent at = mouse(QEvent::MouseMove, {200, 100});
    brush->mouseMoveEvent(&at);
    EXPECT_FLOAT_EQ(brush->localCenter().x, 100);
    EXPECT_FLOAT_EQ(brush->localCenter().y, 50);
}

// The navigator shows the whole photo at fit with a white rule where the main canvas looks; dragging it reports the
// pointer's place in the photo, and only while the main canvas is zoomed in.
TEST_F(ViewOverlay, TheNavigatorFramesTheMainViewAndReportsDrags)
{
    controller->zoomToMag(2, false);
    controller->activate();
    const auto navCanvas = KXMakeShared<KXCoreView>();
    navCanvas->resize(200, 100);
    navCanvas->setHeartbeatFramesPerSecond(60);
    KXCoreViewControllerNav navigator;
    navigator.setApplyDisplayProfile(false);
    navigator.setView(navCanvas.get());
    navigator.setDataProvider(provider.get());
    navigator.setParentCtrlr(controller.get());
    navigator.activate();
    EXPECT_EQ(navCanvas->objectName(), "Navigator");
    EXPECT_EQ(navCanvas->defaultLayer()->sublayerWithRenderID("Split Screen Tool"), nullptr);
    ASSERT_NE(navCanvas->defaultLayer()->sublayerWithRenderID("Nav ROI Tool"), nullptr);
    navigator.setMode(KXCoreViewControllerNav::kModePhoto);
    QObject::connect(controller.get(), &KXCoreViewController::roiChangedRI, &navigator,
                     &KXCoreViewControllerNav::onROIChangedRI);
    // At 2x the main canvas shows the middle quarter: (0.25, 0.25) to (0.75, 0.75) of the photo.
    navigator.onROIChangedRI(controller->riRectForROI());
    EXPECT_FLOAT_EQ(navigator.navRectRI().x, 0.25f);
    navCanvas->show();
    navCanvas->grabFramebuffer();
    bool done = false;
    KXCoreViewUpdateInfo info;
    navigator.setNeedsImage(&info);
    ASSERT_TRUE(waitFor([&] {
        const QImage frame = navCanvas->grabFramebuffer();
        done = !frame.isNull() && frame.pixel(100, 50) == qRgb(0, 0, 255);
        return done && !navCanvas->renderer().isRenderStageBusy();
    }));
    const QImage frame = navCanvas->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // 400 x 200 fits 200 x 100 at 0.48: a 192 x 96 photo from (4, 2); the rectangle spans 48 to 144 across.
    const float fit = navigator.calcFitMag();
    EXPECT_FLOAT_EQ(fit, 0.48f);
    const int left = 4 + int(0.25f * 400 * fit), top = 2 + int(0.25f * 200 * fit);
    EXPECT_EQ(frame.pixel(left, top + 10), qRgb(255, 255, 255)) << "the white rule on the rectangle's left edge";
    EXPECT_EQ(frame.pixel(left + 20, top + 10), qRgb(0, 0, 255)) << "the photo inside it";

    const QSignalSpy centres(&navigator, &KXCoreViewControllerNav::viewCenterChangedRI);
    KXCoreViewLayer* const nav = navigator.navLayer();
    QMouseEvent press = mouse(QEvent::MouseButtonPress, {100, 50});
    nav->mousePressEvent(&press);
    QMouseEvent move = mouse(QEvent::MouseMove, {52, 50});
    nav->mouseMoveEvent(&move);
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, {52, 50});
    nav->mouseReleaseEvent(&release);
    ASSERT_EQ(centres.count(), 2);
    EXPECT_NEAR(centres.at(0).at(0).value<_KXPointF>().x, 0.5f, 0.01f);
    EXPECT_NEAR(centres.at(1).at(0).value<_KXPointF>().x, 0.25f, 0.01f);
    controller->zoomToFit(false);
    nav->mousePressEvent(&press);
    EXPECT_EQ(centres.count(), 2) << "no drag while the main canvas is at fit";
    navigator.deactivate();
    navCanvas->shutdown();
}

// The transform tool's frame lands on the layer's bounds in the photo's own frame; its grippers are 7-pixel squares on
// the corners and edge middles, hit within 12 pixels, with the rotator band around them; the text tool has no rotator.
TEST_F(ViewOverlay, TheTransformAndTextToolFramesLandOnTheirBoundsAndFindTheirGrippers)
{
    controller->zoomToMag(1, false);
    controller->activate();
    const auto transform = KXMakeShared<KXCoreViewTransformLayer>();
    transform->setVisible(true);
    transform->setEnabled(true);
    transform->setLayerBounds({100, 50, 200, 100});
    transform->setCanvasRect(kPhoto);
    controller->addToolLayer(transform.get(), "Transform Tool");
    canvas->show();
    const QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixel(100, 100), qRgb(0, 0, 0)) << "the black line on the left edge";
    EXPECT_EQ(frame.pixel(97, 100), qRgb(204, 204, 204)) << "the grey bar of the left handle";
    EXPECT_EQ(frame.pixel(98, 100), qRgb(0, 0, 0)) << "its black stroke on the outer line";
    EXPECT_EQ(frame.pixel(200, 100), qRgb(0, 0, 255)) << "inside, the photo unshaded";
    EXPECT_EQ(frame.pixel(50, 100), qRgb(0, 0, 255)) << "outside too";

    struct Hit {
        _KXPointF at;
        KXCropOverlayGripper transform, text;
    };
    const auto textTool = KXMakeShared<KXCoreViewTextToolLayer>();
    controller->addToolLayer(textTool.get(), "Text Tool");
    textTool->setTextToolBounds({100, 50, 200, 100});
    for (KXCoreViewLayer* layer : std::initializer_list<KXCoreViewLayer*> {transform.get(), textTool.get()}) {
        layer->setFrame(canvas->defaultLayer()->frame());
        layer->setOverlayImageROI(canvas->defaultLayer()->overlayImageROI());
        layer->setOverlayImageMag(1);
    }
    _KXRectF rect {};
    transform->getGripperRect(kKXCropOverlayGripperTopLeft, rect);
    EXPECT_EQ(rect, (_KXRectF {96.5f, 46.5f, 7, 7}));
    transform->getGripperRect(kKXCropOverlayGripperRotator, rect);
    EXPECT_EQ(rect, (_KXRectF {72, 22, 256, 156}));
    for (const Hit& hit : {Hit {{100, 50}, kKXCropOverlayGripperTopLeft, kKXCropOverlayGripperTopLeft},
                           Hit {{90, 100}, kKXCropOverlayGripperCenterLeft, kKXCropOverlayGripperCenterLeft},
                           Hit {{300, 150}, kKXCropOverlayGripperBottomRight, kKXCropOverlayGripperBottomRight},
                           Hit {{200, 100}, kKXCropOverlayGripperBody, kKXCropOverlayGripperBody},
                           Hit {{70, 30}, kKXCropOverlayGripperRotator, kKXCropOverlayGripperNone},
                           Hit {{30, 100}, kKXCropOverlayGripperNone, kKXCropOverlayGripperNone}}) {
        EXPECT_EQ(transform->testGripperHit(hit.at), hit.transform) << hit.at.x << "," << hit.at.y;
        EXPECT_EQ(textTool->testGripperHit(hit.at), hit.text) << hit.at.x << "," << hit.at.y;
    }
    // Turned by 90 degrees about its centre, the 200 x 100 frame stands upright: its old top-left corner is now the
    // top right one, at (250, 0).
    KXOrientation turned;
    turned.angle = 90;
    transform->setTransform(turned);
    EXPECT_EQ(transform->testGripperHit({250, 0}), kKXCropOverlayGripperTopLeft);
    turned.angle = 360;
    transform->setTransform(turned);
    EXPECT_EQ(transform->testGripperHit({100, 50}), kKXCropOverlayGripperTopLeft);
    // The text tool's grippers follow its bounds, whatever its transform.
    QMatrix4x4 shifted;
    shifted.translate(40, 0);
    textTool->setTransform(shifted, 30);
    EXPECT_EQ(textTool->testGripperHit({100, 50}), kKXCropOverlayGripperTopLeft);
    EXPECT_EQ(textTool->mapRect({10, 20, 30, 40}), (_KXRectF {40, 0, 30, 40}));
    textTool->setTransform(QMatrix4x4(), 0);
    EXPECT_EQ(textTool->mapRect({10, 20, 30, 40}), (_KXRectF {0, 0, 30, 40}));

    transform->setDraw(false);
    transform->onUpdateOverlayImage(provider->image.get());
    EXPECT_EQ(transform->overlayImage(), provider->image.get()) << "without drawing the image passes unchanged";
    transform->setLayerBounds({0, 0, 0, 0});
    rect = {5, 6, 1, 1};
    transform->getGripperRect(kKXCropOverlayGripperBody, rect);
    EXPECT_EQ(rect, (_KXRectF {5, 6, 0, 0})) << "an empty frame keeps the origin and gives no size";
    controller->removeToolLayer(textTool.get());
    controller->removeToolLayer(transform.get());
}

// A new keystone tool proposes the middle half of the visible photo and draws its rings and edges there, in the photo's
// own frame; its corners are hit within 12 pixels of their squares, and only while it is shown.
TEST_F(ViewOverlay, TheKeystoneToolProposesTheMiddleHalfAndFindsItsCorners)
{
    controller->zoomToMag(1, false);
    controller->activate();
    const auto keystone = KXMakeShared<KXCoreViewKeystoneLayer>();
    keystone->setVisible(true);
    keystone->setEnabled(true);
    keystone->setImageBounds(kPhoto);
    keystone->setShowKeystoneTool(true);
    controller->addToolLayer(keystone.get(), "Keystone Tool");
    canvas->show();
    const QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(keystone->topLeft(), (_KXPointF {100, 50}));
    EXPECT_EQ(keystone->bottomRight(), (_KXPointF {300, 150}));
    // The soft lines are a pixel wide about the edge: half covering the pixels on either side.
    EXPECT_GT(qRed(frame.pixel(200, 50)), 100) << "the white top edge";
    EXPECT_GT(qRed(frame.pixel(105, 50)), 100) << "the top left ring, 5 pixels out";
    EXPECT_GT(qRed(frame.pixel(100, 100)), 100) << "the left edge";
    EXPECT_EQ(frame.pixel(200, 60), qRgb(0, 0, 255)) << "nothing between the edges";
    EXPECT_EQ(frame.pixel(200, 100), qRgb(0, 0, 255)) << "the photo inside";

    EXPECT_EQ(keystone->testGripperHit({100, 50}), kKXCropOverlayGripperTopLeft);
    EXPECT_EQ(keystone->testGripperHit({310, 160}), kKXCropOverlayGripperBottomRight);
    EXPECT_EQ(keystone->testGripperHit({200, 100}), kKXCropOverlayGripperNone);
    keystone->setShowKeystoneTool(false);
    EXPECT_EQ(keystone->testGripperHit({100, 50}), kKXCropOverlayGripperNone);
    // Only three corners set: the next update proposes all four again.
    KXCoreViewKeystoneLayer fresh;
    fresh.setImageBounds(kPhoto);
    fresh.setOverlayImageROI(kPhoto);
    fresh.setOverlayImageMag(1);
    fresh.setTopLeft({1, 1});
    fresh.setTopRight({2, 1});
    fresh.setBottomLeft({1, 2});
    EXPECT_FALSE(fresh.isKeystoneDefined());
    fresh.onUpdateOverlayImage(provider->image.get());
    EXPECT_EQ(fresh.topLeft(), (_KXPointF {100, 50}));
    controller->removeToolLayer(keystone.get());
}

// The level tool draws its line between the points that the host keeps, in the photo's own frame, and owns every point
// while it is shown; the quick-mask cursor follows the pointer and counts as visible when it is enabled.
TEST_F(ViewOverlay, TheLevelLineLandsBetweenItsPointsAndTheQuickMaskCursorFollowsThePointer)
{
    controller->zoomToMag(1, false);
    controller->activate();
    const auto level = KXMakeShared<KXCoreViewLevelLayer>();
    level->setVisible(true);
    level->setEnabled(true);
    level->setShowStraightenTool(true);
    level->setStraightenToolStartPt({50, 100});
    level->setStraightenToolEndPt({350, 100});
    controller->addToolLayer(level.get(), "Level Tool");
    canvas->show();
    QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_GT(qRed(frame.pixel(200, 100)), 100) << "the grey line";
    EXPECT_GT(qRed(frame.pixel(45, 100)), 100) << "the ring at the start";
    EXPECT_EQ(frame.pixel(30, 100), qRgb(0, 0, 255)) << "nothing beyond the ring";
    EXPECT_EQ(frame.pixel(200, 80), qRgb(0, 0, 255));
    QMouseEvent move = mouse(QEvent::MouseMove, {-500, 900});
    level->mouseMoveEvent(&move);
    EXPECT_EQ(level->gripper(), kKXCropOverlayGripperLevel);
    level->setShowStraightenTool(false);
    level->mouseMoveEvent(&move);
    EXPECT_EQ(level->gripper(), kKXCropOverlayGripperNone);
    frame = nextFrame();
    EXPECT_EQ(frame.pixel(200, 100), qRgb(0, 0, 255)) << "hidden, the line is gone";
    controller->removeToolLayer(level.get());

    KXCoreViewLayerQuickMask quick;
    quick.setVisible(true);
    EXPECT_FALSE(quick.visible()) << "disabled, it isn't shown";
    quick.setVisible(false);
    quick.setEnabled(true);
    EXPECT_TRUE(quick.visible());
    quick.setOverlayImageMag(4);
    QMouseEvent press = mouse(QEvent::MouseButtonPress, {400, 200});
    quick.mousePressEvent(&press);
    EXPECT_EQ(quick.localCenter(), (_KXPointF {100, 50}));
    EXPECT_TRUE(quick.isStroking());

    // The plain tool layer keeps the pointer as it came, whatever the magnification.
    KXCoreViewOverlayTool tool;
    tool.setOverlayImageMag(4);
    tool.mousePressEvent(&press);
    EXPECT_EQ(tool.center(), (_KXPointF {400, 200}));
}

// A level layer handed no picture draws its line over none, and says so: a filter refuses a null input and keeps the
// one it has, which would leave the line drawn over the picture that is gone.
TEST_F(ViewOverlay, TheLevelLineGoesWithThePictureItWasDrawnOver)
{
    const auto level = KXMakeShared<KXCoreViewLevelLayer>();
    level->setShowStraightenTool(true);
    level->setStraightenToolStartPt({50, 100});
    level->setStraightenToolEndPt({350, 100});
    const KXSharedPtrCpp<KXCoreImage> picture = uploadColor(context(), QColor(0, 0, 255));
    ASSERT_TRUE(picture);
    level->onUpdateOverlayImage(picture.get());
    ASSERT_TRUE(level->overlayImage());
    ASSERT_FALSE(KXRectFEmpty(level->overlayImage()->extent()));
    const LogCapture log;
    level->onUpdateOverlayImage(nullptr);
    KXCoreImage* const overlay = level->overlayImage();
    EXPECT_TRUE(!overlay || KXRectFEmpty(overlay->extent()));
    EXPECT_THAT(log.text(), testing::HasSubstr("1026"));
}

// The transform and text tool frames go with the picture they were drawn over: handed no picture, each layer shows
// none, where its filter, which refuses a null input and keeps the one it has, would draw the frame over the old one.
TEST_F(ViewOverlay, TheTransformAndTextToolFramesGoWithThePictureTheyWereDrawnOver)
{
    const KXSharedPtrCpp<KXCoreImage> picture = uploadColor(context(), QColor(0, 0, 255));
    ASSERT_TRUE(picture);
    const auto transform = KXMakeShared<KXCoreViewTransformLayer>();
    transform->setDraw(true);
    transform->setLayerBounds({100, 50, 200, 100});
    transform->setCanvasRect(kPhoto);
    const auto text = KXMakeShared<KXCoreViewTextToolLayer>();
    text->setTextToolBounds({100, 50, 200, 100});
    for (KXCoreViewLayer* layer : std::initializer_list<KXCoreViewLayer*> {transform.get(), text.get()}) {
        layer->onUpdateOverlayImage(picture.get());
        ASSERT_TRUE(layer->overlayImage());
        layer->onUpdateOverlayImage(nullptr);
        EXPECT_FALSE(layer->overlayImage()) << layer->renderID().toStdString();
    }
}

// With focus peaking on, the canvas marks the sharp edge between the photo's halves in green and nothing else.
TEST_F(ViewOverlay, FocusPeakingMarksTheSharpEdgeOnTheCanvas)
{
    provider->image = uploadColor(context(), QColor(0, 0, 255), QColor(255, 0, 0));
    controller->zoomToMag(1, false);
    controller->activate();
    controller->setShowFocusPeaking(true);
    canvas->show();
    const QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_GT(qGreen(frame.pixel(200, 100)), 200) << "on the edge";
    EXPECT_EQ(frame.pixel(100, 100), qRgb(255, 0, 0)) << "away from it";
    EXPECT_EQ(frame.pixel(300, 100), qRgb(0, 0, 255));
}

namespace {

/// A provider that converts its image as the request says, as the stacks do: its display conversion is its image's
/// last filter.
class ConvertingProvider final : public KXCoreViewDataProvider {
public:
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        return colors.createColorProfileForImage(params, image.get(), out);
    }
    _KXRectF origImageRectAt100() override { return kPhoto; }
    _KXRectF filteredImageRectAt100() override { return kPhoto; }
    bool imageLoaded() override { return true; }
    void invalidateCache() override {}

    Image image;
    KXCoreStackColorProfile colors;
};

/// The working space's colour (ProPhoto with gamma 2.2) in the display's 8-bit levels, by the colour library itself.
QRgb onDisplay(_KXVec3F working)
{
    const KXColorProfilePtr from = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    const KXColorProfilePtr to = KXColorProfileCreateStandard(kKXColorProfileDisplay);
    EXPECT_OK(KXColorProfileConvertColorKXVec3F(from.get(), to.get(), working, kKXRenderingIntentRelativeColorimetric));
    const auto level = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return qRgb(level(working.x), level(working.y), level(working.z));
}

bool nearColor(QRgb a, QRgb b, int levels)
{
    return qAbs(qRed(a) - qRed(b)) <= levels && qAbs(qGreen(a) - qGreen(b)) <= levels
        && qAbs(qBlue(a) - qBlue(b)) <= levels;
}

} // namespace

// The clipping warning judges the working space's pixels and the display conversion stays last: a grey of 1 level is
// marked, shown as the display's rendering of the working space's blue, and one of 4 levels, above the threshold of 3
// but black on the display, is left as it is. Within the display cube's precision.
TEST_F(ViewOverlay, ClippingIsJudgedBeforeTheDisplayConversion)
{
    const auto converting = KXMakeShared<ConvertingProvider>();
    converting->image = uploadColor(context(), QColor(4, 4, 4), QColor(1, 1, 1));
    controller->setDataProvider(converting.get());
    controller->setApplyDisplayProfile(true);
    controller->zoomToMag(1, false);
    controller->activate();
    controller->setShowClipping(true);
    canvas->show();
    const QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    const QRgb marked = onDisplay({0, 0, 1});
    const QRgb dark = onDisplay({4 / 255.0f, 4 / 255.0f, 4 / 255.0f});
    EXPECT_TRUE(nearColor(frame.pixel(100, 100), marked, 2)) << std::hex << frame.pixel(100, 100) << " " << marked;
    EXPECT_TRUE(nearColor(frame.pixel(300, 100), dark, 2)) << std::hex << frame.pixel(300, 100) << " " << dark;
}

namespace {

/// A stack that maps nothing, over the photo's rectangle.
class PhotoCtrlr : public IKXCoreStackCtrlr {
public:
    _KXRectF origImageRectAt100() override { return kPhoto; }
    _KXRectF filteredImageRectAt100() override { return {0, 0, 100, 50}; }
    int settingsVersion() override { return version; }
    int version = 0;
};

} // namespace

// The gradient-lens handle lands where its bug lies on the photo, in the photo's own frame; the image bounds follow
// the stack's settings version.
TEST_F(ViewOverlay, TheGradientLensHandleLandsOnItsBug)
{
    PhotoCtrlr ctrlr;
    const auto node = KXMakeShared<TestModel>(&ctrlr);
    const auto bundle = KXMakeShared<KXCoreStackBundle>();
    bundle->setParent(node.get());
    __KXPreviewBugModel* const bug = KXPreviewBugModelCreate();
    KXPreviewBugModelSetBugShape(bug, kKXBugShapeGradient);
    KXPreviewBugModelSetBugCenterRI(bug, {0.25f, 0.5f});
    KXPreviewBugModelSetHorzRadiusPercent(bug, 0.5f);
    KXPreviewBugModelSetVertExtentPercent(bug, 0.3f);

    controller->zoomToMag(1, false);
    controller->activate();
    const auto lens = KXMakeShared<KXCoreViewOverlayGradientLens>();
    lens->setVisible(true);
    lens->setEnabled(true);
    EXPECT_EQ(lens->imageBounds(), (_KXRectF {0, 0, 0, 0})) << "no bundle, no bounds";
    // A bundle outside every stack has no stack controller to take the rectangle from.
    const auto loose = KXMakeShared<KXCoreStackBundle>();
    lens->setTargetBundle(loose.get());
    EXPECT_EQ(lens->imageBounds(), (_KXRectF {0, 0, 0, 0})) << "a bundle in no stack, no bounds";
    lens->setTargetBundle(bundle.get());
    lens->setTargetBug(bug);
    EXPECT_EQ(lens->imageBounds(), kPhoto);
    ctrlr.version = 1;
    EXPECT_EQ(lens->imageBounds(), (_KXRectF {0, 0, 100, 50})) << "with settings, the filtered rectangle";
    ctrlr.version = 0;
    controller->addToolLayer(lens.get(), "Gradient Lens");
    canvas->show();
    const QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    const auto touched = [&](QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (frame.pixel(x, y) != qRgb(0, 0, 255))
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(touched(QRect(80, 80, 40, 40))) << "the handle around the bug's centre, (100, 100)";
    EXPECT_FALSE(touched(QRect(330, 0, 70, 20))) << "nothing in the far corner";
    // The ring at the bug's centre is hit there; a drag of the bug's body moves it along.
    const KXBugHitRec hit = lens->hitTest({100, 100});
    EXPECT_EQ(hit.bug, bug);
    EXPECT_NE(hit.part, uint32_t(kKXBugPartNone));
    EXPECT_EQ(lens->hitTest({370, 10}).bug, nullptr);
    _KXPointF to {140, 100};
    EXPECT_EQ(lens->drag(to, {100, 100}, {bug, kKXBugPartBody, 0}), kKXNoError);
    const _KXPointF moved = KXPreviewBugModelGetBugCenterRI(bug);
    EXPECT_TRUE(moved.x != 0.25f || moved.y != 0.5f) << "the bug followed the pointer";
    controller->removeToolLayer(lens.get());
    KXPreviewBugModelRelease(bug);
    bundle->setParent(nullptr);
}

// The face frames land on the faces' hit squares in the photo's own frame, green for an enhanced face; a click into a
// square switches its face, the first in the list winning where two overlap.
TEST_F(ViewOverlay, FaceFramesLandOnTheirFacesAndAClickSwitchesTheFace)
{
    controller->zoomToMag(1, false);
    controller->activate();
    const auto faces = KXMakeShared<KXCoreViewFaceEnhancementLayer>();
    faces->setVisible(true);
    faces->setEnabled(true);
    // Squares of 0.75 x 80 = 60 a side, centred 12 % of the height above each face's centre: (100, 95.2) and
    // (300, 95.2).
    faces->setFaceEnhancements({{{80, 80, 40, 40}, true}, {{280, 80, 40, 40}, false}});
    controller->addToolLayer(faces.get(), "Faces");
    canvas->show();
    const QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    const auto rule = [&](int from, int to, int y) {
        QRgb seen = qRgb(0, 0, 255);
        for (int x = from; x <= to; ++x) {
            if (frame.pixel(x, y) != qRgb(0, 0, 255))
                seen = frame.pixel(x, y);
        }
        return seen;
    };
    const QRgb enhanced = rule(68, 72, 95), plain = rule(268, 272, 95);
    EXPECT_GT(qGreen(enhanced), qRed(enhanced)) << "green round the enhanced face";
    EXPECT_NE(plain, qRgb(0, 0, 255)) << "a frame round the other";
    EXPECT_NEAR(qRed(plain), qGreen(plain), 10) << "grey, not green";
    EXPECT_EQ(frame.pixel(200, 95), qRgb(0, 0, 255)) << "nothing between them";

    const _KXRectF square = faces->overlayRectForFaceIndex(0);
    EXPECT_FLOAT_EQ(square.x, 70);
    EXPECT_FLOAT_EQ(square.y, 65.2f);
    EXPECT_FLOAT_EQ(square.width, 60);
    EXPECT_EQ(faces->overlayRectForFaceIndex(2), (_KXRectF {0, 0, 0, 0}));
    EXPECT_EQ(faces->faceIndexAtPoint({300, 95}), 1);
    EXPECT_TRUE(faces->toggleFaceAtPoint({300, 95}));
    EXPECT_TRUE(faces->faceEnhancements()[1].enabled);
    EXPECT_FALSE(faces->toggleFaceAtPoint({200, 180}));
    faces->setFaceEnhancements({{{80, 80, 40, 40}, true}, {{90, 80, 40, 40}, true}});
    EXPECT_EQ(faces->faceIndexAtPoint({110, 95}), 0) << "the earlier face wins";
    controller->removeToolLayer(faces.get());
}

// The portrait layer counts as shown while a face filter is set; its eyes land on the photo where the enhancer has
// them, and a hit test's answer is kept as the latest point hit.
TEST_F(ViewOverlay, ThePortraitPointsLandOnTheirFeaturesAndAHitIsKept)
{
    PhotoCtrlr ctrlr;
    const auto node = KXMakeShared<TestModel>(&ctrlr);
    const auto bundle = KXMakeShared<KXCoreStackBundle>();
    bundle->setParent(node.get());
    const auto eyes = KXMakeShared<KXCoreFilterEyeEnhancer>();
    eyes->setParamKXPointF(kKXEyeEnhancerLeftCenter, {100, 100});
    eyes->setParamKXPointF(kKXEyeEnhancerLeftLeft, {80, 100});
    eyes->setParamKXPointF(kKXEyeEnhancerLeftRight, {120, 100});
    eyes->setParamKXPointF(kKXEyeEnhancerLeftTop, {100, 90});
    eyes->setParamKXPointF(kKXEyeEnhancerLeftBottom, {100, 110});
    eyes->setParamBool(kKXEyeEnhancerLeftEnabled, true);

    controller->zoomToMag(1, false);
    controller->activate();
    const auto portrait = KXMakeShared<KXCoreViewOverlayPortrait>();
    EXPECT_EQ(portrait->imageBounds(), (_KXRectF {0, 0, 0, 0})) << "no bundle, no bounds";
    EXPECT_EQ(portrait->latestPointHit(), kKXPortraitHitNone);
    portrait->setVisible(false);
    portrait->setEnabled(false);
    const auto face = KXMakeShared<KXCoreFilterSkinEnhancer>();
    portrait->setFace(face.get());
    EXPECT_TRUE(portrait->enabled() && portrait->visible() && portrait->isFaceTool());
    portrait->setFace(nullptr);
    EXPECT_FALSE(portrait->enabled() || portrait->visible());
    portrait->setVisible(true);
    portrait->setEnabled(true);
    portrait->setTargetBundle(bundle.get());
    portrait->setEyes(eyes.get());
    EXPECT_EQ(portrait->eyes(), eyes.get());
    EXPECT_EQ(portrait->imageBounds(), kPhoto);
    controller->addToolLayer(portrait.get(), "Portrait");
    canvas->show();
    const QImage frame = nextFrame();
    ASSERT_FALSE(frame.isNull());
    const QColor centre = frame.pixelColor(100, 100);
    EXPECT_GT(centre.green(), 240) << "a cyan dot at the eye's centre";
    EXPECT_LT(centre.red(), 60);
    EXPECT_EQ(frame.pixel(300, 30), qRgb(0, 0, 255)) << "nothing far from the eye";

    EXPECT_EQ(portrait->hitTest({120, 100}), 2);
    EXPECT_EQ(portrait->latestPointHit(), 2);
    _KXPointF to {125, 100};
    EXPECT_EQ(portrait->drag(to, {120, 100}, 2), kKXNoError);
    EXPECT_EQ(eyes->paramKXPointF(kKXEyeEnhancerLeftRight), (_KXPointF {125, 100}));
    controller->removeToolLayer(portrait.get());
    bundle->setParent(nullptr);
}

// One canvas state with a gradient lens, face frames, portrait points and a heal patch frame (which the host lays over
// the canvas through a plain tool layer) draws alike on the CPU and on the GPU, and each overlay puts its handles on
// the photo.
TEST_F(ViewOverlay, TheToolMaskAndFaceOverlaysDrawAlikeOnTheCPUAndTheGPU)
{
    PhotoCtrlr ctrlr;
    const auto node = KXMakeShared<TestModel>(&ctrlr);
    const auto bundle = KXMakeShared<KXCoreStackBundle>();
    bundle->setParent(node.get());
    __KXPreviewBugModel* const bug = KXPreviewBugModelCreate();
    KXPreviewBugModelSetBugShape(bug, kKXBugShapeGradient);
    KXPreviewBugModelSetBugCenterRI(bug, {0.25f, 0.5f});
    KXPreviewBugModelSetFeatherAmountPercent(bug, 0.3f);
    const auto eyes = KXMakeShared<KXCoreFilterEyeEnhancer>();
    eyes->setParamKXPointF(kKXEyeEnhancerLeftCenter, {300, 60});
    eyes->setParamKXPointF(kKXEyeEnhancerLeftLeft, {280, 60});
    eyes->setParamKXPointF(kKXEyeEnhancerLeftRight, {320, 60});
    eyes->setParamKXPointF(kKXEyeEnhancerLeftTop, {300, 50});
    eyes->setParamKXPointF(kKXEyeEnhancerLeftBottom, {300, 70});
    eyes->setParamBool(kKXEyeEnhancerLeftEnabled, true);
    provider->image = uploadColor(context(), kPhotoRight, kPhotoLeft);

    controller->zoomToMag(1, false);
    controller->activate();
    const auto lens = KXMakeShared<KXCoreViewOverlayGradientLens>();
    lens->setTargetBundle(bundle.get());
    lens->setTargetBug(bug);
    const auto faces = KXMakeShared<KXCoreViewFaceEnhancementLayer>();
    faces->setFaceEnhancements({{{260, 120, 40, 40}, true}, {{330, 120, 40, 40}, false}});
    const auto portrait = KXMakeShared<KXCoreViewOverlayPortrait>();
    portrait->setTargetBundle(bundle.get());
    portrait->setEyes(eyes.get());
    const auto heal = KXMakeShared<KXCoreViewOverlayTool>();
    KXHealOverlayShape patch;
    patch.initialize({150, 40, 80, 50}, 1, 1, {});
    heal->setUpdateOverlayImageCB([&heal, patch](KXCoreImage* image) {
        KXCoreFilterHealTransformOverlay overlay;
        overlay.setInputImage(image);
        overlay.setShape(patch);
        overlay.setMouseDown(true);
        overlay.setGripper(kKXCropOverlayGripperFlipVertical);
        heal->setOverlayImage(overlay.outputImage().get());
    });
    const std::vector<std::pair<KXCoreViewLayer*, const char*>> layers {
        {lens.get(), "Gradient Lens"}, {faces.get(), "Faces"}, {portrait.get(), "Portrait"}, {heal.get(), "Heal"}};
    for (const auto& [layer, name] : layers) {
        layer->setVisible(true);
        layer->setEnabled(true);
        controller->addToolLayer(layer, name);
    }
    canvas->show();
    ASSERT_FALSE(nextFrame().isNull());

    const KXImagePtr cpu = drawnAlikeOnBothPaths(heal.get(), "canvas-overlays");
    ASSERT_TRUE(cpu);
    const auto changed = [&](int x, int y) { return changedFromPhoto(cpu, x, y); };
    EXPECT_TRUE(changed(100 + 15, 100)) << "the lens's ring round the bug's centre, (100, 100)";
    EXPECT_TRUE(changed(300, 60)) << "the portrait's dot at the eye";
    EXPECT_TRUE(changed(250, 130)) << "a face's frame";
    EXPECT_TRUE(changed(190, 40)) << "the heal patch's frame";
    EXPECT_FALSE(changed(390, 190)) << "nothing in the far corner";
    for (const auto& [layer, name] : layers)
        controller->removeToolLayer(layer);
    KXPreviewBugModelRelease(bug);
    bundle->setParent(nullptr);
}

// The crop, level, transform and keystone tools draw alike on the CPU and on the GPU, each where its layer says.
TEST_F(ViewOverlay, TheToolFramesDrawAlikeOnTheCPUAndTheGPU)
{
    provider->image = uploadColor(context(), kPhotoRight, kPhotoLeft);
    controller->zoomToMag(1, false);
    controller->activate();
    const auto crop = KXMakeShared<KXCoreViewCropLayer>();
    const auto level = KXMakeShared<KXCoreViewLevelLayer>();
    level->setShowStraightenTool(true);
    level->setStraightenToolStartPt({20, 190});
    level->setStraightenToolEndPt({380, 170});
    const auto transform = KXMakeShared<KXCoreViewTransformLayer>();
    transform->setLayerBounds({220, 110, 60, 40});
    transform->setCanvasRect(kPhoto);
    const auto keystone = KXMakeShared<KXCoreViewKeystoneLayer>();
    keystone->setImageBounds(kPhoto);
    keystone->setShowKeystoneTool(true);
    const std::vector<std::pair<KXCoreViewLayer*, const char*>> layers {{crop.get(), "Crop Tool"},
                                                                        {level.get(), "Level Tool"},
                                                                        {transform.get(), "Transform Tool"},
                                                                        {keystone.get(), "Keystone Tool"}};
    for (const auto& [layer, name] : layers) {
        layer->setVisible(true);
        layer->setEnabled(true);
        controller->addToolLayer(layer, name);
    }
    crop->setCropRect({30, 20, 150, 120});
    crop->setOverlayType(kVeskCropOverlayGoldenSpiral);
    canvas->show();
    ASSERT_FALSE(nextFrame().isNull());

    const KXImagePtr cpu = drawnAlikeOnBothPaths(keystone.get(), "canvas-tools");
    ASSERT_TRUE(cpu);
    EXPECT_TRUE(changedFromPhoto(cpu, 30, 80)) << "the crop's frame";
    EXPECT_TRUE(changedFromPhoto(cpu, 10, 100)) << "the shade outside the crop";
    EXPECT_TRUE(changedFromPhoto(cpu, 200, 180)) << "the straighten line";
    EXPECT_TRUE(changedFromPhoto(cpu, 220, 130)) << "the transform's frame";
    EXPECT_TRUE(changedFromPhoto(cpu, 300, 100)) << "the keystone's right edge";
    for (const auto& [layer, name] : layers)
        controller->removeToolLayer(layer);
}
