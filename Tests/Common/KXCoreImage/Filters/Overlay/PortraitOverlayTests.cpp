#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/View/KXCoreViewOverlayPortrait.h"
#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterPortraitOverlay.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/StackTestModel.h"

namespace {

/// A stack whose geometry moves every point by (10.5, 5.5), to pixel centres, over a 400 x 200 photo.
class ShiftCtrlr : public IKXCoreStackCtrlr {
public:
    _KXPointF mapPointForward(_KXPointF p, KXCoreStackMapPointLevel) override { return {p.x + 10.5f, p.y + 5.5f}; }
    _KXRectF origImageRectAt100() override { return {0, 0, 400, 200}; }
};

/// A portrait bundle under a shifting stack, and the view layer that holds its enhancers.
struct Scene {
    Scene()
    {
        bundle->setParent(model.get());
        view->setTargetBundle(bundle.get());
    }
    ~Scene() { bundle->setParent(nullptr); }

    /// Both eyes placed and enabled, the left around (40, 40), the right around (120, 40).
    void placeEyes()
    {
        view->setEyes(eyes.get());
        for (const auto& [centre, keys, enabled] :
             {std::tuple {_KXPointF {40, 40},
                          std::array {kKXEyeEnhancerLeftCenter, kKXEyeEnhancerLeftLeft, kKXEyeEnhancerLeftRight,
                                      kKXEyeEnhancerLeftTop, kKXEyeEnhancerLeftBottom},
                          kKXEyeEnhancerLeftEnabled},
              std::tuple {_KXPointF {120, 40},
                          std::array {kKXEyeEnhancerRightCenter, kKXEyeEnhancerRightLeft, kKXEyeEnhancerRightRight,
                                      kKXEyeEnhancerRightTop, kKXEyeEnhancerRightBottom},
                          kKXEyeEnhancerRightEnabled}}) {
            const _KXPointF offsets[] = {{0, 0}, {-20, 0}, {20, 0}, {0, -10}, {0, 10}};
            for (size_t i = 0; i < 5; ++i)
                eyes->setParamKXPointF(keys[i], {centre.x + offsets[i].x, centre.y + offsets[i].y});
            eyes->setParamBool(enabled, true);
        }
    }

    /// The mouth around (80, 80), open unless `closed`.
    void placeMouth(bool closed = false)
    {
        view->setMouth(mouth.get());
        mouth->setParamKXPointF(kKXMouthEnhancerLeft, {50, 80});
        mouth->setParamKXPointF(kKXMouthEnhancerRight, {110, 80});
        mouth->setParamKXPointF(kKXMouthEnhancerUpperTop, {80, 66});
        mouth->setParamKXPointF(kKXMouthEnhancerUpperBottom, {80, 72});
        mouth->setParamKXPointF(kKXMouthEnhancerLowerTop, {80, 88});
        mouth->setParamKXPointF(kKXMouthEnhancerLowerBottom, {80, 94});
        mouth->setParamBool(kKXMouthEnhancerMouthEnabled, true);
        mouth->setParamBool(kKXMouthEnhancerMouthClosed, closed);
    }

    KXSharedPtrCpp<KXCoreFilterPortraitOverlay> overlay() const
    {
        auto filter = KXMakeShared<KXCoreFilterPortraitOverlay>();
        filter->setParentView(view.get());
        filter->setTargetBundle(bundle.get());
        return filter;
    }

    ShiftCtrlr ctrlr;
    KXSharedPtrCpp<TestModel> model = KXMakeShared<TestModel>(&ctrlr);
    KXSharedPtrCpp<KXCoreStackBundle> bundle = KXMakeShared<KXCoreStackBundle>();
    KXSharedPtrCpp<KXCoreViewOverlayPortrait> view = KXMakeShared<KXCoreViewOverlayPortrait>();
    KXSharedPtrCpp<KXCoreFilterEyeEnhancer> eyes = KXMakeShared<KXCoreFilterEyeEnhancer>();
    KXSharedPtrCpp<KXCoreFilterMouthEnhancer> mouth = KXMakeShared<KXCoreFilterMouthEnhancer>();
    KXSharedPtrCpp<KXCoreFilterSkinEnhancer> face = KXMakeShared<KXCoreFilterSkinEnhancer>();
};

/// A scene that outlives the table's filters.
Scene& tableScene()
{
    static Scene* const scene = [] {
        auto* made = new Scene;
        made->placeEyes();
        made->placeMouth();
        return made;
    }();
    return *scene;
}

KXSharedPtrCpp<KXCoreImage> grey(_KXRect bounds = {0, 0, 200, 120})
{
    const KXImagePtr image = KXImageMake(bounds, 16, 4);
    EXPECT_OK(KXImageFillColor(image, {0.5f, 0.5f, 0.5f, 1}, 0, 3));
    return KXCoreImage::imageFromKXImage(image.get());
}

KXImagePtr drawn(KXCoreFilterPortraitOverlay& overlay, _KXRect bounds = {0, 0, 200, 120})
{
    overlay.setInputImage(grey(bounds).get());
    const KXImagePtr pixels = renderImage(overlay.outputImage(), kOnGPU);
    EXPECT_TRUE(pixels);
    return pixels;
}

bool isCyan(_KXVec4F pixel)
{
    return std::abs(pixel.x - 0.1294f) < 0.01f && pixel.y > 0.99f && pixel.z > 0.99f;
}

} // namespace

