#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDepthLighting.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouch.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpConfigure.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpEffectMask.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpFacetta.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpMask.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpRetouch.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreML/Features/KXSkyMask.h"
#include "Common/KXCoreML/Features/KXSubjectMask.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QColor>
#include <QTemporaryDir>

#include <functional>

namespace {

/// What a retouch bundle was handed when it was applied.
struct Applied {
    QString name;
    float gamma = -1;
    KXCorePixelPair* pixels = nullptr;
    float sample = -1; ///< Red of the marked pixel as the bundle saw it.
};

/// The value an erase bundle writes into the marked pixel, in the space it is handed.
constexpr float kWritten = 0.5f;
constexpr int kMarkX = 5, kMarkY = 5;

template <class Base>
class Recording : public Base {
public:
    Recording(const QString& name, std::vector<Applied>* log, bool write)
        : mLog(log)
        , mWrite(write)
    {
        this->setBundleName(name);
    }
    bool canApply(KXCoreStackRetouchApplyParams& params) override { return params.pixels() != nullptr; }
    int apply(KXCoreStackRetouchApplyParams& params) override
    {
        __KXImage* pixels = params.pixels()->cpuPixels();
        mLog->push_back({this->displayName(), params.gamma(), params.pixels(),
                         pixels ? KXImageGetPixel(pixels, kMarkX, kMarkY).x : -1.0f});
        if (mWrite && pixels)
            KXImageSetPixel(pixels, kMarkX, kMarkY, {kWritten, kWritten, kWritten, 1});
        return kKXNoError;
    }

private:
    std::vector<Applied>* mLog;
    bool mWrite;
};
using RecordingErase = Recording<KXCoreStackBundleRetouchErase>;

/// An erase with nothing to apply, as one without strokes; or one that fails, as one whose model is missing.
class IdleErase final : public KXCoreStackBundleRetouchErase {
public:
    explicit IdleErase(int failure)
        : mFailure(failure)
    {
    }
    bool canApply(KXCoreStackRetouchApplyParams&) override { return mFailure != kKXNoError; }
    int apply(KXCoreStackRetouchApplyParams&) override { return mFailure; }

private:
    int mFailure;
};
using RecordingBlemish = Recording<KXCoreStackBundleRetouchBlemish>;

/// A layer stack whose protected steps the tests call.
class TestStack : public PCStackCtrlr {
public:
    using PCStackCtrlr::applyRetouch;
    using PCStackCtrlr::applyRetouchAfter;
    using PCStackCtrlr::revertGroupRetouchNoContentAwareFill;
    using PCStackCtrlr::runApplyStage1Edits;

    /// Counts the images placed with the document's whole geometry.
    int createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image) override
    {
        ++placedWhole;
        return PCStackCtrlr::createImageWithTransform(params, input, image);
    }
    int placedWhole = 0;
};

/// The configure operations of a layer stack and the retouch runs, on a stack of plain pixels.
class PCStackConfigOps : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
        ASSERT_OK(registerPCModel());
        static QTemporaryDir folder;
        static const int opened = openPhotoSettingsCacheBelow(folder.filePath("cache"));
        ASSERT_OK(opened);
    }

    void SetUp() override
    {
        RenderTest::SetUp();
        // Stored results are kept per model.
        mCtrlr->setModelID(QStringLiteral("photo-1"));
        load({0, 0, 64, 48});
    }

    void load(_KXRect bounds)
    {
        mPicture = makeTestPicture(bounds);
        mCtrlr->setChromaPixels(mPicture.get());
        mCtrlr->setOrigRectAt100(KXRectToKXRectF(bounds));
    }

    KXCoreStackGroupRetouch* retouch()
    {
        KXCoreStackGroup* group = nullptr;
        EXPECT_OK(mCtrlr->makeRetouchGroup(group));
        const KXSharedPtrCpp<KXCoreStackGroup> held = KXAdopt(group);
        return dynamic_cast<KXCoreStackGroupRetouch*>(group);
    }

    template <class Bundle>
    void add(const QString& name, bool write = false)
    {
        const auto bundle = KXMakeShared<Bundle>(name, &mApplied, write);
        KXCoreStackGroupRetouch* group = retouch();
        ASSERT_TRUE(group);
        ASSERT_OK(group->insertNodeAtIndex(bundle.get(), -1));
    }

    KXCorePixelPair* basePixels() { return mCtrlr->chromaMips()->pixelPair(); }

    KXImagePtr mPicture;
    std::vector<Applied> mApplied;
    const KXSharedPtrCpp<TestStack> mCtrlr = KXMakeShared<TestStack>();
};

} // namespace

