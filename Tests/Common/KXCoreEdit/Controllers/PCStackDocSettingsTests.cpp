/*
 * Checks how edit settings travel between documents: written to an archive, preset, snapshot or
 * copy, then loaded, merged, synchronised or inserted somewhere else. The tests build small
 * documents through the fixture, move settings with PCStackDocCtrlr, and compare the class IDs of
 * the effects that come out, in order. The usage on a KXNDPresetWrapper, or passed along with the
 * data, decides how the same kind of archive is read. Many calls return objects through raw out
 * pointers that the caller owns, so these are adopted before the variable is used again.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocSnapShot.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace {

/// Documents of layers without pixels, whose settings are what these tests move between documents.
class PCStackDocSettings : public testing::Test {
protected:
    // Registration runs once for the suite, before the first document is made, and not again per
    // test.
    static void SetUpTestSuite() { ASSERT_OK(registerPCModel()); }

    /// A document with one layer per list; each list names the effects bundles of its layer. The layers have a
    /// small picture each when asked, as a copy needs.
    static KXSharedPtrCpp<PCStackDocCtrlr> makeDoc(const std::vector<std::vector<QString>>& layers,
                                                   bool withPixels = false)
    {
        // The nesting of the lists matters: {{}} gives one layer without effects, while {} gives a
        // document without layers. Tests below rely on both.
        auto doc = KXMakeShared<PCStackDocCtrlr>();
        for (const std::vector<QString>& effects : layers) {
            const auto stack = KXMakeShared<PCStackCtrlr>();
            // The layer has a 600 by 400 rect even when no pixels are loaded, so settings can be
            // handled without an image.
            stack->setOrigRectAt100({0, 0, 600, 400});
            if (withPixels) {
                // 48 by 32 has the same 3:2 shape as the 600 by 400 rect set above.
                const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
                const auto params = KXMakeShared<KXCoreStackImageParams>();
                params->setBaseImage(picture.get());
                params->setEdit(true);
                // EXPECT is used here because an ASSERT returns without a value, which a function
                // returning a document can't do.
                EXPECT_OK(stack->loadImage(params.get()));
                EXPECT_OK(stack->configure());
            }
            EXPECT_OK(doc->addLayer(QString(), stack.get()));
            for (const QString& bundleID : effects) {
                KXCoreStackBundle* bundle = nullptr;
                // Index -1 appends, so the effects end up in the order of the list. The
                // comparisons of whole lists further down depend on that.
                EXPECT_OK(stack->insertFilter("group_effects", bundleID, -1, bundle));
                // insertFilter hands the caller a reference of its own. Adopting it drops that
                // reference at the end of the scope, and the bundle lives on in the group.
                const KXSharedPtrCpp<KXCoreStackBundle> owned = KXAdopt(bundle);
            }
        }
        return doc;
    }

    /// The class IDs of the effects of the document's layer.
    static QStringList effectsOf(PCStackDocCtrlr* doc, int layer)
    {
        // A layer without a stack, or a stack without an effects group, gives an empty list. An
        // empty result therefore doesn't prove that the group exists; a test that cares has to
        // check effectsGroup() itself.
        QStringList ids;
        PCStackCtrlr* stack = doc->localImageStackCtrlr(layer);
        KXCoreStackGroup* effects = stack ? stack->effectsGroup() : nullptr;
        for (int i = 0; effects && i < effects->childCount(); ++i)
            ids << effects->bundleAtIndex(i)->classID();
        return ids;
    }

    // The archive comes back as an owned raw pointer, which the returned holder releases. In a
    // call such as archiveOf(x).get() the holder is a temporary, so the pointer is valid only
    // until the end of that statement.
    static CFDataPtr archiveOf(PCStackDocCtrlr* doc)
    {
        const __CFData* raw = nullptr;
        EXPECT_OK(doc->createArchive(nullptr, raw));
        return CFDataPtr::adopt(raw);
    }

    // Wraps archive data together with the usage that says how to read it, so the same bytes can
    // stand for photo settings or for a preset.
    static KXSharedPtrCpp<KXNDPresetWrapper> presetOf(CFDataRef data, KXNDUsage usage)
    {
        auto preset = KXMakeShared<KXNDPresetWrapper>();
        preset->setUsage(usage);
        preset->setData(data, false);
        return preset;
    }
};

} // namespace

// A recommended preset made from a photo's settings keeps their look only: the effects come back when it is read as a
// preset, the document's crop doesn't.
TEST_F(PCStackDocSettings, ARecommendedPresetKeepsOnlyTheLookOfThePhotoSettings)
{
    const auto doc = makeDoc({{"bundle_film_grain"}});
    KXCoreStackBundleCrop* crop = nullptr;
    // The crop is there so that its absence at the end means something. Unlike the bundle from
    // insertFilter, this pointer isn't adopted: the document keeps the ownership.
    ASSERT_OK(doc->makeCropBundle(crop));
    const auto settings = presetOf(archiveOf(doc.get()).get(), kKXNDUsagePhotoSettings);
    KXSharedPtrCpp<KXNDPresetWrapper> preset;
    // The result arrives in a second wrapper, leaving the input wrapper with its own usage.
    ASSERT_OK(KXCoreMLRecommendedPresetDatabase::createPresetFromPhotoSettings(settings.get(), preset.outRef()));
    ASSERT_TRUE(preset && preset->data());
    EXPECT_NE(preset.get(), settings.get());
    EXPECT_EQ(preset->usage(), kKXNDUsagePreset);
    EXPECT_EQ(settings->usage(), kKXNDUsagePhotoSettings) << "the photo's settings stay as they are";

    // Reading the preset into a fresh document shows what it really carries, as nothing here can
    // come from the source document.
    const auto photo = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(photo->loadArchiveWithUsage(preset->data(), kKXNDUsagePreset));
    ASSERT_EQ(photo->numLayers(), 1);
    EXPECT_EQ(effectsOf(photo.get(), 0), QStringList {"bundle_film_grain"});
    EXPECT_FALSE(photo->cropBundle());
}

// Runs the same export twice, with only the crop flag changed, and follows the crop from the
// archive's dictionary to the document that loads it.
TEST_F(PCStackDocSettings, APresetCarriesTheDocumentCropOnlyWhenItIsSelected)
{
    const auto doc = makeDoc({{"bundle_film_grain"}});
    KXCoreStackBundleCrop* crop = nullptr;
    ASSERT_OK(doc->makeCropBundle(crop));
    ASSERT_TRUE(crop);

    for (const bool withCrop : {false, true}) {
        PCStackSettings settings;
        settings.setEffects(true);
        settings.setCrop(withCrop);
        const __CFData* raw = nullptr;
        ASSERT_OK(doc->createPresetArchive(0, settings, raw));
        const CFDataPtr preset = CFDataPtr::adopt(raw);
        // The settings are more than input: after the call they carry the preset context.
        EXPECT_EQ(settings.context(), kKXCoreStackArchiveContextPreset);
        const CFDictionaryPtr info = CFDictionaryPtr::adopt(KXUtilsCreateDictionaryFromXMLData(preset.get()));
        ASSERT_TRUE(info);
        // The parsed dictionary alone tells whether document-level settings are present, before a
        // document has loaded the preset.
        EXPECT_EQ(PCStackDocCtrlr::hasPresetDocStack(info.get()), withCrop);

        // A preset read into a document becomes its one layer, named after the photo.
        const auto photo = KXMakeShared<PCStackDocCtrlr>();
        // The path has to be set before loading, as the layer takes its name from the last part:
        // "/photos/beach.jpg" gives "beach.jpg". The test creates no such file.
        photo->setDocPath(KXQtPath("/photos/beach.jpg"));
        ASSERT_OK(photo->loadArchiveWithUsage(preset.get(), kKXNDUsagePreset));
        ASSERT_EQ(photo->numLayers(), 1);
        EXPECT_EQ(photo->layerAtIndex(0)->name(), "beach.jpg");
        EXPECT_EQ(effectsOf(photo.get(), 0), QStringList {"bundle_film_grain"});
        EXPECT_EQ(photo->cropBundle() != nullptr, withCrop);
    }
    const __CFData* raw = nullptr;
    PCStackSettings settings;
    // The document has one layer, so index 3 is out of range and is refused with an error code.
    // Null data is refused in the same way.
    EXPECT_EQ(doc->createPresetArchive(3, settings, raw), kKXErrBadParam);
    EXPECT_EQ(doc->loadArchiveWithUsage(nullptr, kKXNDUsagePreset), kKXErrBadParam);

    // The complete preset selects what the document holds.
    ASSERT_OK(doc->createCompletePresetArchive(raw));
    const CFDataPtr complete = CFDataPtr::adopt(raw);
    // The source holds an effect and a crop but no develop group, so the summary should report
    // effects and no develop settings.
    PCStackSettings summary;
    ASSERT_OK(PCStackDocCtrlr::availableSettingsArchive(complete.get(), {}, summary));
    EXPECT_TRUE(summary.effects());
    EXPECT_FALSE(summary.develop());
}

// Here the data describes a single filter bundle instead of a document. Read with the style usage,
// it adds a layer above the existing one.
TEST_F(PCStackDocSettings, AStyleBecomesANewLayerHoldingTheFilter)
{
    const auto doc = makeDoc({{"bundle_vignette"}});
    CFMutableDictionaryPtr info;
    // createInfo describes just this one bundle; turned into XML below, it serves as the style's
    // data.
    ASSERT_OK(doc->localImageStackCtrlr(0)->effectsGroup()->bundleAtIndex(0)->createInfo(nullptr, info));
    const CFDataPtr filter = CFDataPtr::adopt(KXUtilsCreateXMLData(info.get()));
    const auto photo = makeDoc({{"bundle_film_grain"}});
    ASSERT_OK(photo->loadArchiveWithUsage(filter.get(), kKXNDUsageStyle));
    // The count goes from one to two, and the filter sits in the new layer at index 1.
    ASSERT_EQ(photo->numLayers(), 2);
    EXPECT_EQ(effectsOf(photo.get(), 1), QStringList {"bundle_vignette"});
}

// A merge works group by group: effects in the archive replace the layer's effects as a whole,
// without mixing the two lists. The two snapshots hold the state on either side of the merge.
TEST_F(PCStackDocSettings, AMergeReplacesTheGroupsOfTheArchiveAndItsSnapshotsUndoAndRedoIt)
{
    const auto doc = makeDoc({{"bundle_film_grain"}});
    KXCoreStackGroup* adjustment = nullptr;
    // The source has no adjustment group, so this one shows what happens to a group that the
    // archive doesn't mention.
    ASSERT_OK(doc->localImageStackCtrlr(0)->makeGroup("group_adjustment", adjustment));
    const auto source = makeDoc({{"bundle_vignette", "bundle_split_tone"}});

    PCStackDocSnapShot* rawBefore = nullptr;
    PCStackDocSnapShot* rawAfter = nullptr;
    // Both snapshots are returned as owned pointers, and are adopted right after the call.
    ASSERT_OK(doc->mergeArchive(0, archiveOf(source.get()).get(), &rawBefore, &rawAfter, nullptr));
    const KXSharedPtrCpp<PCStackDocSnapShot> before = KXAdopt(rawBefore);
    const KXSharedPtrCpp<PCStackDocSnapShot> after = KXAdopt(rawAfter);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(effectsOf(doc.get(), 0), (QStringList {"bundle_vignette", "bundle_split_tone"}));
    EXPECT_TRUE(doc->localImageStackCtrlr(0)->adjustmentGroup()); // Groups the archive lacks keep their edits.

    // Applying the first snapshot brings back the film grain, and applying the second brings back
    // the two merged effects. They work as an undo and redo pair for layer 0.
    ASSERT_OK(doc->applySnapShot(0, before.get()));
    EXPECT_EQ(effectsOf(doc.get(), 0), QStringList {"bundle_film_grain"});
    ASSERT_OK(doc->applySnapShot(0, after.get()));
    EXPECT_EQ(effectsOf(doc.get(), 0), (QStringList {"bundle_vignette", "bundle_split_tone"}));

    // The settings form reports what the archive holds.
    PCStackSettings settings;
    ASSERT_OK(doc->mergeArchive(0, archiveOf(makeDoc({{"bundle_film_grain"}}).get()).get(), settings));
    EXPECT_TRUE(settings.effects());
    EXPECT_EQ(effectsOf(doc.get(), 0), QStringList {"bundle_film_grain"});
    // Index 4 doesn't exist. The source holds other effects than the document, so the unchanged
    // list below proves that the failed call merged nothing.
    EXPECT_EQ(doc->mergeArchive(4, archiveOf(source.get()).get(), settings), kKXErrBadParam);
    EXPECT_EQ(effectsOf(doc.get(), 0), QStringList {"bundle_film_grain"});
}

// Covers two stricter merges: one limited by flags, and one that also clears effects which the
// archive lacks. Both report kKXErrNotFound when the archive has nothing for the layer, and then
// leave it alone.
TEST_F(PCStackDocSettings, FilteredAndSynchronisingMerges)
{
    const auto doc = makeDoc({{"bundle_film_grain"}});
    const CFDataPtr empty = archiveOf(makeDoc({{}}).get());
    EXPECT_EQ(doc->mergeArchiveFiltered(0, 0x4, empty.get()), kKXErrNotFound);
    EXPECT_EQ(doc->syncArchive(0, empty.get()), kKXErrNotFound);
    EXPECT_EQ(effectsOf(doc.get(), 0), QStringList {"bundle_film_grain"});
    // Groups of the document alone, without a layer whose stack could take the synchronised groups.
    const auto layerless = makeDoc({});
    // These groups sit in the document's own stack, so the archive isn't empty, yet it has no
    // layer to synchronise from.
    ASSERT_OK(layerless->localStackCtrlr()->makeGroups());
    EXPECT_EQ(doc->syncArchive(0, archiveOf(layerless.get()).get()), kKXErrNotFound);
    EXPECT_EQ(effectsOf(doc.get(), 0), QStringList {"bundle_film_grain"});

    // Flags without effects merge none of the archive's effects.
    const CFDataPtr vignette = archiveOf(makeDoc({{"bundle_vignette"}}).get());
    // This succeeds although no effect is taken over, unlike the empty archive above. The same
    // archive merged with 0x4 does replace the effects.
    ASSERT_OK(doc->mergeArchiveFiltered(0, 0x2, vignette.get()));
    EXPECT_EQ(effectsOf(doc.get(), 0), QStringList {"bundle_film_grain"});
    ASSERT_OK(doc->mergeArchiveFiltered(0, 0x4, vignette.get()));
    EXPECT_EQ(effectsOf(doc.get(), 0), QStringList {"bundle_vignette"});

    // A synchronising merge of settings without effects leaves the layer an empty effects group.
    const auto developed = makeDoc({{}});
    KXCoreStackGroup* develop = nullptr;
    // The develop group gives the archive something to synchronise. With an empty layer the call
    // would end in kKXErrNotFound, as shown above, and the vignette would stay.
    ASSERT_OK(developed->localImageStackCtrlr(0)->makeDevelopGroup(develop));
    ASSERT_OK(doc->syncArchive(0, archiveOf(developed.get()).get()));
    // The group is checked on its own because effectsOf also returns an empty list when there is
    // no group.
    ASSERT_TRUE(doc->localImageStackCtrlr(0)->effectsGroup());
    EXPECT_EQ(effectsOf(doc.get(), 0), QStringList());
    EXPECT_TRUE(doc->localImageStackCtrlr(0)->developGroup());
}

// The layer has an effects and an adjustment group, but replacing a filter concerns the effects
// alone, so its snapshots should hold one group and not two.
TEST_F(PCStackDocSettings, ReplacingAFilterSnapshotsOnlyTheEffects)
{
    const auto doc = makeDoc({{"bundle_film_grain"}});
    KXCoreStackGroup* adjustment = nullptr;
    ASSERT_OK(doc->localImageStackCtrlr(0)->makeGroup("group_adjustment", adjustment));
    CFMutableDictionaryPtr info;
    // The temporary document lives until the end of this statement. The info dictionary is held
    // separately and can be used afterwards.
    ASSERT_OK(makeDoc({{"bundle_vignette"}})
                  ->localImageStackCtrlr(0)
                  ->effectsGroup()
                  ->bundleAtIndex(0)
                  ->createInfo(nullptr, info));
    const CFDataPtr filter = CFDataPtr::adopt(KXUtilsCreateXMLData(info.get()));

    PCStackDocSnapShot* rawBefore = nullptr;
    PCStackDocSnapShot* rawAfter = nullptr;
    ASSERT_OK(doc->replaceFilterArchive(0, filter.get(), &rawBefore, &rawAfter, nullptr));
    const KXSharedPtrCpp<PCStackDocSnapShot> before = KXAdopt(rawBefore);
    const KXSharedPtrCpp<PCStackDocSnapShot> after = KXAdopt(rawAfter);
    for (PCStackDocSnapShot* snapshot : {before.get(), after.get()}) {
        // Stops the test before a null snapshot or layer snapshot is used on the next line.
        ASSERT_TRUE(snapshot && snapshot->layerSnapshotAtIndex(0));
        const auto& groups = snapshot->layerSnapshotAtIndex(0)->imageStackSnapShot()->groups();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups.front()->classID(), "group_effects");
    }
    ASSERT_OK(doc->applySnapShot(0, before.get()));
    EXPECT_EQ(effectsOf(doc.get(), 0), QStringList {"bundle_film_grain"});
    ASSERT_OK(doc->applySnapShot(0, after.get()));
    // Only the presence of the vignette is required; the test leaves open what else the list
    // contains.
    EXPECT_TRUE(effectsOf(doc.get(), 0).contains("bundle_vignette"));
}

// prepareEffectsPresetInsert answers whether a preset can be inserted among the effects, and on
// success also picks the target bundle. The insertion itself is a separate call.
TEST_F(PCStackDocSettings, AnEffectsPresetIsInsertedOnlyWhenItHoldsNothingElse)
{
    const auto doc = makeDoc({{"bundle_film_grain", "bundle_split_tone"}});
    PCStackCtrlr* stack = doc->localImageStackCtrlr(0);
    // Clearing the target first makes sure that a target seen later was set by the prepare call.
    stack->setTargetBundle(nullptr);

    PCStackSettings effectsOnly;
    effectsOnly.setEffects(true);
    const __CFData* raw = nullptr;
    ASSERT_OK(makeDoc({{"bundle_vignette"}})->createPresetArchive(0, effectsOnly, raw));
    const auto effects = presetOf(CFDataPtr::adopt(raw).get(), kKXNDUsagePreset);

    const auto developedDoc = makeDoc({{"bundle_vignette"}});
    KXCoreStackBundle* adjustment = nullptr;
    // An adjustment next to the vignette makes this preset hold more than effects, which should
    // rule it out for insertion.
    ASSERT_OK(developedDoc->localImageStackCtrlr(0)->insertFilter("group_adjustment", "bundle_adjustment_new", -1,
                                                                  adjustment));
    const KXSharedPtrCpp<KXCoreStackBundle> ownAdjustment = KXAdopt(adjustment);
    PCStackSettings all;
    // With the effects flag alone the adjustment would be left out of the preset, and both presets
    // would look alike.
    all.setAll();
    ASSERT_OK(developedDoc->createPresetArchive(0, all, raw));
    const auto developed = presetOf(CFDataPtr::adopt(raw).get(), kKXNDUsagePreset);

    EXPECT_FALSE(doc->prepareEffectsPresetInsert(0, developed.get()));
    // A refusal must not touch the target. The next two refusals cover a layer index past the only
    // layer and a null preset.
    EXPECT_FALSE(stack->targetBundle());
    EXPECT_FALSE(doc->prepareEffectsPresetInsert(1, effects.get()));
    EXPECT_FALSE(doc->prepareEffectsPresetInsert(0, nullptr));
    EXPECT_TRUE(doc->prepareEffectsPresetInsert(0, effects.get()));
    // Success targets the first effect, at index 0.
    EXPECT_EQ(stack->targetBundle(), stack->effectsGroup()->bundleAtIndex(0));

    PCStackDocSnapShot* rawSnapshot = nullptr;
    // Inserting at index 1 puts the vignette between the two effects: film grain stays at 0 and
    // split tone moves from 1 to 2.
    ASSERT_OK(doc->insertEffectsGroupFromArchive(0, effects.get(), 1, &rawSnapshot));
    const KXSharedPtrCpp<PCStackDocSnapShot> snapshot = KXAdopt(rawSnapshot);
    EXPECT_TRUE(snapshot);
    EXPECT_EQ(effectsOf(doc.get(), 0), (QStringList {"bundle_film_grain", "bundle_vignette", "bundle_split_tone"}));
}

// loadWrappers takes the preset as its first argument and the photo settings as its second, but
// applies them the other way round.
TEST_F(PCStackDocSettings, PhotoSettingsComeFirstAndAPresetGoesOnTop)
{
    const auto photoSettings
        = presetOf(archiveOf(makeDoc({{"bundle_film_grain"}}).get()).get(), kKXNDUsagePhotoSettings);
    PCStackSettings effects;
    effects.setEffects(true);
    const __CFData* raw = nullptr;
    ASSERT_OK(makeDoc({{"bundle_vignette"}})->createPresetArchive(0, effects, raw));
    const auto preset = presetOf(CFDataPtr::adopt(raw).get(), kKXNDUsagePreset);

    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(doc->loadWrappers(preset.get(), photoSettings.get()));
    ASSERT_EQ(doc->numLayers(), 1);
    EXPECT_EQ(doc->targetLayer(), doc->layerAtIndex(0));
    // Both sources have effects for the same layer. The preset is applied last, so its vignette
    // replaces the film grain instead of joining it.
    EXPECT_EQ(effectsOf(doc.get(), 0), QStringList {"bundle_vignette"});

    const auto presetOnly = KXMakeShared<PCStackDocCtrlr>();
    // Photo settings are optional, but with neither wrapper there is nothing to load and the call
    // fails.
    ASSERT_OK(presetOnly->loadWrappers(preset.get(), nullptr));
    EXPECT_EQ(effectsOf(presetOnly.get(), 0), QStringList {"bundle_vignette"});
    EXPECT_EQ(presetOnly->loadWrappers(nullptr, nullptr), kKXErrBadParam);
}

// Compares three ways of copying: the whole document, a single layer, and a copy that also carries
// over the target bundle. The unique archive at the end is the same idea in serialised form.
TEST_F(PCStackDocSettings, CopiesKeepTheLayersTheTargetsAndTheDocumentsFlags)
{
    // The layers get pixels because copying needs them. The third has no effects, which covers an
    // empty layer in the copy.
    const auto doc = makeDoc({{"bundle_vignette"}, {"bundle_film_grain", "bundle_split_tone"}, {}}, true);
    doc->setDocName("Three layers");
    doc->setSmartPhoto(true);
    doc->setOriginalImageSize({600, 400});
    doc->setDocResolutionX(240);
    doc->setTargetLayer(doc->layerAtIndex(1));
    PCStackCtrlr* stack = doc->localImageStackCtrlr(1);
    // The target is the second effect of the second layer, so a copy that fell back to index 0 for
    // either would be noticed.
    doc->layerAtIndex(1)->setTargetBundle(stack->effectsGroup()->bundleAtIndex(1));

    PCStackDocCtrlr* raw = nullptr;
    ASSERT_OK(doc->createCopyPC(KXCoreStackCopyParams(), raw));
    const KXSharedPtrCpp<PCStackDocCtrlr> copy = KXAdopt(raw);
    ASSERT_EQ(copy->numLayers(), 3);
    EXPECT_EQ(copy->targetLayerIndex(), 1);
    // The copy must have a layer object of its own; sharing it would let edits in one document
    // reach the other.
    EXPECT_NE(copy->layerAtIndex(1), doc->layerAtIndex(1));
    EXPECT_EQ(copy->docName(), "Three layers");
    EXPECT_EQ(copy->docResolutionX(), 240);
    EXPECT_TRUE(copy->smartPhoto());
    EXPECT_EQ(copy->originalImageSize().width, 600);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(effectsOf(copy.get(), i), effectsOf(doc.get(), i));

    ASSERT_OK(doc->createCopySingleLayer(1, KXCoreStackCopyParams(), raw));
    const KXSharedPtrCpp<PCStackDocCtrlr> single = KXAdopt(raw);
    ASSERT_EQ(single->numLayers(), 1);
    EXPECT_EQ(effectsOf(single.get(), 0), (QStringList {"bundle_film_grain", "bundle_split_tone"}));
    // Valid layers are 0 to 2, so 3 is the first index out of range.
    EXPECT_EQ(doc->createCopySingleLayer(3, KXCoreStackCopyParams(), raw), kKXErrBadParam);

    ASSERT_OK(doc->createCopyWithTargetInfo(raw));
    const KXSharedPtrCpp<PCStackDocCtrlr> targeted = KXAdopt(raw);
    ASSERT_EQ(targeted->targetLayerIndex(), 1);
    PCStackCtrlr* copiedStack = targeted->localImageStackCtrlr(1);
    ASSERT_TRUE(copiedStack->targetBundle());
    // The target must be the copy's own bundle at the same position, and not a pointer back into
    // the source document.
    EXPECT_EQ(copiedStack->targetBundle(), copiedStack->effectsGroup()->bundleAtIndex(1));
    EXPECT_EQ(copiedStack->targetBundle()->classID(), "bundle_split_tone");

    // A unique archive holds the same settings under new identities.
    const CFDataPtr archive = archiveOf(doc.get());
    const __CFData* unique = nullptr;
    ASSERT_OK(PCStackDocCtrlr::createUniqueArchive(archive.get(), unique));
    const CFDataPtr held = CFDataPtr::adopt(unique);
    const auto reread = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(reread->loadArchive(held.get()));
    // Reading the unique archive back shows that the layer count and the effects survive the
    // change of identities.
    ASSERT_EQ(reread->numLayers(), 3);
    EXPECT_EQ(effectsOf(reread.get(), 1), effectsOf(doc.get(), 1));
}

TEST_F(PCStackDocSettings, TheOriginalSizeIsReadOnceFromTheFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("photo.jpg");
    CFDataRef raw = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(makeTestPicture({0, 0, 72, 40}).get(), kKXImageFormatJPEG, &raw));
    const CFDataPtr jpeg = CFDataPtr::adopt(raw);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg->toQByteArray());
    // Closing writes out buffered bytes, so the whole JPEG is on disk before the document reads
    // it.
    file.close();

    const auto doc = makeDoc({{}});
    // Starting from 1 makes it visible that the failing call, made before a path is set, resets
    // the width to 0.
    _KXSize size {1, 1};
    EXPECT_FALSE(doc->getOriginalInfoFromPath(size));
    EXPECT_EQ(size.width, 0);
    doc->setDocPath(KXQtPath(path));
    ASSERT_TRUE(doc->getOriginalInfoFromPath(size));
    // 72 by 40 is the size of the saved picture and differs from the layer's 600 by 400 rect, so
    // it can only come from the file.
    EXPECT_EQ(size.width, 72);
    EXPECT_EQ(size.height, 40);
    // With the file gone, the second answer has to come from what the document remembered the
    // first time.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(doc->getOriginalInfoFromPath(size));
    EXPECT_EQ(size.width, 72);
}

TEST_F(PCStackDocSettings, TheSummaryOfAnArchiveIsReadWithoutLoadingIt)
{
    PCStackSettings settings;
    // A null archive gives kKXErrNoObject here, while loadArchiveWithUsage reports null data as
    // kKXErrBadParam.
    EXPECT_EQ(PCStackDocCtrlr::availableSettingsArchive(nullptr, {}, settings), kKXErrNoObject);
    const auto doc = makeDoc({{"bundle_vignette"}});
    const CFDataPtr archive = archiveOf(doc.get());
    for (const bool detailed : {false, true}) {
        PCStackSettings summary;
        ASSERT_OK(PCStackDocCtrlr::availableSettingsArchive(archive.get(), {}, detailed, summary));
        EXPECT_TRUE(summary.effects());
        EXPECT_FALSE(summary.develop());
    }
    // The first 40 bytes don't make a complete archive. The test asks for an error but doesn't fix
    // which one.
    const CFDataPtr damaged = CFData::make(archive->toQByteArray().left(40));
    EXPECT_NE(PCStackDocCtrlr::availableSettingsArchive(damaged.get(), {}, settings), kKXNoError);

    // Photo settings answer from their summary; a preset is loaded on the canvas.
    const auto photo = presetOf(archive.get(), kKXNDUsagePhotoSettings);
    // These settings hold a vignette and no crop, so the rect comes back unchanged. An empty rect
    // or a null wrapper gives an empty rect.
    EXPECT_EQ(PCStackDocCtrlr::getFilteredImageRectAt100InSettings({0, 0, 600, 400}, photo.get()),
              (_KXRectF {0, 0, 600, 400}));
    EXPECT_TRUE(KXRectFEmpty(PCStackDocCtrlr::getFilteredImageRectAt100InSettings({}, photo.get())));
    EXPECT_TRUE(KXRectFEmpty(PCStackDocCtrlr::getFilteredImageRectAt100InSettings({0, 0, 600, 400}, nullptr)));
}

// This merge overload takes the source document itself instead of an archive, so it can change the
// source: the portrait group is marked there as well as in the result.
TEST_F(PCStackDocSettings, APortraitPresetMergedIntoAnUnloadedPhotoWithoutFacesIsMarkedAPreset)
{
    const auto source = makeDoc({{}});
    KXCoreStackBundle* face = nullptr;
    ASSERT_OK(source->localImageStackCtrlr(0)->insertFilter("group_portrait", "bundle_portrait", -1, face));
    const KXSharedPtrCpp<KXCoreStackBundle> ownFace = KXAdopt(face);
    auto* portrait = dynamic_cast<KXCoreStackGroupPortrait*>(source->localImageStackCtrlr(0)->portraitGroup());
    ASSERT_TRUE(portrait);
    EXPECT_FALSE(portrait->isPreset());

    // Made without pixels, which is what leaves this photo unloaded.
    const auto doc = makeDoc({{"bundle_vignette"}});
    ASSERT_OK(doc->mergeArchive(0, source.get(), nullptr, nullptr));
    EXPECT_TRUE(portrait->isPreset());
    auto* merged = dynamic_cast<KXCoreStackGroupPortrait*>(doc->localImageStackCtrlr(0)->portraitGroup());
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->isPreset());
}

// The counterpart of the previous test: with the conduit flag set, the source's faces are added to
// the portrait group and nothing is marked as a preset.
TEST_F(PCStackDocSettings, ThroughTheConduitAPortraitPresetAddsItsFacesAndLeavesTheSkyAlone)
{
    const auto source = makeDoc({{}});
    KXCoreStackBundle* face = nullptr;
    ASSERT_OK(source->localImageStackCtrlr(0)->insertFilter("group_portrait", "bundle_portrait", -1, face));
    auto* from = dynamic_cast<KXCoreStackGroupPortrait*>(source->localImageStackCtrlr(0)->portraitGroup());
    ASSERT_TRUE(from);
    // This reference keeps the bundle alive while it is out of the group, between removeNode and
    // its return as a face.
    const KXSharedPtrCpp<KXCoreStackBundle> inactive = KXAdopt(face);
    ASSERT_OK(from->removeNode(face));
    from->insertFaceAtIndex(-1, inactive.get());
    ASSERT_EQ(from->faceCount(), 1);

    const auto doc = makeDoc({{}});
    doc->setPhotoshopConduit(true);
    KXCoreStackGroup* group = nullptr;
    // The target group exists before the merge but has no faces yet, so the single face counted
    // afterwards came from the source.
    ASSERT_OK(doc->localImageStackCtrlr(0)->makeGroup("group_portrait", group));
    auto* to = dynamic_cast<KXCoreStackGroupPortrait*>(group);
    ASSERT_TRUE(to);
    ASSERT_OK(doc->mergeArchive(0, source.get(), nullptr, nullptr));
    EXPECT_FALSE(from->isPreset());
    auto* merged = dynamic_cast<KXCoreStackGroupPortrait*>(doc->localImageStackCtrlr(0)->portraitGroup());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->numFaces(), 1);
    // Neither document was given a sky group, and the merge must not create one.
    EXPECT_FALSE(doc->localImageStackCtrlr(0)->skyGroup());
}
