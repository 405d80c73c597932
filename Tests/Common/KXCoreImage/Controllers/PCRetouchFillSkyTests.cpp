/*
 * Checks that a retouch fill which changes the canvas also has the sky mask made again for the new
 * canvas. The suite registers the stack's bundles, starts the engine and the inference service,
 * and registers a tiny model that answers from colour alone. The test then loads a two-colour
 * photo, inserts a sky bundle without a mask and a fill bundle with old and new bounds, and
 * applies the fill by hand. The sky bundle's horizon afterwards tells which picture the mask was
 * made from.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleRetouchFill.h"
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleSky.h"
#include "Common/KXCoreImage/Bundles/PCModel.h"
#include "Common/KXCoreImage/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreImage/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreImage/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreImage/Stack/KXCoreStackMips.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentSky.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

// The sky takes the top 80 of 200 rows. Measured from the bottom edge, the horizon of the whole
// photo is at 1 - 80 / 200 = 0.6.
constexpr int kWidth = 300;
constexpr int kHeight = 200;
constexpr int kSkyRows = 80;

// A host that calls itself Test and answers true to the queries that the list macro turns into
// overrides.
class Host final : public IKXHostConfig {
public:
    QString productName() const override { return "Test"; }
#define KX_TRUE_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_TRUE_QUERY)
#undef KX_TRUE_QUERY
};

/// Blue sky over green ground, 16-bit.
KXImagePtr skyPhoto()
{
    KXImagePtr photo = KXImageMake({0, 0, kWidth, kHeight}, 16, 3);
    for (int y = 0; y < kHeight; ++y) {
        uint16_t* row = photo->row<uint16_t>(y);
        for (int x = 0; x < kWidth; ++x) {
            row[3 * x] = 0;
            row[3 * x + 1] = y < kSkyRows ? 0 : 65535;
            row[3 * x + 2] = y < kSkyRows ? 65535 : 0;
        }
    }
    return photo;
}

/// A layer stack of the sky photo with a sky bundle and a sky model that tells blue from green.
class RetouchFillSky : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        // Static because registerModel is given its address: the host has to outlive this
        // function.
        static Host host;
        // An earlier suite may have registered some of these groups by themselves. When the
        // develop group is absent, the groups of the catalogue are unregistered first, so that
        // registerModel doesn't meet a half-filled registry.
        if (KXCoreStackCtrlr::bundleInfos("group_develop").empty()) {
            for (const PCModel::Module& module : PCModel::kCatalogueModules)
                KXCoreStackCtrlr::unRegisterBundleInfoMgr(QLatin1String(module.groupClassID));
            ASSERT_OK(PCStackCtrlr::registerModel(&host));
        }
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        // Three inputs times four outputs. Read in rows of three, output 0 takes the green
        // channel, output 1 the blue one, and the last two have no weights and stay at their bias
        // of -10. Blue texels therefore score highest in output 1 and green ones in output 0.
        const std::vector<float> weights {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        registerModelArchive(writeModelArchive(
            sFolder->path(), "VynSegmentSky", kOneOnnxModelManifest,
            OnnxWriter::pointwise(3, 4, weights, {0, 0, -10, -10},
                                  {{KXCoreMLModelSegmentSky::kHeight}, {KXCoreMLModelSegmentSky::kWidth}})));
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir removes its folder from disk, so the model archive stays
        // available until the suite's last test is done.
        delete sFolder;
        sFolder = nullptr;
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

TEST_F(RetouchFillSky, ACropRefreshesTheSkyMasksForTheNewCanvas)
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
    // The bundle is adopted before `made` is used again for the fill bundle, so the reference it
    // came with is held until the test ends.
    const KXSharedPtrCpp<KXCoreStackBundle> skyHeld = KXAdopt(made);
    auto* const sky = dynamic_cast<KXCoreStackBundleSky*>(skyHeld.get());
    ASSERT_TRUE(sky);
    ASSERT_OK(ctrlr->insertBundleAtIndex(skyGroup, -1, sky, static_cast<KXCoreStackChangeMsg*>(nullptr)));
    sky->setMaskMethod(kKXSkyMaskMethodSkyModel);
    // A starting horizon far from both 0.75 and 0.6, so a value that apply left untouched can't
    // pass the check at the end.
    sky->setHorizon(0.1f);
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
    // Rows 40 to 199 stay, of which rows 40 to 79 are sky. The horizon of the cropped canvas is
    // therefore 1 - 40 / 160 = 0.75.
    fill->setNewBounds({0, 40, kWidth, 160});

    // Both pointers are checked here because the next lines hand the pixel pair straight to the
    // fill.
    ASSERT_TRUE(ctrlr->chromaMips() && ctrlr->chromaMips()->pixelPair());
    KXCoreStackRetouchApplyParams params;
    params.setPixels(ctrlr->chromaMips()->pixelPair());
    params.setScaleFactor(1);
    params.setApply(true);
    const LogCapture log;
    ASSERT_OK(fill->apply(params)) << log.text();
    EXPECT_EQ(ctrlr->origImageRectAt100(), (_KXRectF {0, 40, kWidth, 160}));
    ASSERT_TRUE(sky->skyMask()) << log.text();
    // The tolerance accepts 0.72 to 0.78, which leaves out the whole photo's 0.6 and the 0.1 set
    // at the start.
    EXPECT_NEAR(sky->horizon(), 0.75f, 0.03f) << "the horizon of the cropped photo, not of the whole one (0.6)";
}