// Consecutive erase bundles share one copy of the pixels in inverse gamma; the next bundle of another kind gets the
// base pixels, with what the erases wrote brought back by the gamma; nothing of the copy outlives the run.
TEST_F(PCStackConfigOps, ErasesShareOneInverseGammaCopyThatIsWrittenBackBeforeABlemish)
{
    add<RecordingErase>("erase 1");
    add<RecordingErase>("erase 2", true);
    add<RecordingBlemish>("blemish");
    const float before = KXImageGetPixel(basePixels()->cpuPixels(), kMarkX, kMarkY).x;
    const auto op = KXMakeShared<PCStackConfigOpRetouch>();
    op->initGroup(retouch(), mCtrlr.get(), basePixels());
    EXPECT_EQ(op->photoID(), mCtrlr->modelID());
    std::vector<std::tuple<QString, int, int>> shown;
    op->setDisplayProgressCB([&shown](const QString& stage, int current, int count) {
        shown.emplace_back(stage, current, count);
        return 0;
    });
    ASSERT_OK(op->run());

    ASSERT_EQ(mApplied.size(), 3u);
    EXPECT_EQ(mApplied[0].gamma, 3.0f);
    EXPECT_EQ(mApplied[1].gamma, 3.0f);
    EXPECT_EQ(mApplied[0].pixels, mApplied[1].pixels) << "one copy serves both erases";
    EXPECT_NE(mApplied[0].pixels, op->pixels());
    EXPECT_NEAR(mApplied[0].sample, std::cbrt(before), 2e-3) << "the copy is in inverse gamma";
    EXPECT_EQ(mApplied[2].gamma, 0.0f);
    EXPECT_EQ(mApplied[2].pixels, op->pixels()) << "the blemish works on the base pixels";
    EXPECT_NEAR(mApplied[2].sample, kWritten * kWritten * kWritten, 2e-3) << "the erase's write came back cubed";
    EXPECT_FALSE(op->invGammaPixels());
    const std::vector<std::tuple<QString, int, int>> expected {
        {"erase 1", 0, 3}, {"erase 2", 1, 3}, {"blemish", 2, 3}, {"blemish", 3, 3}};
    EXPECT_EQ(shown, expected);
}

// An erase that retouches nothing, having nothing to apply or failing, leaves the base pixels exactly as they were:
// they don't go through the gamma and back.
TEST_F(PCStackConfigOps, AnEraseThatRetouchesNothingLeavesTheBasePixelsAsTheyWere)
{
    KXImagePtr before;
    ASSERT_OK(KXImageCreateCopy(basePixels()->cpuPixels(), before.out()));
    for (const int failure : {int(kKXNoError), int(kKXErrNotFound)}) {
        SCOPED_TRACE(failure);
        ASSERT_OK(retouch()->insertNodeAtIndex(KXMakeShared<IdleErase>(failure).get(), -1));
        const auto op = KXMakeShared<PCStackConfigOpRetouch>();
        op->initGroup(retouch(), mCtrlr.get(), basePixels());
        EXPECT_EQ(op->run(), failure);
        EXPECT_FALSE(op->invGammaPixels());
        ASSERT_TRUE(basePixels()->cpuPixels());
        EXPECT_EQ(maxDifference(basePixels()->cpuPixels(), before.get()), 0.0f);
    }
}

// An erase that ends the run is written back too; an erase whose stored result exists works in normal gamma.
TEST_F(PCStackConfigOps, AnEraseAtTheEndIsWrittenBackAndAStoredEraseWorksInNormalGamma)
{
    add<RecordingErase>("erase", true);
    const auto op = KXMakeShared<PCStackConfigOpRetouch>();
    op->initGroup(retouch(), mCtrlr.get(), basePixels());
    ASSERT_OK(op->run());
    EXPECT_NEAR(KXImageGetPixel(basePixels()->cpuPixels(), kMarkX, kMarkY).x, kWritten * kWritten * kWritten, 2e-3);
    EXPECT_FALSE(op->invGammaPixels());
}