// The extent is only kept.
INSTANTIATE_FILTER_TESTS(PortraitOverlays,
                         filterCase<KXCoreFilterPortraitOverlay>("PortraitOverlay", {},
                                                                 {.inertParams = {kKXPortraitOverlayExtent}},
                                                                 [](KXCoreFilterPortraitOverlay& overlay) {
                                                                     overlay.setParentView(tableScene().view.get());
                                                                     overlay.setTargetBundle(tableScene().bundle.get());
                                                                 }));

using PortraitOverlay = RenderTest;

// The points come from the enhancers, through the stack, with the mouth's centre between its corners; they are drawn
// where they land: cyan centres, white rings on a dark halo, and nothing far from any point.
TEST_F(PortraitOverlay, DrawsTheEnhancersPointsWhereTheStackPutsThem)
{
    Scene scene;
    scene.placeEyes();
    scene.placeMouth();
    const auto overlay = scene.overlay();
    overlay->updateFacePoints();
    const auto& p = overlay->facePoints();
    EXPECT_EQ(p[0], (_KXPointF {50.5f, 45.5f}));
    EXPECT_EQ(p[7], (_KXPointF {150.5f, 45.5f}));
    EXPECT_EQ(p[10], (_KXPointF {90.5f, 85.5f})) << "midway between the corners";
    EXPECT_EQ(p[17], (_KXPointF {10.5f, 5.5f})) << "an unset point is mapped too";
    EXPECT_FALSE(overlay->isEyesTool());
    EXPECT_FALSE(overlay->isMouthTool());
    EXPECT_FALSE(overlay->isEditingFace());

    const KXImagePtr pixels = drawn(*overlay);
    ASSERT_TRUE(pixels);
    keepTestPicture(pixels.get(), "PortraitOverlay");
    EXPECT_TRUE(isCyan(KXImageGetPixel(pixels, 50, 45))) << "the left eye's centre";
    EXPECT_TRUE(isCyan(KXImageGetPixel(pixels, 90, 85))) << "the mouth's centre";
    const _KXVec4F ring = KXImageGetPixel(pixels, 34, 45);
    EXPECT_GT(ring.x, 0.9f) << "the ring round the left eye's left point";
    EXPECT_NEAR(KXImageGetPixel(pixels, 190, 110).x, 0.5f, 0.001f) << "far from every point";
    EXPECT_EQ(overlay->description().rfind("PORTRAIT OVERLAY filter<", 0), 0u);
}

// With the eyes tool and no eye placed, the first press places the right eye, which then shows as a dot while the
// left one is awaited; the second press places the left eye.
TEST_F(PortraitOverlay, TheEyesToolPlacesTheRightEyeThenTheLeft)
{
    Scene scene;
    scene.view->setEyes(scene.eyes.get());
    EXPECT_EQ(scene.view->latestPointHit(), kKXPortraitHitNone);
    EXPECT_EQ(scene.view->hitTest({120, 40}), kKXPortraitHitAddRightEye);
    _KXPointF at {120, 40};
    EXPECT_EQ(scene.view->drag(at, at, kKXPortraitHitAddRightEye), kKXNoError);
    EXPECT_EQ(scene.eyes->paramKXPointF(kKXEyeEnhancerRightCenter), (_KXPointF {120, 40}));
    EXPECT_EQ(scene.view->hitTest({40, 40}), kKXPortraitHitAddLeftEye);
    EXPECT_EQ(scene.view->latestPointHit(), kKXPortraitHitAddLeftEye);

    const auto overlay = scene.overlay();
    EXPECT_TRUE(overlay->isEyesTool() || (overlay->updateFacePoints(), overlay->isEyesTool()));
    const KXImagePtr pixels = drawn(*overlay);
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(isCyan(KXImageGetPixel(pixels, 130, 45))) << "the placed right eye, as a dot";

    _KXPointF left {40, 40};
    scene.view->drag(left, left, kKXPortraitHitAddLeftEye);
    EXPECT_EQ(scene.eyes->paramKXPointF(kKXEyeEnhancerLeftCenter), (_KXPointF {40, 40}));
}

