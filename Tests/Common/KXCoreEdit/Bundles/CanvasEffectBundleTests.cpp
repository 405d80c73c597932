/*
 * Checks that effect bundles hand their geometry and settings to the filters they hold, and what
 * they answer when a filter, a stack or a controller is absent. A test builds a bundle from a
 * class ID and a list of filter names. To give it a controller, the test inserts a group into a
 * model bound to that controller and then the bundle into the group. Rendering over a grey image
 * makes the bundle place its filter, and the test reads the result back from the filter or judges
 * the returned error code.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCanvasEffects.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLensFlare.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackCanvasPlacement.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensFlare.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterPhoto.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterVignette.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterEditColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Answers with a rectangle that a test can change, so a filter holding the same rectangle after a
// render must have received it from this controller.
class RectCtrlr : public TestStackCtrlr {
public:
    _KXRectF filteredImageRectAt100() override { return filtered; }
    _KXRectF filtered {0, 0, 800, 600};
};

// Builds a bundle with a single filter and casts it to the wanted class. A failed cast is recorded
// as a test failure with the class ID, but the null pointer still goes back to the caller.
template <class Bundle>
KXSharedPtrCpp<Bundle> make(const QString& classID, const QString& filter)
{
    auto bundle = KXDynamicCast<Bundle>(makeBundle(classID, {filter}));
    EXPECT_TRUE(bundle) << classID.toStdString();
    return bundle;
}

// Renders over a fresh grey image and returns the status code alone; the output image is released
// on return. Tests that compare the image itself call createImage directly.
int render(KXCoreStackBundle& bundle, const QString& imageType = {})
{
    KXCoreStackCreateImageParams params("render");
    params.setImageType(imageType);
    KXSharedPtrCpp<KXCoreImage> out;
    return bundle.createImage(params, makeGreyImage().get(), out.outRef());
}

/// A stack controller that renders nothing.
class BareCtrlr final : public KXCoreStackCtrlr {
public:
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams&) override
    {
        // detach() gives up the smart pointer's hold, so the new controller outlives this
        // statement and belongs to the caller.
        copy = KXMakeShared<BareCtrlr>().detach();
        return kKXNoError;
    }
};

/// A document without a crop of its own, whose answer carries the flag it is given.
class NoCropDoc : public IKXCoreStackDocCtrlr {
public:
    bool cropInfo(KXCoreStackCropInfo& info) override
    {
        // The flag is written although the return value says there is no crop, so the placement
        // has to decide whether the flag counts.
        info.enabled = answerFlag;
        return false;
    }
    bool answerFlag = false;
};

} // namespace

// Where the document has no crop, the filter keeps the answer's flag only for a request that ignores crop and canvas:
// a crop that is off stays off.
TEST(CanvasPlacement, ADocumentWithoutACropGivesAnEnabledCropOnlyWhenTheRequestIgnoresIt)
{
    auto ctrlr = KXMakeShared<BareCtrlr>();
    NoCropDoc doc;
    ctrlr->setDocCtrlr(&doc);
    const KXCoreStackCanvasPlacement placement(ctrlr.get());
    KXCoreFilterVignette filter;
    // The expected flag is answer && ignore: of the four combinations only {true, true} leaves the
    // crop enabled. In {true, false} the document's flag is dropped, and in {false, true} there is
    // no flag to keep.
    const struct {
        bool answer;
        bool ignore;
        bool enabled;
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        doc.answerFlag = c.answer;
        KXCoreStackCreateImageParams params("render");
        params.setIgnoreCropAndCanvas(c.ignore);
        // Places the filter without rendering; the crop info is then read straight from the
        // filter.
        placement.placeImage(filter, params);
        EXPECT_EQ(filter.cropInfo().enabled, c.enabled) << c.answer << c.ignore;
    }
}

// Follows the auto-fit flag through archive, load and reset, then renders the same bundle first
// outside a stack and then inside one.
TEST(VignetteBundle, KeepsItsAutoFitOverArchivesWithoutItAndNeedsAController)
{
    auto vignette = make<KXCoreStackBundleVignette>("bundle_vignette", "KXCoreFilterVignette");
    EXPECT_TRUE(vignette->autoFitToCanvas());
    EXPECT_TRUE(vignette->mobileSafe());
    CFMutableDictionaryPtr info;
    ASSERT_EQ(vignette->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(info->find<bool>(CFSTR("auto_fit_to_canvas")), true);
    // The flag is turned away from its default before its key is removed. A load that fell back to
    // the default would bring back true, so the false read below shows that a missing key leaves
    // the current value alone.
    vignette->setAutoFitToCanvas(false);
    info->remove(CFSTR("auto_fit_to_canvas"));
    ASSERT_EQ(vignette->loadInfo(nullptr, info), kKXNoError);
    EXPECT_FALSE(vignette->autoFitToCanvas());
    EXPECT_FALSE(vignette->mobileSafe());
    // Unlike a load without the key, a reset does restore the default of true.
    ASSERT_EQ(vignette->reset(), kKXNoError);
    EXPECT_TRUE(vignette->autoFitToCanvas());
    // The reset has restored the auto fit, so the blend mode is now what makes mobileSafe() false.
    // Adding one to the current mode guarantees a different value, whatever the default is.
    vignette->setBlendMode(vignette->blendMode() + 1);
    EXPECT_FALSE(vignette->mobileSafe());

    // Outside a stack there is no geometry to place it by; in one without a document the image alone counts.
    EXPECT_EQ(render(*vignette), kKXErrNoObject);
    // Declared before the model that is given its address, so it is destroyed after the model.
    RectCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    group->insertNodeAtIndex(vignette, -1);
    ASSERT_EQ(render(*vignette), kKXNoError);
    // The filter is read after the render because createImage is what passes it the controller's
    // rectangle, here 800 by 600.
    const auto* filter = dynamic_cast<KXCoreFilterVignette*>(vignette->vignetteStackItem()->filter());
    EXPECT_EQ(filter->filteredImageRectAt100(), ctrlr.filtered);
    EXPECT_TRUE(vignette->vignetteStackItem()->paramBool(kKXVignetteFitToCanvas)); // An empty canvas lies inside.
}

// Checks that a quarter turn of the document moves the angle by 90 degrees and wraps it into one
// full circle, and that float colour components come back as bytes.
TEST(PhotoFilterBundle, TurnsItsAngleWithTheDocumentAndGivesEightBitColours)
{
    auto photo = make<KXCoreStackBundlePhotoFilter>("bundle_photo_filter", "KXCoreFilterPhoto");
    struct Case {
        float start;
        KXCoreRotateDirection direction;
        float end;
    };
    // The clockwise case passes the top of the circle: 300 + 90 = 390, less 360 is 30. The
    // counterclockwise case passes zero: 10 - 90 = -80, plus 360 is 280.
    for (const Case& each : {Case {300, kKXCoreRotate90CW, 30}, Case {10, kKXCoreRotate90CCW, 280}}) {
        // Sets the start angle afresh for each case, so the second turn doesn't build on the first
        // one's result.
        photo->updatePosition(int(each.start), 0.5f, 0.25f);
        KXCoreRotateParams turn;
        turn.initialize(each.direction, {0, 0, 64, 48});
        ASSERT_EQ(photo->rotate(turn), kKXNoError);
        EXPECT_FLOAT_EQ(photo->stackItemAtIndex(0)->paramFloat(kKXPhotoRotationAngle), each.end) << each.start;
    }
    // A component of 0.5 scales to 127.5 and comes out as 128, so the conversion rounds up here
    // rather than cutting off. The vector has no fourth component, and the colour gets 255 for it.
    photo->photoStackItem()->setParamKXVec3F(kKXPhotoColor1, {1, 0.5f, 0});
    EXPECT_EQ(photo->color1(), (KXColor {255, 128, 0, 255}));
}

// Covers the image types for which the dust view passes its input through, the route of a setting
// to its filter, and the rectangle an edit-colour bundle takes from its controller.
TEST(SmallFilterBundles, VisualizeDustShowsOnlyInFullStackRendersAndEditColourTakesTheGeometry)
{
    auto dust = make<KXCoreStackBundleVisualizeDust>("bundle_visualize_dust_doc", "KXCoreFilterDynamicContrast");
    auto input = makeGreyImage();
    // For the first two types the very same image object must come back, which the pointer
    // comparison below checks. For "full_stack" only the success of the call is checked.
    for (const char* type : {"", "original_image", "full_stack"}) {
        KXCoreStackCreateImageParams params(QString("render-") + type);
        params.setImageType(type);
        KXSharedPtrCpp<KXCoreImage> out;
        ASSERT_EQ(dust->createImage(params, input, out.outRef()), kKXNoError);
        if (QString(type) != "full_stack")
            EXPECT_EQ(out.get(), input.get()) << type;
    }
    // The setter writes through to the filter's own parameter, so the value is read there and not
    // from the bundle.
    dust->setWhites(0.5f);
    EXPECT_FLOAT_EQ(dust->stackItemAtIndex(0)->filter()->paramFloat(CFSTR("DynamicContrastWhites")), 0.5f);

    for (const char* classID : {"bundle_dynamic_contrast", "bundle_glow"}) {
        auto bundle = makeBundle(
            classID, {QString(classID) == "bundle_glow" ? "KXCoreFilterGlow" : "KXCoreFilterDynamicContrast"});
        EXPECT_TRUE(bundle->mobileSafe()) << classID;
    }

    RectCtrlr ctrlr;
    // Differs from the controller's initial 800 by 600, so the match below shows that the current
    // answer is passed on.
    ctrlr.filtered = {0, 0, 320, 200};
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    auto edit = make<KXCoreStackBundleEditColor>("bundle_edit_color", "KXCoreFilterEditColor");
    group->insertNodeAtIndex(edit, -1);
    ASSERT_EQ(render(*edit), kKXNoError);
    EXPECT_EQ(edit->stackItemAtIndex(0)->filter()->filteredImageRectAt100(), ctrlr.filtered);
}

// Outside a stack an edit-colour bundle draws without the stack's geometry, and a dust view without its filter takes
// its settings without a change.
TEST(SmallFilterBundles, WithoutAControllerOrAFilterTheyStillTakeTheirCalls)
{
    // Without a controller this render succeeds, whereas the vignette answers kKXErrNoObject in
    // the same position.
    auto edit = make<KXCoreStackBundleEditColor>("bundle_edit_color", "KXCoreFilterEditColor");
    EXPECT_EQ(render(*edit), kKXNoError) << "no stack controller";
    auto bare = KXDynamicCast<KXCoreStackBundleEditColor>(makeBundle("bundle_edit_color", {}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(render(*bare), kKXNoError) << "no edit-colour filter";

    auto dust = KXDynamicCast<KXCoreStackBundleVisualizeDust>(makeBundle("bundle_visualize_dust_doc", {}));
    ASSERT_TRUE(dust);
    // The setters share one signature, so pointers to them fit in one list and each is called with
    // the same value.
    for (const auto set : {&KXCoreStackBundleVisualizeDust::setBlacks, &KXCoreStackBundleVisualizeDust::setHilites,
                           &KXCoreStackBundleVisualizeDust::setLarge, &KXCoreStackBundleVisualizeDust::setMedium,
                           &KXCoreStackBundleVisualizeDust::setShadows, &KXCoreStackBundleVisualizeDust::setSmall,
                           &KXCoreStackBundleVisualizeDust::setVibrance, &KXCoreStackBundleVisualizeDust::setWhites})
        ((*dust).*set)(0.5f);
    // No setter may create the missing filter item as a side effect.
    EXPECT_EQ(dust->childCount(), 0);
}

// A canvas effect whose archive lost its filter item takes no setting, turns nothing, and in a stack refuses to place
// what it doesn't have.
TEST(VignetteBundle, WithoutItsItemItTakesNoSettingAndPlacesNothing)
{
    auto vignette = KXDynamicCast<KXCoreStackBundleVignette>(makeBundle("bundle_vignette", {}));
    ASSERT_TRUE(vignette);
    // The mode has no item to be stored in, so it is dropped and the getter answers 0 instead of
    // 3.
    vignette->setBlendMode(3);
    EXPECT_EQ(vignette->blendMode(), 0);
    // Gives the bundle a stack and a controller, so the error below comes from the missing item
    // and not from missing geometry.
    RectCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    group->insertNodeAtIndex(vignette, -1);
    EXPECT_EQ(render(*vignette), kKXErrNoObject);

    auto photo = KXDynamicCast<KXCoreStackBundlePhotoFilter>(makeBundle("bundle_photo_filter", {}));
    ASSERT_TRUE(photo);
    // With no filter to ask, the type reads as 0. The resets and the turn that follow must simply
    // return, and the turn reports success.
    EXPECT_EQ(photo->getFilterType(), 0);
    photo->resetColor1();
    photo->resetColor2();
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
    EXPECT_EQ(photo->rotate(turn), kKXNoError);
    // In a stack but without its filter, the photo filter renders with success where the vignette
    // reports an error. Code that treats the canvas effects alike must keep this difference.
    group->insertNodeAtIndex(photo, -1);
    EXPECT_EQ(render(*photo), kKXNoError) << "a photo filter without its filter";
    EXPECT_EQ(render(*make<KXCoreStackBundlePhotoFilter>("bundle_photo_filter", "KXCoreFilterPhoto")), kKXNoError)
        << "a photo filter outside a stack";
    auto flare = KXDynamicCast<KXCoreStackBundleLensFlare>(makeBundle(PCModel::kBundleLensFlare, {}));
    ASSERT_TRUE(flare);
    // The flare answers like the photo filter: its style reads as 0, and the turn, the setters and
    // the ray count reset do nothing that fails.
    EXPECT_EQ(flare->getLensFlareStype(), KXCoreLensFlareStyle(0));
    EXPECT_EQ(flare->rotate(turn), kKXNoError);
    flare->setLightSrcCenterPoint(0.2f, 0.3f);
    flare->setCameraCenterPoint(0.4f, 0.5f);
    flare->resetRayCount();
    KXCoreStackCreateImageParams params("flare");
    KXSharedPtrCpp<KXCoreImage> out;
    // Inserted so that a controller is present and only the filters are missing; the loose flare
    // below covers the opposite case.
    group->insertNodeAtIndex(flare, -1);
    EXPECT_EQ(flare->createImage(params, makeGreyImage().get(), out.outRef()), kKXNoError) << "no flare filter";
    // With its filters but outside a stack, the flare has no photo rectangle to take.
    auto loose = KXDynamicCast<KXCoreStackBundleLensFlare>(makeBundle(
        PCModel::kBundleLensFlare, {"KXCoreFilterLensFlare", "KXCoreFilterCrossProcess", "KXCoreFilterVibrance"}));
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->createImage(params, makeGreyImage().get(), out.outRef()), kKXNoError) << "no controller";
}

// The sun and the camera turn with the photo, in fractions of it; a half turn is two quarter turns.
TEST(LensFlareBundle, TheSunAndTheCameraTurnWithThePhoto)
{
    // In fractions, a clockwise turn maps (x, y) to (1 - y, x), so the camera at (0.7, 0.6) goes
    // to (0.4, 0.7). Counterclockwise gives (y, 1 - x), which is (0.6, 0.3), and a half turn gives
    // (1 - x, 1 - y), which is (0.3, 0.4). The sun at (0.2, 0.2) follows the same rules.
    const struct {
        KXCoreRotateDirection direction;
        _KXPointF sun;
        _KXPointF camera;
    } rows[] = {
        {kKXCoreRotate90CW, {0.8f, 0.2f}, {0.4f, 0.7f}},
        {kKXCoreRotate90CCW, {0.2f, 0.8f}, {0.6f, 0.3f}},
        {kKXCoreRotate180, {0.8f, 0.8f}, {0.3f, 0.4f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.direction));
        // Each row starts from a new flare, so the turns don't add up.
        auto flare = KXDynamicCast<KXCoreStackBundleLensFlare>(
            makeBundle(PCModel::kBundleLensFlare, {"KXCoreFilterLensFlare"}));
        ASSERT_TRUE(flare);
        flare->setLightSrcCenterPoint(0.2f, 0.2f);
        flare->setCameraCenterPoint(0.7f, 0.6f);
        KXCoreRotateParams turn;
        // The rectangle is not square, yet the expected points contain no trace of 64 or 48,
        // because the positions are fractions of the photo.
        turn.initialize(row.direction, {0, 0, 64, 48});
        ASSERT_EQ(flare->rotate(turn), kKXNoError);
        const auto* filter = flare->filterAtIndex<KXCoreFilterLensFlare>(0);
        ASSERT_TRUE(filter);
        // Steps such as 1 - 0.6f are not exact in float, so the points are compared with a small
        // tolerance.
        EXPECT_NEAR(filter->sunPosition().x, row.sun.x, 1e-6);
        EXPECT_NEAR(filter->sunPosition().y, row.sun.y, 1e-6);
        EXPECT_NEAR(filter->cameraPosition().x, row.camera.x, 1e-6);
        EXPECT_NEAR(filter->cameraPosition().y, row.camera.y, 1e-6);
    }
}