// At another scale a group that can draw its stored result replays no bundle; at 100 % with caching on a run stores
// the group's result once.
TEST_F(PCStackConfigOps, AScaledRunTakesTheStoredResultAndA100PercentRunStoresIt)
{
    add<RecordingBlemish>("blemish");
    KXCoreStackGroupRetouch* group = retouch();
    EXPECT_FALSE(group->hasGroupCache(mCtrlr->modelID()));
    auto op = KXMakeShared<PCStackConfigOpRetouch>();
    op->initGroup(group, mCtrlr.get(), basePixels());
    op->setCache(true);
    ASSERT_OK(op->run());
    EXPECT_EQ(mApplied.size(), 1u);
    EXPECT_TRUE(group->hasGroupCache(mCtrlr->modelID()));

    op = KXMakeShared<PCStackConfigOpRetouch>();
    op->initGroup(group, mCtrlr.get(), basePixels());
    op->setScaleFactor(0.5f);
    ASSERT_OK(op->run());
    EXPECT_EQ(mApplied.size(), 1u) << "no bundle replayed";
}

// A stored result that reaches beyond the photo grows the photo's rectangle to hold both, and the pixels with it.
TEST_F(PCStackConfigOps, AStoredResultBeyondThePhotoGrowsItsRectangle)
{
    add<RecordingBlemish>("blemish");
    KXCoreStackGroupRetouch* group = retouch();
    const KXImagePtr wider = makeTestPicture({0, 0, 100, 60});
    ASSERT_OK(group->save(mCtrlr->modelID(), KXMakeShared<KXCorePixelPair>(wider.get(), nullptr).get()));
    const KXImagePtr half = makeTestPicture({0, 0, 32, 24});
    auto target = KXMakeShared<KXCorePixelPair>(half.get(), nullptr);
    ASSERT_TRUE(group->apply(mCtrlr->modelID(), target.get(), 0.5f));
    EXPECT_TRUE(KXRectFEqual(mCtrlr->origImageRectAt100(), {0, 0, 100, 60}));
    ASSERT_TRUE(target->cpuPixels());
    EXPECT_TRUE(KXRectEqual(KXImageGetBounds(target->cpuPixels()), {0, 0, 50, 30}));
}

// A RAW local adjustment's mask takes the geometry of the RAW stage; an ordinary adjustment's the whole geometry.
TEST_F(PCStackConfigOps, ARawLocalAdjustmentsMaskTakesTheRawStagesGeometry)
{
    KXCoreStackGroup* group = nullptr;
    ASSERT_OK(mCtrlr->makeGroup(QLatin1String(PCModel::kGroupAdjustment), group));
    ASSERT_TRUE(group);
    const auto make = [&](const char* classID) {
        KXCoreStackBundle* made = nullptr;
        EXPECT_OK(mCtrlr->createBundleInstanceWithWhiteMask(QLatin1String(PCModel::kGroupAdjustment),
                                                            QLatin1String(classID), made));
        const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(made);
        EXPECT_TRUE(bundle && bundle->mask());
        if (bundle)
            EXPECT_OK(group->insertNodeAtIndex(bundle.get(), -1));
        return bundle;
    };
    const KXSharedPtrCpp<KXCoreStackBundle> raw = make(PCModel::kBundleAdjustmentRaw);
    const KXSharedPtrCpp<KXCoreStackBundle> plain = make(PCModel::kBundleAdjustment);
    ASSERT_TRUE(raw && plain);
    KXCoreStackCreateImageParams params("brush");
    KXCoreImage* out = nullptr;
    ASSERT_OK(raw->createBrushImage(params, nullptr, out));
    KXSharedPtrCpp<KXCoreImage> brush = KXAdopt(out);
    EXPECT_TRUE(brush);
    EXPECT_EQ(mCtrlr->placedWhole, 0);
    ASSERT_OK(plain->createBrushImage(params, nullptr, out));
    brush = KXAdopt(out);
    EXPECT_EQ(mCtrlr->placedWhole, 1);
}

// A single bundle is shown as (name, 0, 1) before and (name, 1, 1) after, on the base pixels with the operation's flag.
TEST_F(PCStackConfigOps, ASingleBundleIsShownBeforeAndAfter)
{
    const auto bundle = KXMakeShared<RecordingErase>("one", &mApplied, false);
    const auto op = KXMakeShared<PCStackConfigOpRetouch>();
    op->initSingle(bundle.get(), mCtrlr.get(), basePixels());
    std::vector<std::tuple<QString, int, int>> shown;
    op->setDisplayProgressCB([&shown](const QString& stage, int current, int count) {
        shown.emplace_back(stage, current, count);
        return 0;
    });
    ASSERT_OK(op->run());
    ASSERT_EQ(mApplied.size(), 1u);
    EXPECT_EQ(mApplied[0].gamma, 0.0f);
    EXPECT_EQ(mApplied[0].pixels, basePixels());
    const std::vector<std::tuple<QString, int, int>> expected {{"one", 0, 1}, {"one", 1, 1}};
    EXPECT_EQ(shown, expected);
}

