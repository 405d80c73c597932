/*
 * Checks bundles whose filters depend on the canvas or on points within the picture. The
 * canvas-placed ones are first rendered outside a stack, where there is no geometry to give their
 * filters, and two of them then in a group under a controller that reports an 800 by 600 image.
 * The lens flare test needs no controller, as it works on item parameters, rotation and the
 * archive.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLensFlare.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleTexturizer.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleWeather.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterCrossProcess.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSunFlare.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterWeather.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Both rectangles come from one public member, so a test can compare the geometry that reached a
// filter with it directly.
class RectCtrlr : public TestStackCtrlr {
public:
    _KXRectF filteredImageRectAt100() override { return filtered; }
    _KXRectF origImageRectAt100() override { return filtered; }
    _KXRectF filtered {0, 0, 800, 600};
};

template <class Bundle>
KXSharedPtrCpp<Bundle> make(const QString& classID, const QList<QString>& filters)
{
    auto bundle = KXDynamicCast<Bundle>(makeBundle(classID, filters));
    EXPECT_TRUE(bundle) << classID.toStdString();
    return bundle;
}

// Gives only the error code and drops the image: the callers look at that code and at the state
// which the render leaves in the filter.
int render(KXCoreStackBundle& bundle)
{
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    return bundle.createImage(params, makeGreyImage().get(), out.outRef());
}

} // namespace

TEST(TextureBundles, PlaceTheirFilterOnTheCanvasAndKeepAutoFitOverOldArchives)
{
    auto texturizer = make<KXCoreStackBundleTexturizer>("bundle_textures", {"KXCoreFilterTexturizer"});
    auto flare = make<KXCoreStackBundleSunFlare>("bundle_sun_flare",
                                                 {"KXCoreFilterSunFlare", "KXCoreFilterSunshineDefaultNone"});
    auto weather = make<KXCoreStackBundleWeather>("bundle_weather", {"KXCoreFilterWeather"});
    ASSERT_TRUE(texturizer && flare && weather);
    // One loop covers the flag's whole course for all three kinds: true when made, false kept over
    // an archive without the key, and true again after reset().
    for (KXCoreStackBundleCanvasPlaced* bundle :
         std::initializer_list<KXCoreStackBundleCanvasPlaced*> {texturizer.get(), flare.get(), weather.get()}) {
        EXPECT_TRUE(bundle->autoFitToCanvas());
        CFMutableDictionaryPtr info;
        ASSERT_OK(bundle->createInfo(nullptr, info));
        EXPECT_EQ(info->find<bool>(KXCoreStackBundleCanvasPlaced::kAutoFitToCanvas), true);
        // Set to false before the load because the default is true; a load that put the default
        // back would otherwise go unnoticed.
        bundle->setAutoFitToCanvas(false);
        info->remove(KXCoreStackBundleCanvasPlaced::kAutoFitToCanvas);
        ASSERT_OK(bundle->loadInfo(nullptr, info));
        EXPECT_FALSE(bundle->autoFitToCanvas()) << "an archive without it leaves it";
        ASSERT_OK(bundle->reset());
        EXPECT_TRUE(bundle->autoFitToCanvas());
        EXPECT_EQ(render(*bundle), kKXErrNoObject) << "no geometry outside a stack";
    }
    EXPECT_EQ(flare->categoryName()->toQString(), QStringLiteral("Sun Flare"));
    EXPECT_EQ(weather->categoryName()->toQString(), QStringLiteral("Weather"));
    EXPECT_FALSE(*texturizer == *weather);

    RectCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    group->insertNodeAtIndex(texturizer, -1);
    group->insertNodeAtIndex(weather, -1);
    // Starting from false, the render itself has to turn the fit on, which it does while auto fit
    // is set.
    texturizer->texturizerFilter()->setFitToCanvas(false);
    ASSERT_OK(render(*texturizer));
    EXPECT_EQ(texturizer->texturizerFilter()->filteredImageRectAt100(), ctrlr.filtered);
    EXPECT_TRUE(texturizer->texturizerFilter()->fitToCanvas()) << "an empty canvas lies inside";
    // The canvas is the one that gave true a moment ago, so a fit that stays false shows that the
    // render left it alone.
    texturizer->setAutoFitToCanvas(false);
    texturizer->texturizerFilter()->setFitToCanvas(false);
    ASSERT_OK(render(*texturizer));
    EXPECT_FALSE(texturizer->texturizerFilter()->fitToCanvas()) << "without auto fit the fit stays";

    // The angle stays signed: -45 is read back as -45 and is not wrapped to 315.
    weather->updatePosition(-45, 0.25f, 0.5f);
    EXPECT_EQ(weather->fogRotation(), -45);
    EXPECT_FLOAT_EQ(weather->fogDistance(), 0.25f);
    EXPECT_FLOAT_EQ(weather->fogTransition(), 0.5f);
    ASSERT_OK(render(*weather));
    EXPECT_TRUE(weather->weatherFilter()->fitToCanvas());

    // In a stack, but without the filter that would take the geometry.
    auto bare = make<KXCoreStackBundleWeather>("bundle_weather", {});
    ASSERT_TRUE(bare);
    // A missing stack gives the same error code, so the bundle is inserted first to rule that
    // cause out.
    group->insertNodeAtIndex(bare, -1);
    EXPECT_EQ(render(*bare), kKXErrNoObject) << "no filter";
}

TEST(LensFlareBundle, CountsRaysInHundredthsOfTheRangeAndTurnsItsPoints)
{
    auto flare = make<KXCoreStackBundleLensFlare>(
        "bundle_lens_flare", {"KXCoreFilterLensFlare", "KXCoreFilterCrossProcess", "KXCoreFilterVibrance"});
    ASSERT_TRUE(flare);
    // "LensFlareAmount1" ranges over 0 to 50: a step of 0.5.
    flare->setRayCount(7);
    // Seven steps of 0.5 make 3.5, and the count is read back as 3.5 / 0.5 = 7.
    EXPECT_FLOAT_EQ(flare->lensFlareStackItem()->paramFloat(kKXLensFlareAmount1), 3.5f);
    EXPECT_EQ(flare->getRayCount(), 7);
    flare->resetRayCount();
    // The reset value of 11 is in the parameter's own units, which makes 22 rays at 0.5 each.
    EXPECT_FLOAT_EQ(flare->lensFlareStackItem()->paramFloat(kKXLensFlareAmount1), 11);

    flare->setLightSrcCenterPoint(0.2f, 0.3f);
    flare->setCameraCenterPoint(0.6f, 0.9f);
    KXCoreRotateParams turn;
    // A clockwise quarter turn takes (x, y) to (1 - y, x), so the light source at (0.2, 0.3) moves
    // to (0.7, 0.2).
    turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
    ASSERT_OK(flare->rotate(turn));
    const auto* filter = dynamic_cast<KXCoreFilterLensFlare*>(flare->lensFlareStackItem()->filter());
    EXPECT_NEAR(filter->sunPosition().x, 0.7f, 1e-6);
    EXPECT_NEAR(filter->sunPosition().y, 0.2f, 1e-6);
    // The turned picture is 48 by 64, so the way back starts from swapped sides. It takes (x, y)
    // to (y, 1 - x): (0.7, 0.2) returns to (0.2, 0.3).
    turn.initialize(kKXCoreRotate90CCW, {0, 0, 48, 64});
    ASSERT_OK(flare->rotate(turn));
    EXPECT_NEAR(filter->sunPosition().x, 0.2f, 1e-6) << "back where it was";
    EXPECT_NEAR(filter->cameraPosition().y, 0.9f, 1e-6);

    // Curves travel through the archive and reach the cross-process item.
    ASSERT_OK(flare->rgbCurve()->setPoints({{0, 0}, {0.5f, 0.7f}, {1, 1}}));
    CFMutableDictionaryPtr info;
    ASSERT_OK(flare->createInfo(nullptr, info));
    auto loaded = make<KXCoreStackBundleLensFlare>(
        "bundle_lens_flare", {"KXCoreFilterLensFlare", "KXCoreFilterCrossProcess", "KXCoreFilterVibrance"});
    ASSERT_OK(loaded->loadInfo(nullptr, info));
    EXPECT_TRUE(*loaded == *flare);
    EXPECT_FLOAT_EQ(loaded->crossProcessStackItem()->paramFloat(kKXCrossProcessAmount), 0)
        << "a new look starts without cross processing";
}