// Hit tests take the points in index order, skip what isn't shown, and with the eyes tool offer to add an eye beside
// the one there is.
TEST_F(PortraitOverlay, HitTestsTakeTheFirstShownPointWithinTheTolerance)
{
    Scene scene;
    EXPECT_EQ(scene.overlay()->hitTest({300, 150}), kKXPortraitHitNone) << "no enhancers";
    KXCoreFilterPortraitOverlay alone;
    EXPECT_EQ(alone.hitTest({0, 0}), kKXPortraitHitNone) << "no bundle";

    scene.placeMouth(true);
    EXPECT_EQ(scene.view->hitTest({80, 66}), 13);
    EXPECT_EQ(scene.view->hitTest({80, 72}), kKXPortraitHitNone) << "a closed mouth has no inner lip points";
    scene.mouth->setParamBool(kKXMouthEnhancerMouthClosed, false);
    EXPECT_EQ(scene.view->hitTest({80, 72}), 14);
    EXPECT_EQ(scene.view->hitTest({80, 80}), kKXPortraitHitMouth);

    scene.placeEyes();
    // Two handles within the tolerance: the lower index wins.
    scene.eyes->setParamKXPointF(kKXEyeEnhancerLeftTop, {22, 40});
    EXPECT_EQ(scene.view->hitTest({21, 40}), 1);
    scene.eyes->setParamBool(kKXEyeEnhancerLeftEnabled, false);
    EXPECT_EQ(scene.view->hitTest({21, 40}), kKXPortraitHitNone) << "a disabled eye isn't hit";

    Scene eyesOnly;
    eyesOnly.placeEyes();
    eyesOnly.view->setMouth(nullptr);
    eyesOnly.eyes->setParamBool(kKXEyeEnhancerRightEnabled, false);
    EXPECT_EQ(eyesOnly.view->hitTest({5, 40}), kKXPortraitHitAddRightEye) << "left of the left eye";
    EXPECT_EQ(eyesOnly.view->hitTest({90, 40}), kKXPortraitHitNone) << "the left eye is there";
}

// The face tool: an empty face box becomes a square of half the visible picture's shorter side, written back into the
// skin enhancer; its corners drag along the diagonal so that it stays square, and inside it moves whole.
TEST_F(PortraitOverlay, TheFaceBoxIsMadeOnceAndItsCornersKeepItSquare)
{
    Scene scene;
    scene.view->setFace(scene.face.get());
    scene.view->setOverlayImageROI({0, 0, 200, 100});
    const auto overlay = scene.overlay();
    overlay->updateFacePoints();
    EXPECT_TRUE(overlay->isEditingFace());
    EXPECT_EQ(scene.face->faceBounds(), (_KXRectF {75, 15, 50, 50}));
    EXPECT_EQ(overlay->facePoints()[23], (_KXPointF {135.5f, 70.5f}));

    EXPECT_EQ(scene.view->hitTest({75, 15}), kKXPortraitHitFaceTopLeft);
    EXPECT_EQ(scene.view->hitTest({100, 40}), kKXPortraitHitFaceInside);
    EXPECT_EQ(scene.view->hitTest({10, 90}), kKXPortraitHitFaceOutside);

    _KXPointF to {85, 15};
    EXPECT_EQ(scene.view->drag(to, {75, 15}, kKXPortraitHitFaceTopLeft), kKXNoError);
    const _KXRectF b = scene.face->faceBounds();
    EXPECT_NEAR(b.x, 80, 1e-4);
    EXPECT_NEAR(b.y, 20, 1e-4);
    EXPECT_NEAR(b.width, 45, 1e-4);
    EXPECT_NEAR(b.height, 45, 1e-4);
    to = {90, 30};
    scene.view->drag(to, {80, 20}, kKXPortraitHitFaceInside);
    EXPECT_NEAR(scene.face->faceBounds().x, 90, 1e-4);
    EXPECT_NEAR(scene.face->faceBounds().y, 30, 1e-4);
    scene.view->drag(to, {0, 0}, kKXPortraitHitFaceOutside);
    EXPECT_NEAR(scene.face->faceBounds().x, 90, 1e-4) << "outside the box a drag does nothing";

    const KXImagePtr pixels = drawn(*overlay);
    ASSERT_TRUE(pixels);
    EXPECT_GT(KXImageGetPixel(pixels, 110, 35).x, 0.9f) << "the box's top edge";
}

