/*
 * Runs bundles inside a real layer stack and checks what they change beyond themselves. The
 * fixture starts the engine and the inference service once and registers a tiny sky model, kept in
 * a shared temporary folder. Each test loads a picture into a PCStackCtrlr, configures it, makes a
 * group, and then creates, adopts and inserts a bundle in it. One test applies a crop and looks at
 * the sky bundle next to it; the other creates an image and looks at the colour table that this
 * leaves behind.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleMatchColor.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouchFill.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSky.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterMatchColor.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentSky.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 200;
// With 80 sky rows of 200, the ground takes 120 / 200 = 0.6 of the height, the horizon that the
// crop test must no longer see.
constexpr int kSkyRows = 80;

/// Blue sky over green ground, 16-bit.
KXImagePtr skyPhoto()
{
    KXImagePtr photo = KXImageMake({0, 0, kWidth, kHeight}, 16, 3);
    for (int y = 0; y < kHeight; ++y) {
        uint16_t* row = photo->row<uint16_t>(y);
        for (int x = 0; x < kWidth; ++x) {
            // The three channels of a pixel lie side by side, so pixel x = 10 uses the elements 30
            // to 32 of the row.
            row[3 * x] = 0;
            row[3 * x + 1] = y < kSkyRows ? 0 : 65535;
            row[3 * x + 2] = y < kSkyRows ? 65535 : 0;
        }
    }
    return photo;
}

/// A layer stack of the sky photo with a sky bundle and a sky model that tells blue from green.
class PCStackBundleRender : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(registerPCModel());
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        // Four rows of three weights, one row per output: the first output takes green, the second
        // blue, and the last two take nothing and sit at their bias of -10. An input of (0, 0, 1)
        // scores 0, 1, -10, -10, so the second output wins; a green one makes the first win.
        const std::vector<float> weights {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        registerModelArchive(writeModelArchive(
            sFolder->path(), "VynSegmentSky", kOneOnnxModelManifest,
            OnnxWriter::pointwise(3, 4, weights, {0, 0, -10, -10},
                                  {{KXCoreMLModelSegmentSky::kHeight}, {KXCoreMLModelSegmentSky::kWidth}})));
    }
    static void TearDownTestSuite()
    {
        // Deleting the object also removes the folder and the model archive in it, so this has to
        // wait until the suite's tests are done.
        delete sFolder;
        sFolder = nullptr;
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

TEST_F(PCStackBundleRender, ACropRefreshesTheSkyMasksForTheNewCanvas)
{
    const auto ctrlr = KXMakeShared<PCStackCtrlr>();
    const auto image = KXMakeShared<KXCoreStackImageParams>();
    const KXImagePtr photo = skyPhoto();
    image->setBaseImage(photo.get());
    image->setEdit(true);
    ASSERT_OK(ctrlr->loadImage(image.get()));
    ASSERT_OK(ctrlr->configure());
    KXCoreStackGroup* skyGroup = nullptr;
    ASSERT_OK(ctrlr->makeSkyGroup(skyGroup));
    KXCoreStackBundle* made = nullptr;
    ASSERT_OK(ctrlr->createBundleInstanceWithWhiteMask(QLatin1String(PCModel::kGroupSky), QStringLiteral("bundle_sky"),
                                                       made));
    // The new bundle comes with a reference that is taken over here. That frees the variable for
    // the second bundle further down.
    const KXSharedPtrCpp<KXCoreStackBundle> skyHeld = KXAdopt(made);
    auto* const sky = dynamic_cast<KXCoreStackBundleSky*>(skyHeld.get());
    ASSERT_TRUE(sky);
    ASSERT_OK(ctrlr->insertBundleAtIndex(skyGroup, -1, sky, static_cast<KXCoreStackChangeMsg*>(nullptr)));
    sky->setMaskMethod(kKXSkyMaskMethodSkyModel);
    // A starting value far from both 0.6 and 0.75, so the horizon checked at the end can't be a
    // leftover.
    sky->setHorizon(0.1f);
    // No mask exists before the crop, so the one found later must come from applying it.
    ASSERT_FALSE(sky->skyMask());

    KXCoreStackGroup* retouch = nullptr;
    ASSERT_OK(ctrlr->makeGroup(QLatin1String(PCModel::kGroupRetouch), retouch));
    ASSERT_OK(ctrlr->createBundleInstanceWithWhiteMask(QLatin1String(PCModel::kGroupRetouch),
                                                       QStringLiteral("bundle_retouch_fill"), made));
    const KXSharedPtrCpp<KXCoreStackBundle> fillHeld = KXAdopt(made);
    auto* const fill = dynamic_cast<KXCoreStackBundleRetouchFill*>(fillHeld.get());
    ASSERT_TRUE(fill);
    ASSERT_OK(ctrlr->insertBundleAtIndex(retouch, -1, fill, static_cast<KXCoreStackChangeMsg*>(nullptr)));
    // The new canvas drops the upper half of the sky: 40 sky rows of 160.
    fill->setOldBounds({0, 0, kWidth, kHeight});
    fill->setNewBounds({0, 40, kWidth, 160});

    ASSERT_TRUE(ctrlr->chromaMips() && ctrlr->chromaMips()->pixelPair());
    KXCoreStackRetouchApplyParams params;
    params.setPixels(ctrlr->chromaMips()->pixelPair());
    params.setScaleFactor(1);
    params.setApply(true);
    // Has to exist before the call to collect what is logged during it for the failure messages.
    const LogCapture log;
    ASSERT_OK(fill->apply(params)) << log.text();
    // The stack itself has taken over the new bounds, although apply was called on the fill bundle
    // alone.
    EXPECT_EQ(ctrlr->origImageRectAt100(), (_KXRectF {0, 40, kWidth, 160}));
    ASSERT_TRUE(sky->skyMask()) << log.text();
    // After the crop 40 of 160 rows are sky, so the horizon is 120 / 160 = 0.75. The tolerance of
    // 0.03 is well below the 0.15 between that and the old value.
    EXPECT_NEAR(sky->horizon(), 0.75f, 0.03f) << "the horizon of the cropped photo, not of the whole one (0.6)";
}

namespace {

/// The mean colour of a picture.
_KXVec4F meanColour(const __KXImage* image)
{
    const _KXRect bounds = KXImageGetBounds(image);
    _KXVec4F sum {};
    // Starts at the bounds' own origin, since a picture need not begin at (0, 0).
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y)
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
            const _KXVec4F pixel = KXImageGetPixel(image, x, y);
            sum.x += pixel.x, sum.y += pixel.y, sum.z += pixel.z;
        }
    // Multiplied as floats, so a large picture can't overflow an int. An empty picture would give
    // 0 / 0, so the bounds must have an area.
    const float count = float(bounds.width) * float(bounds.height);
    return {sum.x / count, sum.y / count, sum.z / count, 1};
}

} // namespace

// The table is computed once, from a small render of the photo below the bundle, and the render then follows the
// reference's colours.
TEST_F(PCStackBundleRender, AMatchColourBundleTakesItsTableFromTheStackBelowIt)
{
    const auto ctrlr = KXMakeShared<PCStackCtrlr>();
    const auto image = KXMakeShared<KXCoreStackImageParams>();
    const KXImagePtr photo = makeTestPicture({0, 0, 120, 80}, {.depth = 16, .planes = 3});
    image->setBaseImage(photo.get());
    image->setEdit(true);
    ASSERT_OK(ctrlr->loadImage(image.get()));
    ASSERT_OK(ctrlr->configure());
    KXCoreStackGroup* effects = nullptr;
    ASSERT_OK(ctrlr->makeEffectsGroup(effects));
    KXCoreStackBundle* made = nullptr;
    ASSERT_OK(ctrlr->createBundleInstanceWithWhiteMask(QLatin1String(PCModel::kGroupEffects),
                                                       QStringLiteral("bundle_match_color"), made));
    const KXSharedPtrCpp<KXCoreStackBundle> held = KXAdopt(made);
    auto* const match = dynamic_cast<KXCoreStackBundleMatchColor*>(held.get());
    ASSERT_TRUE(match && match->matchColorFilter());
    ASSERT_OK(ctrlr->insertBundleAtIndex(effects, -1, match, static_cast<KXCoreStackChangeMsg*>(nullptr)));

    // An orange reference, with some spread.
    const KXImagePtr reference = KXImageMake({0, 0, 60, 40}, 8, 3);
    // Red runs from 0.7 to 0.936 and green from 0.35 to 0.506, so nothing is clipped at 1 and the
    // reference isn't one flat colour.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            KXImageSetPixel(reference.get(), x, y, {0.7f + 0.004f * x, 0.35f + 0.004f * y, 0.1f, 1});
    match->setRefPixels(reference.get());
    // Setting the reference computes nothing yet; the table appears when the image is created
    // below.
    ASSERT_FALSE(match->matchColorFilter()->hasColorData());

    const LogCapture log;
    KXCoreStackCreateImageParams params("match");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_OK(ctrlr->createImage(params, out.outRef())) << log.text();
    ASSERT_TRUE(out);
    ASSERT_TRUE(match->matchColorFilter()->hasColorData()) << log.text();
    EXPECT_GT(match->matchColorFilter()->colorDataDim(), 0);
    // The table was already there before this point; this step produces the pixels whose colours
    // are compared.
    const KXImagePtr rendered = renderImage(out, KXCorePixelJob::kRenderModeCPU);
    ASSERT_TRUE(rendered);
    const _KXVec4F before = meanColour(photo.get());
    const _KXVec4F after = meanColour(rendered.get());
    EXPECT_LT(std::abs(before.x - before.z), 0.1f) << "the test picture is about neutral";
    // Red and blue differed by less than 0.1 before, so a lead of more than 0.2 can't come from
    // the photo itself.
    EXPECT_GT(after.x - after.z, 0.2f) << "the render takes the orange of the reference";

    // Another render keeps the table.
    const CFDataRef table = match->matchColorFilter()->colorData();
    KXCoreStackCreateImageParams again("again");
    ASSERT_OK(ctrlr->createImage(again, out.outRef()));
    // Compares the pointers, not the contents: a table computed again into a new object would
    // count as a failure even with equal values.
    EXPECT_EQ(match->matchColorFilter()->colorData(), table);
}
