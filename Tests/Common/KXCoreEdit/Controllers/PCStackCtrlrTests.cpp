/*
 * Exercises the PC stack controller through its public calls: making groups and bundles, refusing
 * missing input, configuring, cloning, summing up settings, and saving and restoring snapshots.
 * The base fixture registers the stack model for the suite and gives a test its own controller
 * with an empty stack, so a test first makes the groups or loads the picture it needs. The
 * snapshot fixture adds a loaded picture and two effects, so that there are bundles to save,
 * disturb and put back. The registered model is shared by the whole process, so the test that
 * swaps the host registers the usual one again at its end. Nodes come back through out parameters,
 * some lent by the stack and others with a reference that the test adopts.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColor.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCurves.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDenoiseAI.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLiquify.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCmdAutoDevelop.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupAdjustment.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupSky.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRadialGradientStrokeLiquify.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <functional>

namespace {

/// A layer stack with the stack model registered, as at start-up.
class PCStackCtrlrTest : public testing::Test {
protected:
    // The snapshot fixture inherits this function, and GoogleTest runs it for that suite as well.
    // When both suites run in one process, registerPCModel() therefore has to succeed a second
    // time, while the direct registerModel() call below has to fail after it both times.
    static void SetUpTestSuite()
    {
        ASSERT_OK(registerPCModel());
        // The catalogue is registered once: a second registration fails at its first module.
        EXPECT_EQ(PCStackCtrlr::registerModel(&pcTestHost()), kKXErrFailed);
    }

    // Collects the class IDs of the stack's direct children. Sorting takes the stack's own order
    // out of the comparison, but repeated IDs stay in the list, so a group that was made twice by
    // mistake shows up as a difference.
    QStringList groupIDs() const
    {
        QStringList ids;
        for (KXCoreStackNode* node : mCtrlr->stackModel()->children())
            ids << node->classID();
        ids.sort();
        return ids;
    }

    // Lists the class IDs in the group's own order, unlike groupIDs(), so a test that compares the
    // result directly also checks the order. A group that the stack doesn't have gives an empty
    // list, the same answer as a group without bundles, and isn't created by the lookup.
    QStringList bundleIDs(const QString& groupID)
    {
        QStringList ids;
        if (KXCoreStackGroup* group = mCtrlr->groupWithClassID(groupID))
            for (KXCoreStackNode* node : group->children())
                ids << node->classID();
        return ids;
    }

    // GoogleTest builds a new fixture object for a test, so groups made in one test never reach
    // the next. Only the pointer is const; the controller behind it is changed freely.
    const KXSharedPtrCpp<PCStackCtrlr> mCtrlr = KXMakeShared<PCStackCtrlr>();
};

} // namespace

TEST_F(PCStackCtrlrTest, MakesEachGroupWithItsDefaultBundlesOnce)
{
    EXPECT_EQ(mCtrlr->ctrlrClassID(), "stack_ctrlr_pc_id");
    EXPECT_EQ(mCtrlr->renderWeight(), 1000);
    KXCoreStackGroup* group = nullptr;
    // The second round asks for groups that are already there. It has to succeed without adding
    // anything: a second copy of a group or of a default bundle would lengthen one of the ID lists
    // compared below.
    for (int round = 0; round < 2; ++round)
        for (const char* id : {"group_develop", "group_overall_settings", "group_denoise_ai", "group_base_pixel"})
            ASSERT_OK(mCtrlr->makeGroup(id, group)) << id;
    EXPECT_EQ(groupIDs(),
              QStringList({"group_base_pixel", "group_denoise_ai", "group_develop", "group_overall_settings"}));
    QStringList develop = bundleIDs("group_develop"); // Sorted by render weight.
    develop.sort();
    EXPECT_EQ(develop,
              QStringList({"bundle_auto_develop", "bundle_color_tone", "bundle_details", "bundle_lens_correction"}));
    EXPECT_EQ(bundleIDs("group_overall_settings"), QStringList({"bundle_overall_settings"}));
    EXPECT_EQ(bundleIDs("group_denoise_ai"), QStringList({"bundle_denoise_ai"}));
    EXPECT_EQ(bundleIDs("group_base_pixel"), QStringList({"base_pixel"}));
    EXPECT_TRUE(mCtrlr->groupWithClassID("group_base_pixel")->temporary());
    EXPECT_EQ(mCtrlr->groupWithClassID("group_base_pixel")->weight(), 50000);
    EXPECT_EQ(mCtrlr->developGroup()->weight(), 1000);
    EXPECT_TRUE(mCtrlr->developGroup()->sortByWeight());
    ASSERT_TRUE(mCtrlr->colorBundle());
    ASSERT_TRUE(mCtrlr->lensCorrectionBundle());
    // The develop bundles have two relations at once: the ID list above finds them side by side
    // with the colour bundle as children of the group, while parentBundle() links them to that
    // colour bundle. The null check is an ASSERT because the next line reads through the pointer.
    for (KXCoreStackBundleChild* child : std::initializer_list<KXCoreStackBundleChild*> {
             mCtrlr->autoDevelopBundle(), mCtrlr->detailsBundle(), mCtrlr->lensCorrectionBundle()}) {
        ASSERT_TRUE(child) << "each develop child is of its own class";
        EXPECT_EQ(child->parentBundle(), mCtrlr->colorBundle());
    }
    EXPECT_TRUE(mCtrlr->lensCorrectionBundle()->enabled());
    EXPECT_TRUE(mCtrlr->denoiseAIBundle());
    EXPECT_FALSE(mCtrlr->skyBundle());

    // A new lens correction starts as the controller's default says.
    const auto other = KXMakeShared<PCStackCtrlr>();
    // The default has to be set before the group is made, because the lens correction bundle is
    // created together with its group. The fixture's controller, whose default was left alone, got
    // an enabled bundle above; this one has to get a disabled one.
    other->setApplyLensCorrectionRawDefault(false);
    ASSERT_OK(other->makeGroup("group_develop", group));
    ASSERT_TRUE(other->lensCorrectionBundle());
    EXPECT_FALSE(other->lensCorrectionBundle()->enabled());
}

TEST_F(PCStackCtrlrTest, MakesTheGroupsOfALayer)
{
    // The groups hold the transform and liquify bundles, whose filters may not be in the library yet.
    for (const auto& [groupID, bundleID] :
         {std::pair {"group_develop", "bundle_transform"}, {"group_liquify", "bundle_liquify"}}) {
        // Creating a single instance shows whether the kind can be made at all. GTEST_SKIP returns
        // from the test body, so the liquify kind is tried only after the transform kind was
        // found.
        KXCoreStackBundle* probe = nullptr;
        if (KXCoreStackCtrlr::createBundleInstance(KXCoreStackCtrlr::bundleInfoWithClassIDStatic(groupID, bundleID),
                                                   probe)
            != kKXNoError)
            GTEST_SKIP() << "the " << bundleID << " kind isn't in the library yet";
        // The probe came with a reference of its own and no smart pointer took it over, so it is
        // given back by hand.
        probe->Release();
    }
    for (int round = 0; round < 2; ++round) {
        // Run twice to show that asking again is harmless: the list holds the same nine IDs after
        // either round, where duplicates would make it longer.
        ASSERT_OK(mCtrlr->makeGroups(true));
        EXPECT_EQ(groupIDs(), QStringList({"group_adjustment", "group_denoise_ai", "group_develop", "group_effects",
                                           "group_liquify", "group_overall_settings", "group_portrait", "group_sky",
                                           "group_transform"}));
    }
    ASSERT_TRUE(mCtrlr->transformBundle());
    EXPECT_FALSE(mCtrlr->transformBundle()->enabled());
    EXPECT_EQ(bundleIDs("group_liquify"), QStringList({"bundle_liquify"}));
}

TEST_F(PCStackCtrlrTest, RefusesGroupsThatALayerHasNot)
{
    // The out parameter starts as an address that is no object, so a maker that read through it
    // before writing would crash here. What the refused call leaves in it isn't checked; the quick
    // mask maker below overwrites it.
    KXCoreStackGroup* group = reinterpret_cast<KXCoreStackGroup*>(1);
    EXPECT_EQ(mCtrlr->makeGroup("group_unknown", group), kKXErrNotFound);
    // The refusal has to come before anything is inserted: an unknown ID must not leave an empty
    // group behind in the stack.
    EXPECT_EQ(mCtrlr->stackModel()->childCount(), 0);
    ASSERT_OK(mCtrlr->makeQuickMaskGroup(group));
    EXPECT_TRUE(group->temporary());
    EXPECT_EQ(group->weight(), 50);
}

// What the controller and its automatic-development command refuse instead of reading through null: no group to
// revert, and no controller to take the before or after state from (a command whose controller is of another kind).
TEST_F(PCStackCtrlrTest, RefusesWhatItCannotTake)
{
    PCStackCmdAutoDevelopChange command(mCtrlr.get(), nullptr, nullptr);
    // This controller stays without groups for the whole test, so the rows that use it meet a
    // stack with no develop group, no colour and tone bundle and no text bundle.
    const auto bare = KXMakeShared<PCStackCtrlr>();
    int visited = 0;
    // A row pairs a call with the status it has to return; the calls run in the loop after the
    // table, not while it is built. The lambdas capture by reference, so the command, the bare
    // controller and the counter are declared before the table. Two rows expect success, since
    // walking no bundles and merging from no other stack simply leave nothing to do.
    const struct {
        const char* name;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"a revert of no group", [&] { return mCtrlr->revertGroup(nullptr, false, nullptr); }, kKXErrNoObject},
        {"the state before, of no controller", [&] { return command.loadBeforeSnapShot(nullptr); }, kKXErrNoObject},
        {"the state after, of no controller", [&] { return command.loadAfterSnapShot(nullptr); }, kKXErrNoObject},
        {"a crop bundle without a develop group",
         [&] {
             KXCoreStackBundleCrop* crop = nullptr;
             return bare->makeCropBundle(crop);
         },
         kKXErrNoObject},
        {"a walk of a stack without bundles",
         [&] { return bare->iterateBundles([&](KXCoreStackBundle*) { return ++visited > 0; }); }, kKXNoError},
        // Without a colour and tone bundle there is nothing to develop or to take the colour stage from.
        {"a developed rectangle without a colour and tone bundle",
         [&] {
             __KXImage* pixels = nullptr;
             // The status is held back so that the out parameter can be checked first: a refused
             // call must not hand out pixels that the caller would then have to release.
             const int status = bare->createKXIMageForRect({0, 0, 4, 4}, pixels);
             EXPECT_FALSE(pixels);
             return status;
         },
         kKXErrNoObject},
        {"the colour stage without a colour and tone bundle",
         [&] {
             KXCoreStackCreateImageParams params;
             KXCoreImage* image = nullptr;
             const int status = bare->createRawColorAdvImage(params, image);
             EXPECT_FALSE(image);
             return status;
         },
         kKXErrNoObject},
        {"the healing of no other stack", [&] { return mCtrlr->mergeHealingGroupMesh(nullptr); }, kKXNoError},
        {"text rendered without a text bundle",
         [&] {
             return bare->configureLayerText({0, 0, 8, 8}, {}, nullptr);
         },
         kKXErrBadData},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.code) << row.name;
    // Both loads were refused in the table, so the command must not have kept a snapshot from
    // either of them.
    EXPECT_FALSE(command.beforeSnapShot());
    EXPECT_FALSE(command.afterSnapShot());
    EXPECT_EQ(visited, 0);
    // Asking this stack for a crop bundle was refused for want of a develop group. The refusal
    // must not have made that group on the way.
    EXPECT_FALSE(bare->developGroup());
    // No crop bundle on either side, or no other stack: nothing changed.
    EXPECT_FALSE(bare->cropChanged(nullptr));
    EXPECT_FALSE(bare->cropChanged(bare.get()));
    EXPECT_FALSE(bare->retouchChanged(static_cast<PCStackCtrlr*>(nullptr)));

    // Undoing and redoing a command without a controller, as a reset of one, changes nothing and announces nothing.
    PCStackCmdAutoDevelopChange orphan(nullptr, nullptr, nullptr);
    PCStackCmdResetAutoDevelop reset(nullptr, nullptr, nullptr);
    // Redo comes before undo, as in real use, where QUndoStack runs redo() when a command is
    // pushed. Both commands are called through their base class, so it is their overrides that
    // have to cope with the null controller.
    for (QUndoCommand* each : std::initializer_list<QUndoCommand*> {&orphan, &reset}) {
        each->redo();
        each->undo();
    }
    EXPECT_FALSE(reset.beforeSnapShot());
    EXPECT_FALSE(reset.afterSnapShot());
}

TEST_F(PCStackCtrlrTest, MakesBundlesOnRequest)
{
    KXCoreStackBundle* first = nullptr;
    KXCoreStackBundle* second = nullptr;
    ASSERT_OK(mCtrlr->makeAdjustmentBundle(first));
    // Adjustments add up: a second request makes a second bundle of the same class ID. The colour
    // adjustment below behaves the other way and hands back the bundle that the group already has.
    ASSERT_OK(mCtrlr->makeAdjustmentBundle(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(bundleIDs("group_adjustment"), QStringList({"bundle_adjustment_new", "bundle_adjustment_new"}));
    EXPECT_EQ(mCtrlr->newAdjustmentBundleID(), "bundle_adjustment_new");

    ASSERT_OK(mCtrlr->makeColorAdjustmentBundle(first));
    ASSERT_OK(mCtrlr->makeColorAdjustmentBundle(second));
    EXPECT_EQ(first, second);
    ASSERT_OK(mCtrlr->makeFilmGrainBundle(second));
    // This list isn't sorted by the test. Film grain was made last and still comes first, so a
    // bundle's place in the effects group doesn't follow the order in which the bundles were made.
    EXPECT_EQ(bundleIDs("group_effects"), QStringList({"bundle_film_grain", "bundle_color_adjustment"}));

    int visited = 0;
    // The expression counts the bundle and yields true in one go. True lets the walk continue,
    // which is why the counter can reach 5; the empty callback tried afterwards is refused
    // although the stack has bundles to visit.
    ASSERT_OK(mCtrlr->iterateBundles([&](KXCoreStackBundle*) { return ++visited > 0; }));
    EXPECT_EQ(visited, 5); // Two adjustments, two effects and the overall settings that the effects group brings.
    EXPECT_EQ(mCtrlr->iterateBundles({}), kKXErrBadParam);
}

namespace {

/// A host whose new AI denoise adjustments start switched on.
class DenoiseOnHost final : public IKXHostConfig {
public:
    QString productName() const override { return "Test"; }
    bool denoiseAIEnabledByDefault() const override { return true; }
// KX_HOST_CONFIG_QUERIES applies the macro it is given to its list of query names, so the class
// gets an override returning true for a name in that list without spelling it out here. The
// denoise query is written by hand above and so can't be in the list too, as a class can't define
// the same function twice.
#define KX_TRUE_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_TRUE_QUERY)
#undef KX_TRUE_QUERY
};

// Registers the model in a process that already has it. Registration fails while a catalogue is
// still present, so the managers are first removed by their group class IDs; the new registration
// then brings the catalogues back and applies the given host's defaults.
int registerAgain(IKXHostConfig& host)
{
    for (const PCModel::Module& module : PCModel::kCatalogueModules)
        KXCoreStackCtrlr::unRegisterBundleInfoMgr(QLatin1String(module.groupClassID));
    return PCStackCtrlr::registerModel(&host);
}

} // namespace

// New AI denoise adjustments start as the host asks, once the model is registered whole; a registration that fails
// at its catalogues leaves them as they were.
TEST_F(PCStackCtrlrTest, NewDenoiseAdjustmentsStartAsTheHostAsks)
{
    DenoiseOnHost host;
    // The catalogues are still in place, so this registration fails, and the next line shows that
    // the host's wish was not applied halfway: new adjustments still start switched off.
    EXPECT_EQ(PCStackCtrlr::registerModel(&host), kKXErrFailed);
    EXPECT_FALSE(KXMakeShared<KXCoreStackBundleDenoiseAI>()->enabled());
    ASSERT_OK(registerAgain(host));
    EXPECT_TRUE(KXMakeShared<KXCoreStackBundleDenoiseAI>()->enabled());
    // The default belongs to the process and not to the fixture. Registering the usual test host
    // again makes new adjustments start switched off for the tests that run later in the same
    // process.
    ASSERT_OK(registerAgain(pcTestHost()));
    EXPECT_FALSE(KXMakeShared<KXCoreStackBundleDenoiseAI>()->enabled());
}

// The registration hands the imaging core the engine's sharpened pixels for its proxies (how they sharpen is the
// engine's test).
TEST_F(PCStackCtrlrTest, TheModelGivesTheImagingCoreItsSharpenedProxyPixels)
{
    EXPECT_EQ(KXImageGetSharpenPixelsCB(), &KXCoreImageUtils::CreateSharpenedProxyPixels);
}

// Configuring gives every stack its development and the groups that follow it, also a stack without RAW data.
TEST_F(PCStackCtrlrTest, ConfiguringMakesTheDevelopmentWithoutRawData)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    params->setBaseImage(picture.get());
    ASSERT_OK(mCtrlr->loadImage(params.get()));
    // The picture is handed in directly, without a document, so loading leaves the stack with no
    // RAW data. This check makes sure that the configuration below really runs in that state.
    ASSERT_FALSE(mCtrlr->rawData());
    ASSERT_OK(mCtrlr->configure());
    EXPECT_TRUE(mCtrlr->colorToneBundle());
    for (const char* id : {"group_denoise_ai", "group_transform", "group_liquify"})
        EXPECT_TRUE(mCtrlr->groupWithClassID(id)) << id;
}

// A document without RAW data tells its RAW data object whether its file is a RAW file, as one opened by its preview
// is.
TEST_F(PCStackCtrlrTest, ADocumentWithoutRawDataSaysWhetherItsFileIsARawFile)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    // One picture serves both rounds and only the file name differs, so the answer has to come
    // from the path: photo.dng must give true and photo.jpg false.
    for (const auto& [name, raw] : {std::pair {"photo.dng", true}, std::pair {"photo.jpg", false}}) {
        SCOPED_TRACE(name);
        const KXDocPtr doc = KXDocCreateWithImage(picture.get(), nullptr);
        ASSERT_TRUE(doc);
        // The path is set before the stack loads and configures the document, so that it is there
        // when the RAW data object is set up.
        KXDocSetPath(doc.get(), CFURL::fromPath(QString("/photos/") + name).get());
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        params->setDoc(doc.get());
        const auto stack = KXMakeShared<PCStackCtrlr>();
        ASSERT_OK(stack->loadImage(params.get()));
        ASSERT_OK(stack->configure());
        IKXRawlixData* data = nullptr;
        ASSERT_OK(KXDocRawDataGetRawlixData(stack->rawData(), &data));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->isRawFile(), raw);
    }
}

// The typed accessors find the develop bundle and the liquify warp as their classes.
TEST_F(PCStackCtrlrTest, FindsItsWellKnownBundlesAsTheirClasses)
{
    // The rectangle is set before the groups are made, because the liquify bundle takes its own
    // image rectangle from it, as checked further down.
    mCtrlr->setOrigRectAt100({0, 0, 60, 40});
    KXCoreStackGroup* group = nullptr;
    ASSERT_OK(mCtrlr->makeGroup("group_develop", group));
    ASSERT_TRUE(mCtrlr->colorToneBundle());
    // Two accessors, one object: the typed one has to find the develop group's own bundle and not
    // a second one.
    EXPECT_EQ(mCtrlr->colorToneBundle(), mCtrlr->colorBundle());
    EXPECT_FALSE(mCtrlr->skyBundle());

    if (mCtrlr->makeGroup("group_liquify", group) != kKXNoError)
        GTEST_SKIP() << "the liquify bundle kind isn't in the library";
    auto* warp = dynamic_cast<KXCoreStackBundleLiquify*>(mCtrlr->liquifyBundle());
    ASSERT_TRUE(warp);
    EXPECT_EQ(warp->parent(), group);
    // The warp covers the whole picture, and follows it when the group's bundle is asked for again.
    EXPECT_EQ(warp->imageRect(), (_KXRectF {0, 0, 60, 40}));
    mCtrlr->setOrigRectAt100({0, 0, 90, 30});
    ASSERT_OK(mCtrlr->makeGroup("group_liquify", group));
    // The pointer taken earlier still names the stack's warp, so the second request updates that
    // object in place, from 60 by 40 to 90 by 30, instead of replacing it.
    EXPECT_EQ(mCtrlr->liquifyBundle(), warp);
    EXPECT_EQ(warp->imageRect(), (_KXRectF {0, 0, 90, 30}));
}

// What a stack's archive holds is summed up from the archive alone, read into a stack of the canvas's size.
TEST_F(PCStackCtrlrTest, SumsUpTheSettingsOfAnArchive)
{
    KXCoreStackBundle* grain = nullptr;
    ASSERT_OK(mCtrlr->makeFilmGrainBundle(grain));
    const __CFData* raw = nullptr;
    ASSERT_OK(mCtrlr->createArchive(nullptr, raw));
    // The archive arrives with a reference that belongs to the caller. Adopting takes that
    // reference over without adding another, so it is released when this scope ends.
    const auto archive = KXSharedPtrC<CFDataRef>::adopt(raw);

    // The live stack is asked first. If the film grain already failed to count as an effect here,
    // the fault would lie in the summing up and not in writing or reading the archive.
    PCStackSettings own;
    ASSERT_OK(mCtrlr->availableSettings(own));
    EXPECT_TRUE(own.effects());
    PCStackSettings stored;
    // This static overload has no stack of its own to ask, so it is given the canvas rectangle
    // along with the archive. The 64 by 48 is independent of the fixture's controller, which has
    // no picture loaded.
    ASSERT_OK(PCStackCtrlr::availableSettings(archive.get(), {0, 0, 64, 48}, stored));
    EXPECT_TRUE(stored.effects());
    EXPECT_FALSE(stored.localAdjustments());
    EXPECT_EQ(PCStackCtrlr::availableSettings(nullptr, {0, 0, 64, 48}, stored), kKXErrBadParam);
}

// A liquify with strokes is a setting of the stack, and one that mobile editing can't show.
TEST_F(PCStackCtrlrTest, AStrokedLiquifyIsASettingThatIsNotMobileSafe)
{
    KXCoreStackGroup* group = nullptr;
    ASSERT_OK(mCtrlr->makeGroup("group_liquify", group));
    auto* liquify = dynamic_cast<KXCoreStackBundleLiquify*>(mCtrlr->liquifyBundle());
    ASSERT_TRUE(liquify);
    PCStackSettings before;
    ASSERT_OK(mCtrlr->availableSettings(before));
    // The bundle is already in the stack at this point, so its presence alone must not count as a
    // setting; the strokes decide.
    EXPECT_FALSE(before.liquify()) << "no strokes yet";

    KXCoreStackMaskGroup* mask = nullptr;
    // A stroke sits deep in the bundle: the liquify holds a mask, the mask a brush mask, and the
    // brush mask a stroke group that takes the stroke. Each step needs the object from the one
    // before, so the order is fixed.
    ASSERT_OK(liquify->makeMask(mask));
    KXCoreStackMaskBundleBrush* brush = nullptr;
    ASSERT_OK(liquify->mask()->makeBrushMask(brush, true, KXCoreStackCreateMaskParams {}));
    ASSERT_TRUE(brush && brush->strokeGroup());
    const auto stroke = KXMakeShared<KXCoreStackStrokeBundle>();
    stroke->setStrokeFilter(KXMakeShared<KXCoreFilterRadialGradientStrokeLiquify>().get(), false);
    ASSERT_OK(brush->strokeGroup()->insertNodeAtIndex(stroke.get(), 0));
    // The bundle has to count the stroke through its mask. Checking this first separates a stroke
    // that never arrived from a summary that overlooks it.
    ASSERT_EQ(liquify->strokeCount(), 1);

    PCStackSettings after;
    ASSERT_OK(mCtrlr->availableSettings(after));
    EXPECT_TRUE(after.liquify());
    EXPECT_FALSE(after.mobileSafe());
}

TEST_F(PCStackCtrlrTest, NamesTheGroupsOfEachSettingsPart)
{
    EXPECT_EQ(PCStackCtrlr::groupIDsForStackPart(kPCStackPartDevelop),
              QList<QString>({"group_transform", "group_denoise_ai", "group_develop"}));
    EXPECT_EQ(PCStackCtrlr::groupIDsForStackPart(kPCStackPartAll).size(), 11);
    EXPECT_EQ(PCStackCtrlr::groupIDsForStackPart(kPCStackPartAll),
              PCStackCtrlr::groupIDsForStackPart(kPCStackPartAllLayer));
    // These values have no groups of their own. The answer is an empty list, neither an error nor
    // the groups of some other part.
    for (const int none : {0, 6, 7, 13})
        EXPECT_TRUE(PCStackCtrlr::groupIDsForStackPart(PCStackPart(none)).isEmpty()) << none;

    // Without a text layer every group is supported.
    EXPECT_TRUE(mCtrlr->groupSupported("group_sky"));
    KXCoreStackGroup* group = nullptr;
    // The status is left unchecked because the group can be in the stack even when its text bundle
    // couldn't be made. Only the group itself is required, and the block below adds a bundle if
    // there is none.
    mCtrlr->makeGroup("group_layer_text", group);
    ASSERT_TRUE(group);
    if (!mCtrlr->layerTextBundle()) {
        // The text bundle, standing in for the kind's own until the library has it.
        const auto text = KXMakeShared<KXCoreStackBundle>();
        // A plain bundle carrying this class ID has to be enough for hasLayerText() to answer
        // true, and with that for the stack to stop supporting the sky group while it still
        // supports the effects group.
        text->setClassID("bundle_layer_text");
        ASSERT_OK(group->insertNodeAtIndex(text.get(), -1));
    }
    EXPECT_TRUE(mCtrlr->hasLayerText());
    EXPECT_FALSE(mCtrlr->groupSupported("group_sky"));
    EXPECT_TRUE(mCtrlr->groupSupported("group_effects"));
}

TEST_F(PCStackCtrlrTest, CountsItsLiveInstancesWhenAsked)
{
    PCStackCtrlr::setLogObjectUse(true);
    // The fixture's controller was made before counting was switched on, so the test compares
    // against this starting value and not against a fixed number. The inner scope ends the new
    // controller's life, which has to bring the count back.
    const int before = PCStackCtrlr::liveInstanceCount();
    {
        const auto ctrlr = KXMakeShared<PCStackCtrlr>();
        EXPECT_EQ(PCStackCtrlr::liveInstanceCount(), before + 1);
    }
    EXPECT_EQ(PCStackCtrlr::liveInstanceCount(), before);
    // The switch is static and would otherwise stay on for tests that run later in the same
    // process.
    PCStackCtrlr::setLogObjectUse(false);
}

TEST_F(PCStackCtrlrTest, ClonesItsStack)
{
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    params->setBaseImage(picture.get());
    params->setEdit(true);
    ASSERT_OK(mCtrlr->loadImage(params.get()));
    ASSERT_OK(mCtrlr->configure());
    KXCoreStackGroup* group = nullptr;
    ASSERT_OK(mCtrlr->makeGroup("group_develop", group));
    KXCoreStackBundle* grain = nullptr;
    ASSERT_OK(mCtrlr->makeFilmGrainBundle(grain));
    // From here on the stack is given marks to look for in the clone: a disabled bundle, a guid, a
    // layer index, a hint, a set of pixels and a CFA record with an orientation.
    grain->setEnabled(false);
    mCtrlr->setExploreGuid(QStringLiteral("explore-7"));
    mCtrlr->setOriginalLayerIndex(2);
    mCtrlr->setFilterPathHint(0);
    const KXImagePtr original = makeTestPicture({0, 0, 48, 32}, {.depth = 16, .variant = 1});
    mCtrlr->setOriginalChromaPixels(original.get());
    const KXSharedPtrC<__KXCFAImageInfo> cfa = KXCFAImageInfoCreate();
    KXCFAImageInfoSetOrientation(cfa.get(), kKXMetaDataOrientationRotate90CW);
    mCtrlr->setCFAImageInfo(cfa.get());

    // The two rounds differ in one expected result only: the plain copy keeps the source's model
    // ID and the unique copy gets a new one. The other checks hold for both.
    for (const bool unique : {false, true}) {
        KXCoreStackCopyParams params
            = unique ? KXCoreStackCopyParams::makeCreateNewPixelsUnique() : KXCoreStackCopyParams();
        KXCoreStackCtrlr* raw = nullptr;
        // The capture has to exist before the call, so that what is logged while copying can be
        // shown if the copy fails.
        const LogCapture log;
        ASSERT_OK(mCtrlr->createCopy(raw, params)) << log.text();
        const KXSharedPtrCpp<KXCoreStackCtrlr> copy = KXAdopt(raw);
        auto* clone = dynamic_cast<PCStackCtrlr*>(copy.get());
        ASSERT_TRUE(clone);
        EXPECT_NE(clone, mCtrlr.get());
        // On a machine with 8 processors, for example, the clone may use 7.
        EXPECT_EQ(clone->maxCPUs(), KXProcessGetNumProcessors() - 1) << "one processor is left to the caller";
        EXPECT_EQ(clone->origImageRectAt100(), (_KXRectF {0, 0, 48, 32}));
        EXPECT_TRUE(clone->imageLoaded());
        // groupIDs() reads the fixture's own controller, so the clone's IDs are gathered here and
        // sorted in the same way before the two lists are compared.
        QStringList ids;
        for (KXCoreStackNode* node : clone->stackModel()->children())
            ids << node->classID();
        ids.sort();
        EXPECT_EQ(ids, groupIDs());
        ASSERT_TRUE(clone->effectsGroup());
        ASSERT_EQ(clone->effectsGroup()->childCount(), 1);
        EXPECT_FALSE(clone->effectsGroup()->nodeAtIndex(0)->enabled());
        EXPECT_EQ(clone->modelID() != mCtrlr->modelID(), unique);
        EXPECT_EQ(clone->exploreGuid(), QStringLiteral("explore-7"));
        EXPECT_EQ(clone->aiQuickMaskKey(), mCtrlr->aiQuickMaskKey()) << "a clone finds the photo's quick mask";
        EXPECT_EQ(clone->originalLayerIndex(), 2);
        EXPECT_EQ(clone->filterPathHint(), 0) << "the hint is copied as it is";
        // The chroma pixels are shared: source and clone point to the same image. The CFA record
        // below is treated differently, as the clone must hold a separate one with equal contents,
        // so that turning one stack leaves the other's record alone.
        EXPECT_EQ(clone->originalChromaPixels(), original.get());
        ASSERT_TRUE(clone->cfaImageInfo());
        EXPECT_NE(clone->cfaImageInfo(), cfa.get()) << "the clone orients a record of its own";
        EXPECT_EQ(KXCFAImageInfoGetOrientation(clone->cfaImageInfo()), kKXMetaDataOrientationRotate90CW);
    }
}

// The map is the healed base at half its size; a stack without a healing group has none to heal through.
TEST_F(PCStackCtrlrTest, TheMapIsTheHealedBaseAtHalfItsSize)
{
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    params->setBaseImage(picture.get());
    params->setEdit(true);
    ASSERT_OK(mCtrlr->loadImage(params.get()));
    ASSERT_OK(mCtrlr->configure());
    // Configuring alone doesn't make a healing group, and the first request relies on that: it has
    // to fail with kKXErrNotFound and leave the out parameter null.
    ASSERT_FALSE(mCtrlr->groupWithClassID("group_healing_brush"));
    KXCoreStackCreateImageParams request(QStringLiteral("maps"));
    KXCoreImage* raw = nullptr;
    EXPECT_EQ(mCtrlr->createMapImage(request, raw), kKXErrNotFound);
    EXPECT_FALSE(raw);

    KXCoreStackGroup* heal = nullptr;
    ASSERT_OK(mCtrlr->makeGroup("group_healing_brush", heal));
    const LogCapture log;
    ASSERT_OK(mCtrlr->createMapImage(request, raw)) << log.text();
    const KXSharedPtrCpp<KXCoreImage> map = KXAdopt(raw);
    ASSERT_TRUE(map);
    // The picture is 48 by 32, so half its size is 24 by 16, still starting at the origin.
    EXPECT_EQ(map->extent(), (_KXRectF {0, 0, 24, 16}));
    // The out parameter can be used again because the map above has already taken over the
    // reference it held.
    ASSERT_OK(mCtrlr->createEdgeMapImage(request, raw)) << log.text();
    const KXSharedPtrCpp<KXCoreImage> edges = KXAdopt(raw);
    EXPECT_TRUE(edges);
}

TEST_F(PCStackCtrlrTest, RegistersTheKindsOfApplicationDocuments)
{
    KXCoreStackCtrlr* raw = nullptr;
    ASSERT_OK(KXCoreStackCtrlr::createInstance("stack_ctrlr_pc_id", raw));
    // Adopting takes over the reference, and the plain pointer stays usable for the cast below as
    // long as this smart pointer lives.
    const KXSharedPtrCpp<KXCoreStackCtrlr> layerStack = KXAdopt(raw);
    EXPECT_TRUE(dynamic_cast<PCStackCtrlr*>(raw));
    ASSERT_OK(KXCoreStackCtrlr::createInstance("pc_stack_ctrlr_doc_id", raw));
    const KXSharedPtrCpp<KXCoreStackCtrlr> docStack = KXAdopt(raw);
    EXPECT_TRUE(dynamic_cast<PCStackCtrlrDoc*>(raw));
    const KXSharedPtrCpp<KXCoreStackNode> layer
        = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeLayer, "layer_doc"));
    EXPECT_TRUE(dynamic_cast<PCStackLayer*>(layer.get()));
    for (const PCModel::Module& module : PCModel::kCatalogueModules)
        EXPECT_FALSE(KXCoreStackCtrlr::bundleInfos(QLatin1String(module.groupClassID)).empty()) << module.groupClassID;
}

// The model makes each class ID's node as its class: shared classes under several IDs, the groups that are classes of
// their own, and nothing for a group that is a plain group by its node type.
TEST_F(PCStackCtrlrTest, MakesTheNodesOfEachClassID)
{
    // Creates a node from its class ID alone and owns the result. An ID without a class of its own
    // gives null, which passes through KXAdopt() as an empty pointer; the group_effects check
    // below depends on that.
    const auto made = [](const char* classID) { return KXAdopt(KXCoreStackNode::createInstance(classID)); };
    // The lambdas capture nothing, so they convert to plain function pointers and the table can
    // hold one cast per row. Curves and tone both expect the tone enhancer class, so for these two
    // the class ID check in the loop is what tells the kinds apart.
    const struct {
        const char* classID;
        bool (*isOfClass)(KXCoreStackNode*);
    } classes[] {
        {"bundle_curves", [](KXCoreStackNode* n) { return bool(dynamic_cast<KXCoreStackBundleToneEnhancer*>(n)); }},
        {"bundle_tone", [](KXCoreStackNode* n) { return bool(dynamic_cast<KXCoreStackBundleToneEnhancer*>(n)); }},
        {"bundle_color_enhancer", [](KXCoreStackNode* n) { return bool(dynamic_cast<KXCoreStackBundleColor*>(n)); }},
        {"bundle_crop_doc", [](KXCoreStackNode* n) { return bool(dynamic_cast<KXCoreStackBundleCrop*>(n)); }},
        {"group_adjustment", [](KXCoreStackNode* n) { return bool(dynamic_cast<KXCoreStackGroupAdjustment*>(n)); }},
        {"group_develop", [](KXCoreStackNode* n) { return bool(dynamic_cast<KXCoreStackGroupDevelop*>(n)); }},
        {"group_denoise_ai", [](KXCoreStackNode* n) { return bool(dynamic_cast<KXCoreStackGroupDenoiseAI*>(n)); }},
        {"group_sky", [](KXCoreStackNode* n) { return bool(dynamic_cast<KXCoreStackGroupSky*>(n)); }},
        {"layer_doc_text", [](KXCoreStackNode* n) { return bool(dynamic_cast<PCStackLayerText*>(n)); }},
    };
    for (const auto& expected : classes) {
        const KXSharedPtrCpp<KXCoreStackNode> node = made(expected.classID);
        ASSERT_TRUE(node) << expected.classID;
        EXPECT_TRUE(expected.isOfClass(node.get())) << expected.classID;
        if (QByteArray(expected.classID).startsWith("bundle_"))
            EXPECT_EQ(node->classID(), expected.classID) << "a bundle knows its kind's class ID";
    }
    EXPECT_FALSE(made("group_effects"));

    // The stack's adjustment group is of its class, and answers as such.
    KXCoreStackGroup* group = nullptr;
    ASSERT_OK(mCtrlr->makeAdjustmentGroup(group));
    ASSERT_TRUE(mCtrlr->adjustmentGroup());
    EXPECT_EQ(static_cast<KXCoreStackGroup*>(mCtrlr->adjustmentGroup()), group);
}

namespace {

/// A stack with a picture and the develop and effects groups, two effects in the second.
class PCStackSnapShotTest : public PCStackCtrlrTest {
protected:
    // The picture is loaded before the stack is configured and the groups are filled. A failed
    // ASSERT in SetUp() keeps GoogleTest from running the test body, so the tests can use the two
    // bundle pointers without checking them for null.
    void SetUp() override
    {
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        params->setBaseImage(mPicture.get());
        params->setEdit(true);
        ASSERT_OK(mCtrlr->loadImage(params.get()));
        ASSERT_OK(mCtrlr->configure());
        KXCoreStackGroup* group = nullptr;
        ASSERT_OK(mCtrlr->makeGroup("group_develop", group));
        ASSERT_OK(mCtrlr->makeFilmGrainBundle(mGrain));
        ASSERT_OK(mCtrlr->makeColorAdjustmentBundle(mColor));
    }

    // Saves the named groups and returns an owned snapshot. The result is adopted before the
    // status is looked at, so a snapshot handed out is released whatever the status says. The
    // check is an EXPECT because GoogleTest's ASSERT macros return without a value and can't be
    // used in a function that returns one.
    PCStackSnapShotPtr snapshotOf(const QList<QString>& groups)
    {
        PCStackSnapShot* raw = nullptr;
        const int status = mCtrlr->createSnapShot(groups, raw);
        PCStackSnapShotPtr snapshot = KXAdopt(raw);
        EXPECT_OK(status);
        return snapshot;
    }

    const KXImagePtr mPicture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    // The two bundle pointers are borrowed: the stack's effects group holds the bundles. A test
    // that removes one from its group and needs it afterwards has to take a reference first.
    KXCoreStackBundle* mGrain = nullptr;
    KXCoreStackBundle* mColor = nullptr;
};

} // namespace

TEST_F(PCStackSnapShotTest, PutsTheSavedBundlesBack)
{
    mCtrlr->setTargetBundle(mGrain);
    const PCStackSnapShotPtr snapshot = snapshotOf({"group_effects", "group_develop"});
    ASSERT_EQ(snapshot->groups().size(), 2u);
    EXPECT_EQ(snapshot->targetBundle(), mGrain);
    EXPECT_EQ(snapshot->groupWithID("group_effects")->items().size(), 3u - 1); // grain and colour adjustment
    EXPECT_EQ(snapshot->loadedPixelsRect100(), (_KXRectF {0, 0, 48, 32}));

    // Edits after the snapshot: one effect goes, the other is switched off.
    KXCoreStackGroup* effects = mCtrlr->effectsGroup();
    // Removing the bundle drops the group's reference. Holding one here keeps the object alive
    // whatever the snapshot does, so the later comparisons by address really speak of the same
    // object.
    const KXSharedPtrCpp<KXCoreStackBundle> grain = KXRetain(mGrain);
    ASSERT_OK(effects->removeNode(mGrain));
    mColor->setEnabled(false);
    ASSERT_EQ(effects->childCount(), 1);

    ASSERT_OK(mCtrlr->applySnapShot(snapshot.get()));
    ASSERT_EQ(effects->childCount(), 2);
    EXPECT_TRUE(effects->containsNode(grain.get())); // The same object comes back.
    EXPECT_TRUE(effects->containsNode(mColor));
    EXPECT_TRUE(mColor->enabled());
    // The saved target is the very bundle that was removed, so applying has to bring back both the
    // bundle and its role as target.
    EXPECT_EQ(mCtrlr->targetBundle(), grain.get());
    // A snapshot can be applied again.
    ASSERT_OK(mCtrlr->applySnapShot(snapshot.get()));
    // Applying replaces the group's contents instead of adding to them, so the count stays at 2
    // and doesn't grow to 4.
    EXPECT_EQ(effects->childCount(), 2);
    EXPECT_EQ(mCtrlr->applySnapShot(nullptr), kKXErrBadParam);
}

TEST_F(PCStackSnapShotTest, ChoosesItsGroupsAndKeepsTheDevelopOrder)
{
    // A part leaves out the groups that the stack hasn't; a list makes them.
    PCStackSnapShot* raw = nullptr;
    // The fixture's stack has none of the groups of this part. That counts as success with an
    // empty snapshot, not as an error.
    ASSERT_OK(mCtrlr->createSnapShotForPart(kPCStackPartRetouching, raw));
    const PCStackSnapShotPtr part = KXAdopt(raw);
    EXPECT_TRUE(part->groups().empty());
    EXPECT_FALSE(mCtrlr->groupWithClassID("group_healing_brush"));
    mCtrlr->setTargetBundle(mGrain);
    const PCStackSnapShotPtr listed = snapshotOf({"group_healing_brush"});
    EXPECT_TRUE(mCtrlr->groupWithClassID("group_healing_brush"));
    EXPECT_FALSE(listed->targetBundle()); // The target isn't in a saved group.

    // The automatic develop bundle is put back after the other develop bundles.
    const PCStackSnapShotPtr develop = snapshotOf({"group_develop"});
    ASSERT_OK(mCtrlr->applySnapShot(develop.get()));
    const std::vector<PCStackSnapShotItem>& items = develop->groupWithID("group_develop")->items();
    ASSERT_FALSE(items.empty());
    // The order checked here is that of the snapshot's saved items, not that of the group's
    // children.
    EXPECT_EQ(items.back().classID(), "bundle_auto_develop");

    // A permanent bundle that the group no longer has can't be put back.
    KXCoreStackBundle* colorTone = mCtrlr->colorBundle();
    ASSERT_TRUE(colorTone);
    if (colorTone->permanent()) {
        const KXSharedPtrCpp<KXCoreStackBundle> held = KXRetain(colorTone);
        ASSERT_OK(mCtrlr->developGroup()->removeNode(colorTone));
        // The saved item is still in the snapshot, yet a permanent bundle has to be present in the
        // group to be restored. The film grain bundle in the test above differs: it was removed
        // too, and applying put it back.
        EXPECT_EQ(mCtrlr->applySnapShot(develop.get()), kKXErrNotFound);
    }
}

TEST_F(PCStackSnapShotTest, InsertsTheSavedBundlesOfOneGroup)
{
    const PCStackSnapShotPtr snapshot = snapshotOf({"group_effects"});
    ASSERT_OK(mCtrlr->insertEffectsGroupFromSnapShot(snapshot.get(), 0));
    // Inserting adds to what is there: the group's two bundles and the two from the snapshot make
    // 4, whereas applying the same snapshot would leave 2.
    EXPECT_EQ(mCtrlr->effectsGroup()->childCount(), 4);
    EXPECT_OK(mCtrlr->insertAdjustmentGroupFromSnapShot(snapshot.get(), 0)); // Not saved: nothing.
    // A missing snapshot is reported as kKXErrNoObject here, while applySnapShot() answers the
    // same null with kKXErrBadParam.
    EXPECT_EQ(mCtrlr->insertGroupFromSnapShot(nullptr, "group_effects", 0), kKXErrNoObject);
    // A group the stack doesn't have.
    EXPECT_EQ(mCtrlr->insertGroupFromSnapShot(snapshot.get(), "group_layer_text", 0), kKXErrNotFound);
}

// A snapshot keeps the stack's quick mask; putting it back over the same pixels keeps the mask the stack holds.
TEST_F(PCStackSnapShotTest, KeepsTheQuickMask)
{
    const auto mask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(mask->initializeFromRect({0, 0, 48, 32}));
    mCtrlr->setAIQuickMask(mask.get());
    const PCStackSnapShotPtr snapshot = snapshotOf({"group_effects"});
    EXPECT_EQ(snapshot->aiQuickMask(), mask.get());
    // The pixels haven't changed since the snapshot was taken. The check after it asks only that
    // the stack still has a mask, not which object it is.
    ASSERT_OK(mCtrlr->applySnapShot(snapshot.get()));
    EXPECT_TRUE(mCtrlr->hasAIQuickMask());
}

// The retouch, heal, liquify, text and segmentation makers hand out their node with a reference of the caller's own:
// each call adds one, on the node that the stack keeps, and a bundle outlives its removal from the stack.
TEST_F(PCStackCtrlrTest, TheRetouchMakersHandOutNodesThatTheCallerOwns)
{
    using GroupMaker = int (PCStackCtrlr::*)(KXCoreStackGroup*&);
    // These makers differ in ownership from makeGroup() and makeFilmGrainBundle(), whose results
    // the other tests use without adopting them. What comes out here has to be adopted or released
    // by the caller, or the node is never freed.
    for (const GroupMaker maker :
         {&PCStackCtrlr::makeRetouchGroup, &PCStackCtrlr::makeHealingBrushGroup, &PCStackCtrlr::makeLiquifyGroup,
          &PCStackCtrlr::makeLayerTextGroup, &PCStackCtrlr::makeSegmentAnythingGroup}) {
        KXCoreStackGroup* first = nullptr;
        ASSERT_OK((mCtrlr.get()->*maker)(first));
        const KXSharedPtrCpp<KXCoreStackGroup> heldFirst = KXAdopt(first);
        ASSERT_TRUE(first);
        // Read after adopting, which adds no reference. If the count is 2 here, one for the stack
        // and one for heldFirst, the second call has to make it 3: the same node, with one more
        // reference for its new caller. heldFirst must stay alive until that comparison.
        const int once = first->RefCount();
        KXCoreStackGroup* second = nullptr;
        ASSERT_OK((mCtrlr.get()->*maker)(second));
        const KXSharedPtrCpp<KXCoreStackGroup> heldSecond = KXAdopt(second);
        EXPECT_EQ(second, first) << first->classID().toStdString();
        EXPECT_EQ(second->RefCount(), once + 1) << first->classID().toStdString();
    }

    using BundleMaker = int (PCStackCtrlr::*)(KXCoreStackBundle*&);
    for (const BundleMaker maker : {&PCStackCtrlr::makeRetouchEraseBundle, &PCStackCtrlr::makeRetouchFillBundle}) {
        KXCoreStackBundle* made = nullptr;
        ASSERT_OK((mCtrlr.get()->*maker)(made));
        const KXSharedPtrCpp<KXCoreStackBundle> held = KXAdopt(made);
        ASSERT_TRUE(made && mCtrlr->retouchGroup());
        const QString classID = made->classID();
        ASSERT_OK(mCtrlr->retouchGroup()->removeNode(made));
        // Removal takes the group's reference away and leaves the one in held, hence exactly 1.
        // Had the maker only lent the bundle, removing it could have destroyed it, and reading the
        // class ID on the next line would touch a dead object.
        EXPECT_EQ(made->RefCount(), 1) << classID.toStdString();
        EXPECT_EQ(made->classID(), classID);
    }
}

// A heal pair becomes the healing group's pixels, in mips named after the group; none drops them.
TEST_F(PCStackCtrlrTest, AHealPixelPairBecomesTheHealingGroupsPixels)
{
    KXCoreStackGroup* made = nullptr;
    // The group is made before the pair is set, because the pair's pixels are kept on the healing
    // group and the checks below read them from there.
    ASSERT_OK(mCtrlr->makeHealingBrushGroup(made));
    const KXSharedPtrCpp<KXCoreStackGroup> held = KXAdopt(made);
    // Only the first image of the pair is given. A pair with a null second image is accepted, and
    // its bounds are then those of the first, 32 by 24.
    const auto pair = KXMakeShared<KXCorePixelPair>(KXImageMake({0, 0, 32, 24}, 8, 4).get(), nullptr);
    mCtrlr->setHealPixelPair(pair.get());
    ASSERT_TRUE(made->stackMips() && made->cachePixelPair());
    EXPECT_EQ(made->cachePixelPair()->bounds(), (_KXRect {0, 0, 32, 24}));
    EXPECT_EQ(made->cachedItem(), nullptr) << "nothing is stored with the photo";

    // Null is a valid argument that clears: the group loses its mips altogether instead of keeping
    // empty ones.
    mCtrlr->setHealPixelPair(nullptr);
    EXPECT_EQ(made->stackMips(), nullptr);
}