// The picture is drawn on the engine's thread while the user drags on the view's: the enhancers are read, and an empty
// face box written into the skin enhancer, when the picture is asked for, on the asking thread, so that the engine's
// thread touches no enhancer.
TEST_F(PortraitOverlay, TheEnhancersAreReadAndTheFaceBoxWrittenWhenThePictureIsAskedFor)
{
    Scene scene;
    scene.view->setFace(scene.face.get());
    scene.view->setOverlayImageROI({0, 0, 200, 100});
    const auto overlay = scene.overlay();
    overlay->setInputImage(grey().get());
    const KXSharedPtrCpp<KXCoreImage> image = overlay->outputImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(scene.face->faceBounds(), (_KXRectF {75, 15, 50, 50})) << "before anything is drawn";
    const KXImagePtr pixels = renderImage(image, kOnGPU);
    ASSERT_TRUE(pixels);
    EXPECT_GT(KXImageGetPixel(pixels, 110, 20).x, 0.9f) << "the box's top edge";
}

// At a magnification of 2 the handles' positions double after the view's mapping, and so does the kernel's position,
// so that they stay under their features.
TEST_F(PortraitOverlay, AtAMagnificationOfTwoTheHandlesStayUnderTheirFeatures)
{
    Scene scene;
    scene.placeEyes();
    scene.view->setOverlayImageMag(2);
    const auto overlay = scene.overlay();
    overlay->updateFacePoints();
    EXPECT_EQ(overlay->facePoints()[0], (_KXPointF {101, 91}));
    const KXImagePtr pixels = drawn(*overlay);
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(isCyan(KXImageGetPixel(pixels, 50, 45)));
    EXPECT_FALSE(isCyan(KXImageGetPixel(pixels, 100, 90)));
}

// The CPU draws the overlay in bands side by side. Each band draws the points read when the picture was made, so no
// band sees another rewrite them mid-draw (points read at draw time would be cleared and refilled by every band, and
// some bands would draw half-cleared points): bands, one band and the screen all agree.
TEST_F(PortraitOverlay, BandsDrawnSideBySideOnTheCPUDrawEveryPoint)
{
    Scene scene;
    scene.placeEyes();
    scene.placeMouth();
    scene.view->setFace(scene.face.get());
    const auto overlay = scene.overlay();
    overlay->setInputImage(grey({0, 0, 200, 400}).get());
    const KXSharedPtrCpp<KXCoreImage> image = overlay->outputImage();
    ASSERT_TRUE(image);
    const KXImagePtr onScreen = renderImage(image, kOnGPU);
    ASSERT_TRUE(onScreen);
    ASSERT_TRUE(isCyan(KXImageGetPixel(onScreen, 50, 45)));
    KXImagePtr oneBand;
    ASSERT_OK(
        KXCoreContext::createKXImageFromRect(image.get(), image->extent(), kKXCoreFilterPathCPU, 1, nullptr, oneBand));
    EXPECT_LT(maxDifference(oneBand, onScreen), 0.01f);
    for (int run = 0; run < 8; ++run) {
        KXImagePtr bands;
        ASSERT_OK(KXCoreContext::createKXImageFromRect(image.get(), image->extent(), kKXCoreFilterPathCPU, 0, nullptr,
                                                       bands));
        ASSERT_EQ(maxDifference(bands, oneBand), 0) << "run " << run;
    }
}

// A copy takes the bundle and the view along; one from another class is refused and keeps what it had.
TEST_F(PortraitOverlay, ACopyTakesTheBundleAndTheView)
{
    Scene scene;
    const auto overlay = scene.overlay();
    KXCoreFilterPortraitOverlay copy;
    copy.copy(overlay.get());
    EXPECT_EQ(copy.targetBundle(), scene.bundle.get());
    EXPECT_EQ(copy.parentView(), scene.view.get());
    copy.copy(scene.eyes.get());
    EXPECT_EQ(copy.targetBundle(), scene.bundle.get());
    copy.setExtent({1, 2, 3, 4});
    EXPECT_EQ(copy.extent(), (_KXRectF {1, 2, 3, 4}));
}