// Caching the edits of three bundles is a stage of five steps: the callbacks run at steps 4 and 5, and a cache that
// could not be saved fails the run.
TEST_F(PCStackConfigOps, CachingEditsRunsTheCallbacksAtTheEndAndReportsAFailedSave)
{
    for (const char* name : {"a", "b", "c"})
        add<RecordingBlemish>(name);
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    std::vector<std::pair<int64_t, int64_t>> seen;
    for (const int saved : {int(kKXNoError), int(kKXErrWrite)}) {
        seen.clear();
        const auto op = KXMakeShared<PCStackConfigOpRetouchCacheEdits>();
        op->setGroup(retouch());
        op->setProgress(progress.get());
        op->setReconfigureCB([&] {
            seen.emplace_back(KXProgressGetStageCount(progress.get()), KXProgressGetStageValue(progress.get()));
            return saved;
        });
        op->setThumbnailCB([&] {
            seen.emplace_back(KXProgressGetStageCount(progress.get()), KXProgressGetStageValue(progress.get()));
            return int(kKXNoError);
        });
        EXPECT_EQ(op->run(), saved);
        const std::vector<std::pair<int64_t, int64_t>> expected {{5, 4}, {5, 5}};
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(PCStackConfigOps, TitlesNameTheWork)
{
    const std::vector<std::pair<const char*, const char*>> cases {{"bundle_retouch_blemish", "Retouching Photo..."},
                                                                  {"bundle_healing_brush_stroke", "Healing Photo..."},
                                                                  {"bundle_retouch_fill", "Filling Photo..."},
                                                                  {"bundle_retouch_clone", "Erasing Object..."}};
    for (const auto& [classID, title] : cases) {
        const auto bundle = KXMakeShared<RecordingErase>("x", &mApplied, false);
        bundle->setClassID(QLatin1String(classID));
        const auto op = KXMakeShared<PCStackConfigOpRetouch>();
        op->initSingle(bundle.get(), mCtrlr.get(), basePixels());
        EXPECT_EQ(op->title(), QLatin1String(title)) << classID;
    }
    EXPECT_EQ(KXMakeShared<PCStackConfigOpRetouch>()->title(), "Recreating Retouch...");

    const auto depth = KXMakeShared<PCStackConfigOpDepthLighting>();
    EXPECT_EQ(depth->title(), "Depth Mask");
    const auto bundle = KXMakeShared<KXCoreStackBundleDepthLighting>();
    bundle->setBundleName("Glow");
    EXPECT_EQ(depth->initialize(nullptr, bundle.get()), kKXErrBadParam);
    ASSERT_OK(depth->initialize(mCtrlr.get(), bundle.get()));
    EXPECT_EQ(depth->title(), "Glow - Depth Mask");

    const auto configure = KXMakeShared<PCStackConfigOpConfigure>();
    configure->addView("empty", {0, 100}, true);
    configure->addView("main", {800, 600}, true);
    EXPECT_EQ(configure->viewCount(), 1) << "a view without area is ignored";
}

// A stack without anything to prepare queues nothing; its configuration is left at scale 1 without caching. Retouch
// bundles are replayed while editing only once the first-stage edits were taken over by the load.
TEST_F(PCStackConfigOps, EditingReplaysRetouchingOnlyAfterTheFirstStage)
{
    EXPECT_FALSE(mCtrlr->needsEditConfiguration());
    KXCoreStackConfig config;
    ASSERT_OK(mCtrlr->configureForEditing(config, 0.5f));
    EXPECT_EQ(config.scaleFactor(), 1.0f);
    EXPECT_FALSE(config.cache());

    add<RecordingBlemish>("blemish");
    EXPECT_TRUE(mCtrlr->needsEditConfiguration());
    ASSERT_TRUE(mCtrlr->applyStage1Edits());
    ASSERT_OK(mCtrlr->configureForEditing(config, 1.0f));
    EXPECT_TRUE(mApplied.empty()) << "the first-stage edits are still pending";
    mCtrlr->setApplyStage1Edits(false);
    ASSERT_OK(mCtrlr->configureForEditing(config, 1.0f));
    EXPECT_EQ(mApplied.size(), 1u);
}

// The first-stage edits are replayed only into base pixels of at least 161 pixels a side; not while editing.
TEST_F(PCStackConfigOps, FirstStageEditsNeedBasePixelsOf161PixelsASide)
{
    add<RecordingBlemish>("blemish");
    load({0, 0, 160, 400});
    ASSERT_OK(mCtrlr->runApplyStage1Edits());
    EXPECT_TRUE(mApplied.empty());
    load({0, 0, 161, 161});
    ASSERT_OK(mCtrlr->runApplyStage1Edits());
    EXPECT_EQ(mApplied.size(), 1u);
    mCtrlr->setEdit(true);
    EXPECT_EQ(mCtrlr->applyRetouch(1.0f), kKXErrBadData);
}

// What a layer stack refuses instead of working through base pixels or a bundle that it doesn't have.
TEST_F(PCStackConfigOps, AStackWithoutBasePixelsOrBundlesRefusesTheWorkOnThem)
{
    const KXSharedPtrCpp<TestStack> bare = KXMakeShared<TestStack>();
    ASSERT_FALSE(bare->chromaMips());
    ASSERT_FALSE(bare->autoDevelopBundle());
    const auto pixels = KXMakeShared<KXCorePixelPair>(mPicture, nullptr);
    QColor red(Qt::red);
    KXCoreStackConfig effects;
    const struct {
        const char* name;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"blit of a pixel pair", [&] { return bare->applyPixelPairToBaseImage(pixels.get(), false); }, kKXErrBadParam},
        {"colour fill", [&] { return bare->fillBasePixelsWithColor(red); }, kKXErrBadParam},
        {"reset of automatic development", [&] { return bare->resetAutoDevelop(); }, kKXErrNoObject},
        // The automatic development's step refuses it before the retouching is reached.
        {"retouching for editing",
         [&] {
             KXCoreStackGroup* group = nullptr;
             EXPECT_OK(bare->makeRetouchGroup(group));
             const KXSharedPtrCpp<KXCoreStackGroup> held = KXAdopt(group);
             const auto erase = KXMakeShared<RecordingErase>("erase", &mApplied, false);
             EXPECT_OK(group->insertNodeAtIndex(erase.get(), -1));
             bare->setApplyStage1Edits(false);
             KXCoreStackConfig config;
             return bare->configureForEditing(config, 1.0f);
         },
         kKXErrBadParam},
        // Retouching with bundles to replay has no base pixels to replay them into.
        {"retouching applied without base pixels",
         [&] {
             const auto stack = KXMakeShared<TestStack>();
             KXCoreStackGroup* group = nullptr;
             EXPECT_OK(stack->makeRetouchGroup(group));
             const KXSharedPtrCpp<KXCoreStackGroup> held = KXAdopt(group);
             const auto erase = KXMakeShared<RecordingErase>("erase", &mApplied, false);
             EXPECT_OK(group->insertNodeAtIndex(erase.get(), -1));
             return stack->applyRetouch(1.0f);
         },
         kKXErrNoObject},
        {"retouching reverted without base pixels",
         [&] {
             const auto stack = KXMakeShared<TestStack>();
             KXCoreStackGroup* group = nullptr;
             EXPECT_OK(stack->makeRetouchGroup(group));
             const KXSharedPtrCpp<KXCoreStackGroup> held = KXAdopt(group);
             return stack->revertGroupRetouchNoContentAwareFill(group, nullptr);
         },
         kKXErrNoObject},
        // Nor are there base pixels to heal, or to take the healing's image of.
        {"healed base pixels without base pixels",
         [&] {
             KXCorePixelPair* healed = nullptr;
             const int status = bare->createHealedChromaPixels("heal", 1.0f, nullptr, healed);
             return healed ? -1 : status;
         },
         kKXErrNoObject},
        {"healed image without base pixels",
         [&] {
             KXCoreImage* healed = nullptr;
             const int status = bare->createHealedImage("heal", 1.0f, healed);
             return healed ? -1 : status;
         },
         kKXErrNoObject},
        // The after tiles are replayed only out of a retouch group, as the before tiles are.
        {"after tiles of a group that is not a retouch group",
         [&] {
             const auto group = KXMakeShared<KXCoreStackGroup>();
             return mCtrlr->applyRetouchAfter(group.get(), nullptr);
         },
         kKXErrNoObject},
        // An effect that isn't there needs no work.
        {"depth lighting without a bundle", [&] { return bare->configureDepthLightingForEditing(effects, nullptr); },
         kKXNoError},
        {"double exposure without a bundle", [&] { return bare->configureDoubleExposureForEditing(effects, nullptr); },
         kKXNoError},
        {"motion without a bundle", [&] { return bare->configureMotionForEditing(effects, nullptr); }, kKXNoError},
        // A mask whose cache goes to no destination group has nothing to copy its settings into.
        {"a mask's settings copied to no group",
         [&] {
             const auto mask = KXMakeShared<KXCoreStackMaskGroup>();
             const auto op = KXMakeShared<PCStackConfigOpMask>();
             op->init(bare.get(), bare.get(), mask.get(), nullptr);
             return op->finalize();
         },
         kKXNoError},
        // Faces searched for in a configuration that carries no change message are inserted without one.
        {"faces found without a change message",
         [&] {
             const auto op = KXMakeShared<PCStackConfigOpFacetta>();
             EXPECT_OK(op->initialize(mCtrlr.get(), nullptr));
             EXPECT_OK(op->run());
             return op->finalize();
         },
         kKXNoError},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.code) << row.name;
    EXPECT_TRUE(mApplied.empty());
    EXPECT_EQ(effects.opCount(), 0);
}

// Baking the retouching in leaves the retouch group empty and the base pixels a new pair, never the old one.
TEST_F(PCStackConfigOps, BakingTheRetouchingInEmptiesTheGroupAndLoadsACopy)
{
    add<RecordingBlemish>("blemish");
    const KXSharedPtrCpp<KXCorePixelPair> before = KXRetain(basePixels());
    const KXImagePtr pixels = KXRetainC(before->cpuPixels());
    ASSERT_OK(mCtrlr->applyRetouchingToBasePixels(nullptr));
    EXPECT_EQ(retouch()->childCount(), 0);
    ASSERT_TRUE(basePixels()->cpuPixels());
    EXPECT_NE(basePixels()->cpuPixels(), pixels.get());
    EXPECT_EQ(maxDifference(basePixels()->cpuPixels(), pixels.get()), 0);
}

// Flushing the retouch cache stores the group's result for the photo when some retouch bundle holds no stored edits,
// and does nothing without retouching.
TEST_F(PCStackConfigOps, FlushingTheRetouchCacheStoresTheGroupsResult)
{
    KXCoreStackConfig config;
    ASSERT_OK(mCtrlr->flushRetouchCache(config));
    add<RecordingBlemish>("blemish");
    ASSERT_TRUE(mCtrlr->hasUncachedRetouching());
    EXPECT_FALSE(retouch()->hasGroupCache(mCtrlr->modelID()));
    ASSERT_OK(mCtrlr->flushRetouchCache(config));
    EXPECT_TRUE(retouch()->hasGroupCache(mCtrlr->modelID()));
}

// A stack made unique finds the subject and sky masks cached for the photo under its new model ID.
TEST_F(PCStackConfigOps, AUniqueStackKeepsThePhotosCachedSubjectAndSkyMasks)
{
    mCtrlr->setSubjectMaskVersion(1);
    KXSubjectMask subject;
    ASSERT_OK(subject.initialize(mCtrlr.get(), nullptr));
    KXSkyMask sky;
    ASSERT_OK(sky.initialize(mCtrlr.get(), mCtrlr->skyMaskMethod(), true, nullptr));
    const QString oldID = mCtrlr->modelID();
    KXPhotoSettingsCacheMgr* cache = KXPhotoSettingsCacheMgr::sharedInstance();
    const KXImagePtr mask = makeTestPicture({0, 0, 16, 12}, {.depth = 8, .planes = 1});
    for (const QString& key : {subject.createGlobalAIModelKey(), sky.subjectKey()})
        ASSERT_OK(cache->putImage({.photoID = oldID, .settingsKey = key}, mask.get()));

    ASSERT_OK(mCtrlr->makeUnique());
    const QString newID = mCtrlr->modelID();
    ASSERT_NE(newID, oldID);
    EXPECT_TRUE(cache->exists(newID, subject.createGlobalAIModelKey()));
    EXPECT_TRUE(cache->exists(newID, sky.subjectKey()));
}
