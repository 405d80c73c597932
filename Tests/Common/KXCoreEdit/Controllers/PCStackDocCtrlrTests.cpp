/*
 * Exercises a document controller that keeps a list of layers, each with an image stack, over a
 * stack of its own. The tests build documents from small generated pictures, then check canvas,
 * orientation, layer order and snapshots directly or after a round trip. In a round trip a
 * document or stack gives an info dictionary, which is packed with an optional snapshot manager
 * collection into an archive and loaded into a fresh controller. The bundle model has to be
 * registered before any stack is made, so the fixture does that for the whole suite. Objects
 * handed back through raw out-parameters are mostly adopted at once, so a failed assertion further
 * down doesn't leak them.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgrCollection.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// Documents with the stack model registered, as at start-up.
class PCStackDocCtrlrTest : public testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one, so the tests share the
    // registered model.
    static void SetUpTestSuite() { ASSERT_OK(registerPCModel()); }
};

/// The develop groups include the transform and the liquify, whose bundle kinds' filters the library may not have yet.
bool developGroupsCanBeMade()
{
    // Spelling out the first pair fixes the element type of the list, which lets the second be
    // written with plain braces.
    for (const auto& [groupID, bundleID] :
         {std::pair {"group_develop", "bundle_transform"}, {"group_liquify", "bundle_liquify"}}) {
        KXCoreStackBundle* probe = nullptr;
        // Creating an instance is the real test: a bundle can be described and still fail to be
        // made. The first failure ends the loop, and a probe that was made is released before the
        // next pair is tried.
        if (KXCoreStackCtrlr::createBundleInstance(KXCoreStackCtrlr::bundleInfoWithClassIDStatic(groupID, bundleID),
                                                   probe)
            != kKXNoError)
            return false;
        probe->Release();
    }
    return true;
}

/// A layer stack with a picture of its own, as a loaded layer brings.
KXSharedPtrCpp<PCStackCtrlr> loadedStack(const KXImagePtr& picture)
{
    // The caller gets the sole reference held here. Several tests pass the temporary's raw pointer
    // straight to addLayer and use the layer's stack later, so they rely on the document keeping a
    // reference of its own.
    auto ctrlr = KXMakeShared<PCStackCtrlr>();
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    params->setBaseImage(picture.get());
    params->setEdit(true);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't be
    // used in a function that returns one. The image is loaded before the stack is configured.
    EXPECT_OK(ctrlr->loadImage(params.get()));
    EXPECT_OK(ctrlr->configure());
    return ctrlr;
}

} // namespace

// The checks that need no develop groups come before the probe, so they have run even where the
// colour fill part is skipped.
TEST_F(PCStackDocCtrlrTest, HoldsApplicationLayersOverApplicationStacks)
{
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_TRUE(doc->localStackCtrlr());
    const KXSharedPtrCpp<KXCoreStackDocCtrlr> other = KXAdopt(doc->makeNewInstance());
    // The new instance is returned as the base type; the cast proves that the override made this
    // class and not the base one.
    EXPECT_TRUE(dynamic_cast<PCStackDocCtrlr*>(other.get()));
    EXPECT_FALSE(doc->smartPhoto());
    // An index past the end gives null, here on an empty document and below with index 2 of two
    // layers.
    EXPECT_FALSE(doc->localLayerAtIndex(0));

    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    const KXSharedPtrCpp<PCStackCtrlr> stack = loadedStack(picture);
    ASSERT_OK(doc->addLayer("Photo", stack.get()));
    // A layer may be added without a stack. It still counts and has a name, and the canvas stays
    // at the 48 x 32 of the one picture given.
    ASSERT_OK(doc->addLayer("Second", nullptr));
    ASSERT_EQ(doc->numLayers(), 2);
    EXPECT_EQ(doc->localImageStackCtrlr(0), stack.get());
    EXPECT_EQ(doc->localLayerAtIndex(0)->name(), "Photo");
    EXPECT_EQ(doc->localLayerAtIndex(1)->name(), "Second");
    EXPECT_FALSE(doc->localImageStackCtrlr(2));
    EXPECT_EQ(doc->localStackCtrlr()->canvasRect100(), (_KXRectF {0, 0, 48, 32}));
    // Adding the second layer didn't take the target away from the first.
    EXPECT_TRUE(doc->localLayerAtIndex(0)->isTarget());
    EXPECT_FALSE(doc->hasTextLayers());

    // A colour fill covers the document, and isn't inserted.
    if (!developGroupsCanBeMade())
        GTEST_SKIP() << "the transform or liquify bundle kind isn't in the library yet";
    KXCoreStackLayer* raw = nullptr;
    ASSERT_OK(doc->createColorFillLayer("Fill", QColor(255, 0, 0), raw));
    // The layer isn't in the document, so this reference is what keeps it alive for the checks
    // below.
    const KXSharedPtrCpp<KXCoreStackLayer> fill = KXAdopt(raw);
    EXPECT_EQ(doc->numLayers(), 2);
    auto* fillStack = dynamic_cast<PCStackCtrlr*>(fill->imageStackCtrlr());
    ASSERT_TRUE(fillStack);
    EXPECT_TRUE(fillStack->imageLoaded());
    EXPECT_EQ(fillStack->origImageRectAt100(), doc->origImageRectAt100());
    EXPECT_EQ(fill->content(), kKXLayerContentColorFill);
    EXPECT_EQ(fill->fillColor(), QColor(255, 0, 0)); // Kept for the archive and a later change of size.
    EXPECT_TRUE(fillStack->linearImageInfo());
}

TEST_F(PCStackDocCtrlrTest, StartsABlankDocumentWithOneLayer)
{
    if (!developGroupsCanBeMade())
        GTEST_SKIP() << "the transform or liquify bundle kind isn't in the library yet";
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    PCStackLayer* layer = nullptr;
    // The layer handed back belongs to the document, as index 0 below shows, so it isn't adopted,
    // unlike the colour fill layer above.
    ASSERT_OK(doc->initializeWithEmptyLayer({0, 0, 300, 200}, KXMetaDataOrientation(6), layer));
    ASSERT_TRUE(layer);
    // Settings stored later are for that orientation, as the document is.
    EXPECT_EQ(layer->pcStackCtrlr()->settingsOrientation(), KXMetaDataOrientation(6));
    EXPECT_EQ(doc->localStackCtrlr()->settingsOrientation(), KXMetaDataOrientation(6));
    EXPECT_EQ(doc->originalOrientation(), KXMetaDataOrientation(6));
    EXPECT_EQ(doc->numLayers(), 1);
    EXPECT_EQ(doc->localLayerAtIndex(0), layer);
    // Orientation 6 is recorded without turning anything: the canvas and the layer both stay 300 x
    // 200.
    EXPECT_EQ(doc->localStackCtrlr()->canvasRect100(), (_KXRectF {0, 0, 300, 200}));
    EXPECT_TRUE(layer->pcStackCtrlr()->developGroup());
    EXPECT_EQ(layer->pcStackCtrlr()->origImageRectAt100(), (_KXRectF {0, 0, 300, 200}));
    ASSERT_OK(doc->createEmptyLayer());
    EXPECT_EQ(doc->numLayers(), 2);
    // The new empty layer takes index 0, whereas addLayer puts later layers at higher indexes. An
    // index kept from before this call would now name another layer.
    EXPECT_NE(doc->localLayerAtIndex(0), layer);
}

TEST_F(PCStackDocCtrlrTest, ReadsItsArchiveBackWithEachLayersSnapshots)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(doc->addLayer("Photo", loadedStack(picture).get()));
    ASSERT_OK(doc->addLayer("Second", loadedStack(picture).get()));
    ASSERT_OK(doc->addLayer("Third", loadedStack(picture).get()));
    PCStackUserSnapshot* snapshot = nullptr;
    const CFDataPtr state = CFData::make(QByteArray("state"));
    ASSERT_OK(doc->localLayerAtIndex(0)->makeUserSnapshot(state.get(), "First look", snapshot));
    // The middle layer is the one left without a manager, so a dropped entry would show: the
    // collection would hold 2, and "Third look" would land on layer 1 instead of layer 2.
    doc->localLayerAtIndex(1)->setUserSnapshotMgr(nullptr);
    ASSERT_OK(doc->localLayerAtIndex(2)->makeUserSnapshot(state.get(), "Third look", snapshot));

    __CFDictionary* rawInfo = nullptr;
    ASSERT_OK(doc->createInfo(nullptr, rawInfo));
    const CFDictionaryPtr info = CFDictionaryPtr::adopt(rawInfo);
    PCStackUserSnapshotMgrCollection* rawCollection = nullptr;
    ASSERT_OK(doc->createUserSnapshotMgrCollection(rawCollection));
    const PCStackUserSnapshotMgrCollectionPtr collection = KXAdopt(rawCollection);
    ASSERT_EQ(collection->count(), 3); // The layer without snapshots keeps its place.
    CFDataRef rawArchive = nullptr;
    // Layer settings and snapshot managers go in as separate arguments and are matched by index on
    // loading. That lets the same info be packed again below with a shorter collection.
    ASSERT_OK(PCStackArchive().createDocArchive(PCStackSettings(), true, info.get(), collection.get(), rawArchive));
    const CFDataPtr archive = CFDataPtr::adopt(rawArchive);

    const auto reopened = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(reopened->loadArchive(archive.get()));
    ASSERT_EQ(reopened->numLayers(), 3);
    EXPECT_TRUE(reopened->localLayerAtIndex(0)->userSnapshotWithName("First look"));
    EXPECT_FALSE(reopened->localLayerAtIndex(0)->userSnapshotWithName("Third look"));
    // The layer stored without a manager comes back with one, and its count is 1, not 0.
    EXPECT_EQ(reopened->localLayerAtIndex(1)->userSnapshotMgr()->count(), 1);
    EXPECT_TRUE(reopened->localLayerAtIndex(2)->userSnapshotWithName("Third look"));

    // With the settings part only, the layers keep the snapshots they have.
    const auto settingsOnly = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(settingsOnly->loadArchiveParts(archive.get(), kPCStackArchivePartSettings, nullptr));
    ASSERT_EQ(settingsOnly->numLayers(), 3);
    EXPECT_FALSE(settingsOnly->localLayerAtIndex(0)->userSnapshotWithName("First look"));
    // A null archive is refused with an error code, even on a document that already has layers.
    EXPECT_EQ(settingsOnly->loadArchive(nullptr), kKXErrBadParam);

    // An archive with fewer managers than layers: the layers past them can still keep snapshots.
    const auto shorter = KXMakeShared<PCStackUserSnapshotMgrCollection>();
    // One manager for three layers: layer 0 gets its snapshots back, and layers 1 and 2 have no
    // entry.
    shorter->addSnapshotMgr(collection->snapshotMgrAtIndex(0));
    CFDataRef rawShortArchive = nullptr;
    ASSERT_OK(PCStackArchive().createDocArchive(PCStackSettings(), true, info.get(), shorter.get(), rawShortArchive));
    const CFDataPtr shortArchive = CFDataPtr::adopt(rawShortArchive);
    const auto partly = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(partly->loadArchive(shortArchive.get()));
    ASSERT_EQ(partly->numLayers(), 3);
    EXPECT_TRUE(partly->localLayerAtIndex(0)->userSnapshotWithName("First look"));
    // Making a snapshot here needs a working manager on layer 2, although the collection ended at
    // index 0.
    EXPECT_OK(partly->localLayerAtIndex(2)->makeUserSnapshot(state.get(), "Later look", snapshot));
}

// A layer added to a document is placed on the document's canvas: a reset centres it there and it turns with the
// document.
TEST_F(PCStackDocCtrlrTest, AnAddedLayerIsCentredOnTheCanvasAndTurnsWithTheDocument)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(doc->addLayer("Photo", loadedStack(picture).get()));
    ASSERT_EQ(doc->canvasRectAt100(), (_KXRectF {0, 0, 48, 32}));
    KXCoreStackLayer* layer = doc->layerAtIndex(0);
    // Moved away first, since a layer already at the origin would pass without the reset doing
    // anything.
    layer->setOrigin({5, 7});
    ASSERT_OK(doc->resetLayerProperties(layer));
    EXPECT_EQ(layer->origin(), (_KXPointF {0, 0})) << "a 48 x 32 layer centred on its 48 x 32 canvas";

    ASSERT_OK(doc->rotate(kKXMetaDataOrientationRotate90CW, false, false));
    // A quarter turn swaps the sides, 48 x 32 to 32 x 48, for the canvas and for the layer's own
    // stack alike.
    EXPECT_EQ(doc->canvasRectAt100(), (_KXRectF {0, 0, 32, 48}));
    EXPECT_EQ(layer->imageStackCtrlr()->origImageRectAt100(), (_KXRectF {0, 0, 32, 48}));
}

// The settings of one photo's stack open as a document whose own settings have the stack's orientation.
TEST_F(PCStackDocCtrlrTest, OneStacksSettingsGiveTheDocumentTheirOrientation)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    const KXSharedPtrCpp<PCStackCtrlr> stack = loadedStack(picture);
    // Set before createInfo, so that the dictionary carries it.
    stack->setSettingsOrientation(KXMetaDataOrientation(8));
    __CFDictionary* rawInfo = nullptr;
    // The info comes from a single stack and not from a document, so loading it has to build the
    // one layer around it.
    ASSERT_OK(stack->createInfo(nullptr, rawInfo));
    const CFDictionaryPtr info = CFDictionaryPtr::adopt(rawInfo);
    CFDataRef rawArchive = nullptr;
    ASSERT_OK(PCStackArchive().createDocArchive(PCStackSettings(), true, info.get(), nullptr, rawArchive));
    const CFDataPtr archive = CFDataPtr::adopt(rawArchive);

    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(doc->loadArchive(archive.get()));
    ASSERT_EQ(doc->numLayers(), 1);
    // Fatal, because the document's orientation is only worth comparing once the layer's own has
    // survived the archive.
    ASSERT_EQ(doc->localImageStackCtrlr(0)->settingsOrientation(), KXMetaDataOrientation(8));
    EXPECT_EQ(doc->localStackCtrlr()->settingsOrientation(), KXMetaDataOrientation(8));
    EXPECT_EQ(doc->originalOrientation(), KXMetaDataOrientation(8));
}

TEST_F(PCStackDocCtrlrTest, WritesItsSettingsAsTheBinaryArchive)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    const KXSharedPtrCpp<PCStackCtrlr> stack = loadedStack(picture);
    ASSERT_OK(doc->addLayer("Photo", stack.get()));
    KXCoreStackGroup* develop = nullptr;
    ASSERT_OK(stack->makeGroup("group_develop", develop));
    KXCoreStackBundle* grain = nullptr;
    // The grain bundle ends up in the effects group, which the key lookup below and the reopened
    // stack both confirm.
    ASSERT_OK(stack->makeFilmGrainBundle(grain));

    PCStackSettings held;
    ASSERT_OK(doc->availableSettings2(true, 0, held));
    EXPECT_TRUE(held.effects());
    // Passes when either flag is false; only both being true together is ruled out.
    EXPECT_FALSE(held.mobileSafe() && held.hushlet());
    // Fatal, since front() on an empty list is undefined.
    ASSERT_EQ(held.filterInfos("group_effects").size(), 1u);
    EXPECT_EQ(held.filterInfos("group_effects").front().key, "bundle_film_grain");

    const __CFData* raw = nullptr;
    // With null settings the document writes its own. Passing a settings object, as done further
    // down, is refused with kKXErrBadData.
    ASSERT_OK(doc->createArchive(nullptr, raw));
    const CFDataPtr archive = CFDataPtr::adopt(raw);
    EXPECT_TRUE(archive->toQByteArray().startsWith("Vyn_BINARY_SETTINGS"));
    PCStackSettings summary;
    ASSERT_OK(PCStackArchive().createSettingsSummary(archive.get(), {}, summary));
    EXPECT_TRUE(summary.effects());
    // The picture's size can be read from the archive without opening a document.
    EXPECT_EQ(summary.filteredImageRectAt100(), (_KXRectF {0, 0, 48, 32}));
    PCStackSettings loaded;
    ASSERT_OK(PCStackArchive().createSettingsSummary(archive.get(), {}, true, loaded));
    EXPECT_TRUE(loaded.effects());
    // Reusing raw is harmless to the first archive, which its smart pointer already owns.
    EXPECT_EQ(doc->createArchive(&held, raw), kKXErrBadData);

    const auto reopened = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(reopened->loadArchive(archive.get()));
    ASSERT_EQ(reopened->numLayers(), 1);
    ASSERT_TRUE(reopened->localImageStackCtrlr(0));
    // Each link is checked before the next line follows it, so a missing stack or group fails the
    // test instead of crashing it.
    ASSERT_TRUE(reopened->localImageStackCtrlr(0)->effectsGroup());
    EXPECT_TRUE(reopened->localImageStackCtrlr(0)->effectsGroup()->nodeWithClassID("bundle_film_grain"));

    // A user snapshot's archive carries the settings and no snapshots of its own.
    CFDataRef snapshotArchive = nullptr;
    ASSERT_OK(PCStackArchive().createUserSnapshotArchive(doc.get(), snapshotArchive));
    const CFDataPtr heldSnapshot = CFDataPtr::adopt(snapshotArchive);
    CFMutableDictionaryRef info = nullptr;
    // Starts as null and has to stay so. Every part is asked for, so a null here means the archive
    // holds no snapshots, not that they were left out of the request.
    PCStackUserSnapshotMgrCollection* none = nullptr;
    ASSERT_OK(PCStackArchive().createDocInfo(heldSnapshot.get(), kPCStackArchivePartAll, info, none));
    // The dictionary is owned by the caller and released by hand, as no smart pointer adopted it.
    CFRelease(info);
    EXPECT_FALSE(none);
}
