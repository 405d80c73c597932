/*
 * Drives a document controller through snapshots, user snapshots, undo, migration, rotation,
 * stashing and reset, using a fresh document of two photo layers for most tests. The tests follow
 * one pattern: bring a layer into a known state, capture it, change it, then put it back and count
 * what is there. Counting adjustment bundles is the usual probe, since one bundle more or less
 * shows whether a state was restored, added to or left alone. Calls report through a status code
 * and an output pointer, and an object that a create call hands out belongs to the test, which
 * adopts it.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCmdSetTextSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocSnapShot.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshot.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <QUndoStack>

#include <functional>

namespace {

/// A document of two photo layers, as the editor has it.
class PCDocSnapShot : public RenderTest {
protected:
    // Runs once for the suite, before the first fixture object and its document are constructed.
    static void SetUpTestSuite() { ASSERT_OK(registerPCModel()); }

    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can rely on both
    // layers being present and configured.
    void SetUp() override
    {
        RenderTest::SetUp();
        // Gives layers 0 and 1, each over its own stack and its own 48 by 32 picture. A stack gets
        // its image and is configured before the document takes it in.
        for (int index = 0; index < 2; ++index) {
            const auto stack = KXMakeShared<PCStackCtrlr>();
            const auto params = KXMakeShared<KXCoreStackImageParams>();
            const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.variant = index});
            params->setBaseImage(picture.get());
            params->setEdit(true);
            ASSERT_OK(stack->loadImage(params.get()));
            ASSERT_OK(stack->configure());
            ASSERT_OK(mDoc->addLayer(QString("Layer %1").arg(index), stack.get()));
        }
    }

    // Returns a borrowed pointer, which is null for a layer whose stack is of another kind. The
    // tests that insert such a layer therefore call this with 0 or 1 while the photo layers are
    // there.
    PCStackCtrlr* stack(int index) { return mDoc->localImageStackCtrlr(index); }

    // Counts a stack without an adjustment group as 0, the same as an empty group. A test that
    // must tell the two apart has to look at adjustmentGroup() itself.
    int adjustments(int index)
    {
        KXCoreStackGroup* group = stack(index)->adjustmentGroup();
        return group ? group->childCount() : 0;
    }

    // GoogleTest builds a new fixture object for each test, so a change to the document doesn't
    // reach the next test.
    const KXSharedPtrCpp<PCStackDocCtrlr> mDoc = KXMakeShared<PCStackDocCtrlr>();
};

} // namespace

// A snapshot of a layer and the document stack puts the layer back as it was, and carries it onto another layer.
TEST_F(PCDocSnapShot, ALayerSnapshotPutsItsSettingsBack)
{
    ASSERT_EQ(mDoc->numLayers(), 2);
    // Receives a pointer from each makeAdjustmentBundle call and isn't adopted, unlike the results
    // of the create calls. The tests judge the outcome by the group's child count instead.
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    ASSERT_EQ(adjustments(0), 1);

    PCStackDocSnapShot* raw = nullptr;
    // Captures the layer while it has one adjustment, the count that both applications below must
    // produce.
    ASSERT_OK(mDoc->createSnapshotDocAndLayer(0, {}, raw));
    const KXSharedPtrCpp<PCStackDocSnapShot> snapshot = KXAdopt(raw);
    // With one saved layer, 0 is the one valid index. The checks on -1 and 1 cover the nearest
    // index on either side, which must give null.
    ASSERT_EQ(snapshot->layerSnapshotCount(), 1);
    EXPECT_TRUE(snapshot->layerSnapshotAtIndex(0)->imageStackSnapShot());
    EXPECT_TRUE(snapshot->layerSnapshotAtIndex(0)->layerInfo());
    EXPECT_FALSE(snapshot->layerSnapshotAtIndex(-1));
    EXPECT_FALSE(snapshot->layerSnapshotAtIndex(1));
    EXPECT_TRUE(KXRectFEmpty(snapshot->canvaRect100())) << "the canvas only when asked";

    // Two more bundles bring the count from 1 to 3, so applying the snapshot has to replace the
    // group's content: 1 is right, 3 would mean nothing happened and 4 that the saved bundle was
    // added.
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    ASSERT_EQ(adjustments(0), 3);
    ASSERT_OK(mDoc->applySnapShot(0, snapshot.get()));
    EXPECT_EQ(adjustments(0), 1);

    // Layer 1 must still be untouched here, which also gives the next step its starting count of
    // 0.
    EXPECT_EQ(adjustments(1), 0);
    // The index passed in decides the target, not the layer the snapshot was taken from, so a
    // snapshot of layer 0 can go onto layer 1.
    ASSERT_OK(mDoc->applySnapShot(1, snapshot.get()));
    EXPECT_EQ(adjustments(1), 1) << "the snapshot's layer goes onto the other layer";
    // An index without a layer applies only the document's parts.
    EXPECT_OK(mDoc->applySnapShot(7, snapshot.get()));

    PCStackDocSnapShot* none = nullptr;
    EXPECT_EQ(mDoc->createSnapshotDocAndLayer(5, {}, none), kKXErrBadData);
    // The holder would release an object that came out despite the error. For the expected null it
    // simply stays empty, and it is reused below.
    KXSharedPtrCpp<PCStackDocSnapShot> held = KXAdopt(none);
    EXPECT_EQ(mDoc->createSnapShotForPart(5, kPCStackPartAll, none), kKXErrBadData);
    EXPECT_FALSE(none);
    // The snapshot of the given groups is handed out before anything can fail, and holds no layer.
    KXCoreStackDocGroupIDs ids;
    EXPECT_EQ(mDoc->createSnapShot(5, ids, none), kKXErrBadData);
    ASSERT_TRUE(none);
    // This call returns an error and still hands out an object, so a caller must adopt the output
    // whatever the status says.
    held = KXAdopt(none);
    EXPECT_EQ(held->layerSnapshotCount(), 0);
}

// What the document refuses instead of reading past its layers or through a missing stack or record.
TEST_F(PCDocSnapShot, MissingLayersStacksAndRecordsAreRefused)
{
    // The rows below capture this by reference: the getGroupIDs rows pass it as their output, and
    // the snapshot row for layer 2 passes it as input.
    KXCoreStackDocGroupIDs ids;
    ASSERT_OK(mDoc->getGroupIDs(0, ids));
    EXPECT_FALSE(ids.imageStackGroupIDs().isEmpty());
    // A layer over a stack of another kind.
    const auto other = KXMakeShared<KXCoreStackLayer>();
    const auto otherStack = KXMakeShared<StackCtrlrTestKind>();
    otherStack->setOrigRectAt100({0, 0, 48, 32});
    other->setImageStackCtrlr(otherStack);
    // Index -1 appends, so the document now has photo layers at 0 and 1 and the layer of another
    // kind at 2. In the rows on this document, 2 therefore means the wrong kind and 3 is the first
    // index past the end.
    ASSERT_OK(mDoc->insertLayerAtIndex(other.get(), -1));
    // Neither this snapshot nor the original one is added to a layer's manager; the rows just need
    // a non-null snapshot to pass, so that the refusal comes from the layer or its manager.
    const auto kept = KXMakeShared<PCStackUserSnapshot>(CFData::make(QByteArray("state")).get(), "Kept", false);
    const auto original = KXMakeShared<PCStackUserSnapshot>(nullptr, "Original", true);
    // Here the layer does exist at index 0 but has neither an image stack nor, after the last
    // step, a snapshot manager. That separates the kKXErrNoObject rows from those with an index
    // out of range, which expect kKXErrBadData.
    const auto unmanaged = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(unmanaged->addLayer("Photo", nullptr));
    unmanaged->localLayerAtIndex(0)->setUserSnapshotMgr(nullptr);
    // A document of one photo layer, which copies whole.
    const auto onePhoto = KXMakeShared<PCStackDocCtrlr>();
    const auto photoStack = KXMakeShared<PCStackCtrlr>();
    const auto photoParams = KXMakeShared<KXCoreStackImageParams>();
    const KXImagePtr photo = makeTestPicture({0, 0, 48, 32});
    photoParams->setBaseImage(photo.get());
    photoParams->setEdit(true);
    ASSERT_OK(photoStack->loadImage(photoParams.get()));
    ASSERT_OK(photoStack->configure());
    ASSERT_OK(onePhoto->addLayer("Photo", photoStack.get()));
    // The calls are stored here and run in the loop at the end, in this order and on the same
    // documents. A row that changed a document would be seen by the rows after it.
    const struct {
        const char* name;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"group IDs before the first layer", [&] { return mDoc->getGroupIDs(-1, ids); }, kKXErrBadParam},
        {"group IDs past the last layer", [&] { return mDoc->getGroupIDs(3, ids); }, kKXErrBadParam},
        {"group IDs of a layer without a layer stack", [&] { return mDoc->getGroupIDs(2, ids); }, kKXErrNotFound},
        {"wrappers without a preset or photo record", [&] { return mDoc->loadWrappers(nullptr, nullptr); },
         kKXErrBadParam},
        {"AI quick mask past the last layer", [&] { return mDoc->rebuildAIQuickMask(3); }, kKXErrBadParam},
        {"AI quick mask of a layer of another kind", [&] { return mDoc->rebuildAIQuickMask(2); }, kKXErrBadParam},
        {"segment anything before the first layer", [&] { return mDoc->rebuildSegmentAnything(-1); }, kKXErrBadParam},
        {"segment anything of a layer of another kind", [&] { return mDoc->rebuildSegmentAnything(2); },
         kKXErrBadParam},
        {"a snapshot of a layer of another kind",
         [&] {
             // The status is kept first and the output adopted afterwards, because createSnapShot
             // can hand out an object together with an error. The holder then frees it when the
             // lambda returns.
             PCStackDocSnapShot* out = nullptr;
             const int status = mDoc->createSnapShot(2, ids, out);
             const KXSharedPtrCpp<PCStackDocSnapShot> held = KXAdopt(out);
             return status;
         },
         kKXErrNoObject},
        {"a snapshot of a part of a layer of another kind",
         [&] {
             PCStackDocSnapShot* out = nullptr;
             const int status = mDoc->createSnapShotForPart(2, kPCStackPartAll, out);
             const KXSharedPtrCpp<PCStackDocSnapShot> held = KXAdopt(out);
             return status;
         },
         kKXErrNoObject},
        {"the text of a text layer that has none yet",
         [&] {
             const auto textless = KXMakeShared<PCStackLayerText>();
             const auto element = KXMakeShared<KXCoreStackTextElement>("box", "<p>Hello</p>", QRectF {0, 0, 1, 1});
             return mDoc->setLayerTextElement(textless.get(), element.get(), false);
         },
         kKXErrBadData},
        {"a merge of a source document without layers",
         [&] {
             const auto empty = KXMakeShared<PCStackDocCtrlr>();
             return mDoc->mergeArchive(0, empty.get(), nullptr, nullptr);
         },
         kKXErrBadParam},
        {"the groups of every layer, one of another kind", [&] { return mDoc->initializeAllLayers(true); },
         kKXErrNoObject},
        // A layer that isn't the application's, or whose stack isn't, has no denoising or retouch cache of its own.
        {"the denoising of every layer, one of another kind",
         [&] {
             // The same layer makes initializeAllLayers report kKXErrNoObject in the row above,
             // while here it has to be passed over and the whole call still succeeds.
             KXCoreStackConfig config;
             return mDoc->applyDenoiseAI(config);
         },
         kKXNoError},
        {"the retouch cache of every layer, one of another kind",
         [&] {
             KXCoreStackConfig config;
             return mDoc->flushRetouchCache(config);
         },
         kKXNoError},
        {"a merge of no source document",
         [&] { return mDoc->mergeArchive(0, static_cast<PCStackDocCtrlr*>(nullptr), nullptr, nullptr); },
         kKXErrBadParam},
        {"an archive of no data", [&] { return mDoc->loadArchiveParts(nullptr, kPCStackArchivePartAll, nullptr); },
         kKXErrBadParam},
        {"a preset of a layer that is not there",
         [&] {
             PCStackSettings settings;
             // Stays null if the refusal comes before anything is built. If data does come out,
             // the row returns -1 in place of the status, so the expected code can't hide it.
             const __CFData* raw = nullptr;
             const int status = mDoc->createPresetArchive(3, settings, raw);
             return raw ? -1 : status;
         },
         kKXErrBadParam},
        {"a filter archive of no data inserted at an index",
         [&] {
             KXCoreStackBundle* bundle = nullptr;
             return mDoc->insertFilterArchiveAtIndex(0, nullptr, 0, bundle);
         },
         kKXErrNoObject},
        {"the summary of no data",
         [&] {
             PCStackSettings settings;
             return PCStackDocCtrlr::availableSettingsArchive(nullptr, {0, 0, 8, 8}, settings);
         },
         kKXErrNoObject},
        {"a filtered merge of no data", [&] { return mDoc->mergeArchiveFiltered(0, 0, nullptr); }, kKXErrBadParam},
        // A layer without a snapshot manager, as the document of a snapshot has, or a layer of another kind has no
        // user snapshots: the work on one layer's snapshots is refused, and the work on every layer's passes it over.
        {"a user snapshot renamed on a layer without a manager",
         [&] { return unmanaged->renameUserSnapshot(0, kept.get(), "Other look"); }, kKXErrNoObject},
        {"a user snapshot updated on a layer without a manager",
         [&] { return unmanaged->updateUserSnapshot(0, kept.get()); }, kKXErrNoObject},
        {"a user snapshot deleted from a layer without a manager",
         [&] { return unmanaged->deleteUserSnapshot(0, kept.get()); }, kKXErrNoObject},
        {"the original snapshot applied to a layer of another kind",
         [&] { return mDoc->applyUserSnapshot(2, {}, original.get()); }, kKXErrNoObject},
        // A snapshot of a layer that isn't there would keep no layer to take the snapshots away from.
        {"a user snapshot of a layer past the last",
         [&] {
             // The same guard as for the preset archive: an object handed out along with the error
             // turns the result into -1. Adopting it first keeps it from leaking in that case.
             PCStackUserSnapshot* out = nullptr;
             const int status = onePhoto->createUserSnapshot(1, "Gone", out);
             const KXSharedPtrCpp<PCStackUserSnapshot> held = KXAdopt(out);
             return held ? -1 : status;
         },
         kKXErrBadData},
        {"a user snapshot of a layer before the first",
         [&] {
             PCStackUserSnapshot* out = nullptr;
             const int status = onePhoto->createUserSnapshot(-1, "Gone", out);
             const KXSharedPtrCpp<PCStackUserSnapshot> held = KXAdopt(out);
             return held ? -1 : status;
         },
         kKXErrBadData},
        // Nor is there a layer to find the snapshot's list on.
        {"a user snapshot renamed on a layer past the last",
         [&] { return onePhoto->renameUserSnapshot(1, kept.get(), "Other look"); }, kKXErrBadData},
        {"a user snapshot updated on a layer past the last",
         [&] { return onePhoto->updateUserSnapshot(1, kept.get()); }, kKXErrBadData},
        {"a user snapshot deleted from a layer past the last",
         [&] { return onePhoto->deleteUserSnapshot(1, kept.get()); }, kKXErrBadData},
        {"a user snapshot applied to a layer past the last",
         [&] { return onePhoto->applyUserSnapshot(1, {}, original.get()); }, kKXErrBadData},
        {"the orientation of every layer's snapshots, one without a manager",
         [&] { return unmanaged->fixUserSnapshotsOrientation(); }, kKXNoError},
        {"the automatic references of every layer, one without a manager",
         [&] { return unmanaged->saveAutoSnapshotReferences(); }, kKXNoError},
        {"the automatic snapshots of every layer, one without a manager",
         [&] { return unmanaged->saveAutoSnapshots(); }, kKXNoError},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.code) << row.name;
}

// The whole document: every layer goes back to its own settings, and a saved layer without its layer is skipped.
TEST_F(PCDocSnapShot, ADocumentSnapshotPutsEveryLayerBack)
{
    KXCoreStackBundle* bundle = nullptr;
    // Both layers start with one adjustment each, so a restore that reached just one of them would
    // show below.
    for (int index : {0, 1})
        ASSERT_OK(stack(index)->makeAdjustmentBundle(bundle));
    // The flags choose what the snapshot captures. With applyCanvas set the canvas rectangle is
    // filled in, whereas the default info in the single-layer test leaves it empty.
    PCUserSnapshotApplyInfo info;
    info.applyLayerSettings = true;
    info.applyLayerProperties = true;
    info.applyCanvas = true;
    PCStackDocSnapShot* raw = nullptr;
    ASSERT_OK(mDoc->createSnapshotDocAndLayers(info, raw));
    const KXSharedPtrCpp<PCStackDocSnapShot> snapshot = KXAdopt(raw);
    ASSERT_EQ(snapshot->layerSnapshotCount(), 2);
    // A saved layer remembers the index it came from, and that index is how the whole-document
    // apply finds its target.
    EXPECT_EQ(snapshot->layerSnapshotAtIndex(1)->layerIndex(), 1);
    EXPECT_FALSE(KXRectFEmpty(snapshot->canvaRect100()));

    // Raises each layer from 1 to 2 adjustments, so that returning to 1 proves both were put back.
    for (int index : {0, 1})
        ASSERT_OK(stack(index)->makeAdjustmentBundle(bundle));
    // Index 9 has no counterpart in a document of two layers. The apply must still succeed and
    // restore layers 0 and 1.
    const auto gone = KXMakeShared<PCStackLayerSnapShot>();
    gone->setLayerIndex(9);
    snapshot->addStackLayerSnapShot(gone.get());
    // Set after the extra layer was added, so the flag has to be passed on to the entries already
    // in the snapshot.
    snapshot->setMerge(true);
    EXPECT_TRUE(gone->merge()) << "the merge flag reaches the saved layers";
    ASSERT_OK(mDoc->applySnapShotDocAndLayers(snapshot.get()));
    EXPECT_EQ(adjustments(0), 1);
    EXPECT_EQ(adjustments(1), 1);
}

// A document stack that cannot be put back is reported, not passed over.
TEST_F(PCDocSnapShot, AFailedDocumentStackIsReported)
{
    // A saved bundle whose state names no kind of bundle can't be put back.
    const auto state = KXMakeShared<KXCoreStackSnapShotInfo>();
    // An empty dictionary gives the restore no entry from which to tell the bundle's kind.
    state->setInfo(CFDictionary::make().get());
    const auto group = KXMakeShared<PCStackSnapShotGroup>();
    group->setClassID("group_crop_doc");
    // The item is created inside the group's own list and then filled through back(), so no
    // separate item has to be copied in.
    group->items().emplace_back();
    group->items().back().setInfo(state.get());
    const auto docStack = KXMakeShared<PCStackSnapShot>();
    docStack->addGroup(group.get());
    // No layer snapshot is added, which leaves the document stack as the only content to apply.
    const auto snapshot = KXMakeShared<PCStackDocSnapShot>();
    snapshot->setDocStackSnapShot(docStack.get());
    // Any error code will do; what counts is that neither the single-layer route nor the
    // whole-document route turns the failure into success.
    EXPECT_NE(mDoc->applySnapShot(0, snapshot.get()), kKXNoError);
    EXPECT_NE(mDoc->applySnapShotDocAndLayers(snapshot.get()), kKXNoError);
}

// Resetting a part removes what isn't permanent; the changes are recorded.
TEST_F(PCDocSnapShot, ResettingAPartEmptiesItsGroups)
{
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    // The answer depends on which stack is asked. Here stack 0 holds the adjustments and stack 1
    // none: asking stack 0 gives an empty list, asking stack 1 names the group. A caller that
    // wants the differences in both directions has to ask both.
    EXPECT_EQ(stack(0)->changedGroups(stack(1)), QList<QString>()) << "groups only this stack holds aren't listed";
    EXPECT_TRUE(stack(1)->changedGroups(stack(0)).contains("group_adjustment"));
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    // Without the remove argument the two bundles go and the count drops from 2 to 0. The message
    // collects the change, so it must hold one afterwards.
    ASSERT_OK(stack(0)->reset(kPCStackPartLocalAdjustments, false, message.get()));
    EXPECT_EQ(adjustments(0), 0);
    EXPECT_TRUE(message->lastChange());
    // Also shows that the message may be null. The group pointer is checked directly, because
    // adjustments() would give 0 for an empty group as well.
    ASSERT_OK(stack(0)->reset(kPCStackPartLocalAdjustments, true, nullptr));
    EXPECT_FALSE(stack(0)->adjustmentGroup()) << "with remove, the group goes";
}

// A stack whose model carries the compressed segment map gets its mask from it, and keeps it.
TEST_F(PCDocSnapShot, TheSegmentMapComesFromTheSettingsWithoutTheModel)
{
    // This mask serves as the expected value. The stack is never given the object itself, just its
    // compressed data.
    const auto mask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(mask->initializeFromRect({0, 0, 48, 32}));
    const __CFData* compressed = nullptr;
    ASSERT_OK(mask->createCompressedData(compressed));
    // The compressed data belongs to the test once created; the holder keeps it alive for the call
    // that passes it to the model and releases it at the end.
    const KXSharedPtrC<CFDataRef> held = KXSharedPtrC<CFDataRef>::adopt(compressed);
    stack(0)->stackModel()->setCompresedSegmentMap(held.get());
    EXPECT_TRUE(stack(0)->hasAIQuickMask());

    KXAIQuickMask* first = nullptr;
    KXAIQuickMask* second = nullptr;
    // The first argument is null in both calls, so the mask has to come from the segment map set
    // above.
    ASSERT_OK(stack(0)->makeAIQuickMask(nullptr, first));
    ASSERT_OK(stack(0)->makeAIQuickMask(nullptr, second));
    // Both calls return the same object, yet each hands out a reference of its own, so both
    // pointers are adopted. Adopting one alone would leave a reference behind.
    const KXSharedPtrCpp<KXAIQuickMask> a = KXAdopt(first), b = KXAdopt(second);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get()) << "the held mask is handed out again";
    // Compares content rather than address, which covers the whole way through compression and
    // back.
    EXPECT_TRUE(a->isEqual(mask.get()));
    EXPECT_FALSE(stack(1)->hasAIQuickMask());
}

// A user snapshot holds one layer and no snapshots of its own; applying it puts that layer's settings back, and it
// comes back with the document's archive.
TEST_F(PCDocSnapShot, AUserSnapshotRoundTripsAndPutsTheLayerBack)
{
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    // Collects the log so that a failing call prints its messages next to the status.
    const LogCapture log;
    ASSERT_OK(mDoc->makeUserSnapshot(0, "One adjustment")) << log.text();
    // The name is matched without regard to case. The pointer is borrowed from the layer's
    // manager, so it isn't adopted and isn't used again after the snapshot is deleted at the end.
    PCStackUserSnapshot* snapshot = mDoc->userSnapshotWithName(0, "one ADJUSTMENT");
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(mDoc->userSnapshotWithName(5, "One adjustment"));
    EXPECT_EQ(mDoc->makeUserSnapshot(5, "x"), kKXErrBadData);

    // The snapshot's data is itself a document archive, so a separate document can load it and
    // show what was saved.
    const auto stored = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(stored->loadArchive(snapshot->data()));
    EXPECT_EQ(stored->numLayers(), 1) << "a snapshot holds its layer only";
    PCStackLayer* storedLayer = stored->localLayerAtIndex(0);
    ASSERT_TRUE(storedLayer);
    // Either outcome is fine: no manager at all, or a manager that doesn't know the name. The null
    // test comes first because the second half goes through the pointer.
    EXPECT_TRUE(!storedLayer->userSnapshotMgr() || !storedLayer->userSnapshotMgr()->snapshotWithName("One adjustment"))
        << "and no snapshots";

    // Takes the count from 1 to 0, so that the 1 after applying can only come from the snapshot.
    ASSERT_OK(stack(0)->reset(kPCStackPartLocalAdjustments, false, nullptr));
    ASSERT_EQ(adjustments(0), 0);
    ASSERT_OK(mDoc->applyUserSnapshot(0, {}, snapshot));
    EXPECT_EQ(adjustments(0), 1);

    // The flags start as true so that the preflight has to clear each one. Had they started as
    // false, a call that wrote nothing would pass too.
    bool orientation = true, canvas = true, crop = true, text = true;
    ASSERT_OK(mDoc->preflightApplyUserSnapshot(0, snapshot, orientation, canvas, crop, text));
    EXPECT_FALSE(orientation || canvas || crop || text) << "nothing of the document differs";

    const __CFData* raw = nullptr;
    ASSERT_OK(mDoc->createArchive(nullptr, raw));
    const KXSharedPtrC<CFDataRef> archive = KXSharedPtrC<CFDataRef>::adopt(raw);
    // Reading into a new document makes sure the snapshot comes from the archive and not from the
    // state of the first document.
    const auto reread = KXMakeShared<PCStackDocCtrlr>();
    ASSERT_OK(reread->loadArchive(archive.get()));
    PCStackUserSnapshot* back = reread->userSnapshotWithName(0, "One adjustment");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->dataEqual(snapshot));

    // Renaming keeps the same snapshot object, so the pointer found under the old name still
    // serves for the delete.
    ASSERT_OK(mDoc->renameUserSnapshot(0, snapshot, "Renamed"));
    EXPECT_TRUE(mDoc->userSnapshotWithName(0, "Renamed"));
    ASSERT_OK(mDoc->deleteUserSnapshot(0, snapshot));
    EXPECT_FALSE(mDoc->userSnapshotWithName(0, "Renamed"));
}

// The original snapshot compares the canvas with the photo's own size, read from the photo when nothing has asked for
// it yet, and puts that size back.
TEST_F(PCDocSnapShot, TheOriginalSnapshotTakesThePhotosSizeFromThePhoto)
{
    // The folder and the photo in it are removed when this goes out of scope, so the document's
    // path is valid for the length of the test.
    QTemporaryDir folder;
    const QString photo = folder.filePath("photo.png");
    // Saved at 48 by 32, the size of the layers' pictures, so the canvas agrees with the photo
    // until it is resized.
    ASSERT_TRUE(QImage(48, 32, QImage::Format_RGB32).save(photo));
    mDoc->setDocPath(KXQtPath(photo));
    mDoc->setDocResolutionX(0); // The canvas alone changes; no catalog item is written to.
    // Built with null data, so there is no stored state to compare with and the size has to be
    // found elsewhere.
    const auto original = KXMakeShared<PCStackUserSnapshot>(nullptr, "Original", true);

    bool orientation = true, canvas = true, crop = true, text = true;
    ASSERT_OK(mDoc->preflightApplyUserSnapshot(0, original.get(), orientation, canvas, crop, text));
    EXPECT_FALSE(orientation || canvas || crop || text);
    // Moves the canvas from 48 by 32 to 60 by 40, which the second preflight must report. The
    // first one cleared the flag, so a true value now comes from this call.
    ASSERT_OK(mDoc->resizeCanvas({0, 0, 60, 40}, false, 0, mDoc->docDensityUnits()));
    ASSERT_OK(mDoc->preflightApplyUserSnapshot(0, original.get(), orientation, canvas, crop, text));
    EXPECT_TRUE(canvas) << "the canvas is no longer the photo's";

    PCUserSnapshotApplyInfo info;
    // The canvas is the one part asked for; the other flags keep their defaults.
    info.applyCanvas = true;
    ASSERT_OK(mDoc->applyUserSnapshot(0, info, original.get()));
    EXPECT_EQ(mDoc->canvasRect100(), (_KXRectF {0, 0, 48, 32}));
}

// An automatic snapshot is kept only for a layer that changed since its reference was taken.
TEST_F(PCDocSnapShot, AutomaticSnapshotsOnlyForChangedLayers)
{
    const auto count = [&](int index) { return mDoc->localLayerAtIndex(index)->userSnapshotMgr()->count(); };
    // Counts are compared with these starting values, so the test doesn't depend on how many
    // snapshots a layer begins with.
    const int before0 = count(0), before1 = count(1);
    // References are taken for both layers before the change, and then just layer 1 gets an
    // adjustment. Taking them after the change would leave nothing to tell the layers apart.
    ASSERT_OK(mDoc->saveAutoSnapshotReferences());
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(stack(1)->makeAdjustmentBundle(bundle));
    // Saving also uses up the references. That is why the second save below gives even the
    // unchanged layer 0 a snapshot: callers have to take new references before each round they
    // want compared.
    ASSERT_OK(mDoc->saveAutoSnapshots());
    EXPECT_EQ(count(0), before0) << "an unchanged layer gains nothing";
    EXPECT_EQ(count(1), before1 + 1);
    EXPECT_FALSE(mDoc->localLayerAtIndex(1)->userSnapshotMgr()->autoSnapshotReference());
    ASSERT_OK(mDoc->saveAutoSnapshots());
    EXPECT_EQ(count(0), before0 + 1) << "without a reference every layer gains one";
}

// Older settings come into the current layout: effect-type adjustments leave the develop group for the end of the
// effects, dropped kinds go, the crop moves to the document; a second run changes nothing.
TEST_F(PCDocSnapShot, OlderSettingsMoveIntoTheCurrentLayout)
{
    PCStackCtrlr* layer = stack(0);
    KXCoreStackGroup* develop = nullptr;
    ASSERT_OK(layer->makeEmptyGroup("group_develop", develop));
    // The develop group keeps its bundles in weight order.
    int weight = 500;
    // The weight is raised before it is assigned, so the three bundles get 600, 700 and 800.
    // Appending them with index -1 then agrees with the weight order.
    for (const char* id : {"bundle_vignette", "bundle_sharpening", "bundle_split_tone"}) {
        auto node = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeBundle, id));
        ASSERT_TRUE(node) << id;
        node->setClassID(id);
        node->setWeight(weight += 100);
        ASSERT_OK(develop->insertNodeAtIndex(node.get(), -1));
    }
    // The crop starts out on the layer's own stack, where the document's stack is expected to hold
    // it after the migration.
    KXCoreStackBundleCrop* crop = nullptr;
    ASSERT_OK(layer->makeCropBundle(crop));

    ASSERT_OK(mDoc->migrateSettings(layer));
    // Lists the class IDs in child order. A null group gives an empty list, so a group that the
    // migration took away can be queried like any other.
    const auto ids = [](KXCoreStackGroup* group) {
        QStringList list;
        for (KXCoreStackNode* node : group ? group->children() : std::vector<KXCoreStackNode*> {})
            list << node->classID();
        return list;
    };
    for (const char* id : {"bundle_vignette", "bundle_sharpening", "bundle_split_tone"})
        EXPECT_FALSE(ids(layer->developGroup()).contains(id)) << id << " left the develop group";
    ASSERT_TRUE(layer->effectsGroup());
    const QStringList effects = ids(layer->effectsGroup());
    // Makes sure that size() - 2 below isn't negative. With five effects, for example, mid(3)
    // gives the entries at 3 and 4.
    ASSERT_GE(effects.size(), 2);
    // The two moved bundles keep their order from the develop group, and bundle_sharpening, which
    // stood between them, doesn't come along.
    EXPECT_EQ(effects.mid(effects.size() - 2), QStringList({"bundle_vignette", "bundle_split_tone"}));
    // The last bundle had weight 800 in the develop group and has 0 here, so the old weights
    // aren't carried into the effects.
    EXPECT_EQ(layer->effectsGroup()->children().back()->weight(), 0);
    EXPECT_FALSE(layer->cropBundle()) << "the crop went to the document";
    EXPECT_TRUE(mDoc->localStackCtrlr()->cropBundle());

    // Compares the whole list, so a second run that moved a bundle again, doubled it or changed
    // the order would show.
    const QStringList before = ids(layer->effectsGroup());
    ASSERT_OK(mDoc->migrateSettings(layer));
    EXPECT_EQ(ids(layer->effectsGroup()), before);
}

// Turning a layer stack turns its pixels and swaps its dimensions; turning it to its own orientation changes nothing.
TEST_F(PCDocSnapShot, ARotatedStackTurnsItsPixels)
{
    PCStackCtrlr* layer = stack(0);
    // Held by value, because the model's own dimensions change with the rotation.
    const _KXSize before = layer->stackModel()->dimensions();
    ASSERT_OK(layer->rotate(layer->orientation(), false, true, nullptr));
    EXPECT_EQ(layer->stackModel()->dimensions(), before);
    const LogCapture log;
    // A quarter turn takes a size of 48 by 32 to 32 by 48.
    ASSERT_OK(layer->rotateDirection(kKXCoreRotate90CW, false, true, nullptr)) << log.text();
    EXPECT_EQ(layer->stackModel()->dimensions(), (_KXSize {before.height, before.width}));
    // Looks at the image itself, since the model's dimensions could be swapped without the pixels
    // having been turned.
    EXPECT_EQ(KXImageGetBounds(layer->base100Image()).width, before.height);
}

// A scaled copy of a stack has the new size and the same settings.
TEST_F(PCDocSnapShot, AScaledCopyKeepsTheSettings)
{
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    PCStackCtrlr* raw = nullptr;
    const LogCapture log;
    // 24 by 16 is half of 48 by 32, so the copy keeps the proportions of the picture.
    ASSERT_OK(stack(0)->createScaledStackCtrlr(24, 16, raw)) << log.text();
    const KXSharedPtrCpp<PCStackCtrlr> scaled = KXAdopt(raw);
    EXPECT_EQ(scaled->origImageRectAt100().width, 24);
    ASSERT_TRUE(scaled->adjustmentGroup());
    EXPECT_EQ(scaled->adjustmentGroup()->childCount(), 1);
}

namespace {

KXSharedPtrCpp<KXCoreStackTextElement> textElement(const QString& id, const QString& words, double x = 0.1)
{
    // The words go into the paragraph as they stand, so characters such as < would be read as
    // markup; the callers pass plain words. The result is a shared pointer, and where a caller
    // takes get() from the temporary, the element lives until the end of that statement unless
    // something else holds it.
    return KXMakeShared<KXCoreStackTextElement>(
        id, QString("<p style=\"font-family:'DejaVu Sans'; font-size:14pt; color:#ff2000\">%1</p>").arg(words),
        QRectF {x, 0.2, 0.6, 0.5});
}

} // namespace

// A text layer renders its text, answers that only the text tool applies, and its text changes undoably.
TEST_F(PCDocSnapShot, ATextLayerIsMadeAndItsTextChangesUndoably)
{
    PCStackLayerText* none = nullptr;
    // Without a text element there is nothing to make a layer from, and the output stays null.
    EXPECT_EQ(mDoc->createTextLayer("Nothing", nullptr, true, none), kKXErrBadData);
    EXPECT_FALSE(none);
    const auto hello = textElement("box", "Hello");
    PCStackLayerText* raw = nullptr;
    const LogCapture log;
    ASSERT_OK(mDoc->createTextLayer("Hello", hello.get(), true, raw)) << log.text();
    const KXSharedPtrCpp<PCStackLayerText> layer = KXAdopt(raw);
    EXPECT_TRUE(layer->supportsLayerText());
    EXPECT_FALSE(layer->supportsRetouch() || layer->supportsSky() || layer->supportsTransform());
    ASSERT_TRUE(layer->textElement());
    EXPECT_TRUE(layer->textElement()->isEqual(*hello));
    ASSERT_OK(mDoc->insertLayerAtIndex(layer.get(), 0));

    const auto other = textElement("box", "Other words");
    // Declared after the layer, so it is destroyed first and its command goes while the layer and
    // the document still exist.
    QUndoStack undo;
    // Created with plain new because QUndoStack takes ownership when the command is pushed.
    auto* command = new PCStackCmdSetTextSettings(mDoc.get(), layer.get());
    // The text from before must be set ahead of the push, which already replaces the layer's text.
    command->setOrigElement(layer->textElement());
    command->setElement(other.get());
    // The comparison is with the text from before the change, not with the new element, so hello
    // matches although the command carries other.
    EXPECT_TRUE(command->isEqualToOriginal(hello.get()));
    // QUndoStack::push calls redo() at once, which is how the new text reaches the layer without a
    // separate call.
    undo.push(command);
    EXPECT_EQ(layer->textElement()->html(), other->html());
    undo.undo();
    EXPECT_EQ(layer->textElement()->html(), hello->html());
    undo.redo();
    EXPECT_EQ(layer->textElement()->html(), other->html());
}

// A text command without its controller, its layer or the text from before the change: nothing to compare with, and
// undoing and redoing it changes nothing.
TEST(PCStackCmdSetTextSettings, RefusesWhatItCannotTake)
{
    const auto hello = textElement("box", "Hello");
    // Kept off an undo stack, so redo() and undo() are called by hand and in a known order.
    PCStackCmdSetTextSettings command(nullptr, nullptr);
    command.setElement(hello.get());
    // Without a text from before, even a null element doesn't count as equal: two absent texts are
    // no match.
    const struct {
        const char* what;
        KXCoreStackTextElement* element;
    } rows[] = {{"no text from before, an element", hello.get()}, {"no text from before, no element", nullptr}};
    for (const auto& row : rows)
        EXPECT_FALSE(command.isEqualToOriginal(row.element)) << row.what;
    // Now the other side is absent: there is a text from before and the element is null, which
    // must not match either.
    command.setOrigElement(hello.get());
    EXPECT_FALSE(command.isEqualToOriginal(nullptr));
    // redo() and undo() return nothing, so the log is where a refusal can be seen. The capture has
    // to start before the calls.
    const LogCapture log;
    command.redo();
    command.undo();
    EXPECT_NE(log.text().find("1026"), std::string::npos) << log.text();
    EXPECT_TRUE(command.text().isEmpty());
}

// The document text of older settings becomes one text layer per box, at the front, and its group goes.
TEST_F(PCDocSnapShot, DocumentTextBecomesTextLayers)
{
    PCStackCtrlrDoc* doc = mDoc->localStackCtrlr();
    ASSERT_TRUE(doc);
    KXCoreStackGroup* group = nullptr;
    ASSERT_OK(doc->makeGroup("group_text_doc", group));
    KXCoreStackBundle* raw = nullptr;
    // The bundle is created on its own from its static description, filled, and put into the group
    // afterwards, which mimics settings that already hold document text.
    ASSERT_OK(KXCoreStackCtrlr::createBundleInstance(
        KXCoreStackCtrlr::bundleInfoWithClassIDStatic("group_text_doc", "bundle_text_doc"), raw));
    const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(raw);
    // The factory returns the base type, and the cast confirms that the description led to a text
    // bundle before its text is set.
    auto* text = dynamic_cast<KXCoreStackBundleText*>(bundle.get());
    ASSERT_TRUE(text);
    const auto elements = KXMakeShared<KXCoreStackTextElements>();
    for (int index = 0; index < 3; ++index)
        elements->addElement(
            textElement(QString("box%1").arg(index), QString("Line %1").arg(index), 0.1 * index).get());
    text->setTextInfo(elements.get());
    ASSERT_OK(group->insertNodeAtIndex(bundle.get(), -1));
    const int before = mDoc->numLayers();

    // Goes from 2 layers to 5. The loop below expects box 0 at index 0 and so on, which puts the
    // photo layers behind the text.
    ASSERT_OK(mDoc->migrateTextToLayers(true, nullptr));
    EXPECT_EQ(mDoc->numLayers(), before + 3);
    for (int index = 0; index < 3; ++index) {
        auto* layer = dynamic_cast<PCStackLayerText*>(mDoc->layerAtIndex(index));
        ASSERT_TRUE(layer) << index;
        EXPECT_TRUE(layer->migrated());
        ASSERT_TRUE(layer->textElement());
        EXPECT_TRUE(layer->textElement()->html().contains(QString("Line %1").arg(index)));
    }
    // Asks the document stack for the group again instead of using the pointer from above, which
    // may no longer be valid once the group has been removed.
    EXPECT_FALSE(doc->groupWithClassID("group_text_doc"));
}

// Newly made text layers are set aside around a rebuild of the document and come back at their places, configured,
// with no message to the listeners; older text layers stay.
TEST_F(PCDocSnapShot, NewlyMadeTextLayersAreSetAsideAndPutBackConfigured)
{
    EXPECT_EQ(mDoc->insertConfigureNewlyCreatedTextLayers(nullptr), kKXErrBadData);
    // These references keep the layers alive while they are out of the document, and let the test
    // check that the same objects come back rather than copies.
    std::vector<KXSharedPtrCpp<PCStackLayerText>> texts;
    for (int index = 0; index < 3; ++index) {
        PCStackLayerText* raw = nullptr;
        ASSERT_OK(mDoc->createTextLayer(QString("Text %1").arg(index),
                                        textElement(QString("t%1").arg(index), "Words").get(), false, raw));
        texts.push_back(KXAdopt(raw));
        // Inserting at 0, 1 and 2 pushes the photo layers to 3 and 4. The raw pointer is still
        // good because the list above has adopted it.
        ASSERT_OK(mDoc->insertLayerAtIndex(raw, index));
    }
    EXPECT_TRUE(texts[0]->layerTextNewlyCreated() && texts[1]->layerTextNewlyCreated());
    // Clearing the flag is what makes this an older text layer, since the stash picks its layers
    // by that flag.
    texts[2]->setLayerTextNewlyCreated(false);
    const int before = mDoc->numLayers();
    ASSERT_EQ(before, 5);
    // Switched on so that the checks after each step notice if the stash or the insertion leaves
    // it off.
    mDoc->setMsgBroadcastingEnabled(true);

    KXCoreStackLayerList* raw = nullptr;
    // Takes texts 0 and 1 out, so the document goes from 5 layers to 3 and the older text layer
    // moves up from index 2 to 0.
    ASSERT_OK(mDoc->createStashedNewlyCreatedTextLayerList(raw));
    const KXSharedPtrCpp<KXCoreStackLayerList> stashed = KXAdopt(raw);
    ASSERT_EQ(stashed->numLayers(), 2);
    EXPECT_EQ(mDoc->numLayers(), before - 2);
    EXPECT_EQ(mDoc->layerAtIndex(0), texts[2].get()) << "the older text layer stays";
    EXPECT_TRUE(mDoc->msgBroadcastingEnabled());

    // The stash keeps track of the old places: texts 0 and 1 return to 0 and 1, which moves the
    // older text layer back to 2.
    ASSERT_OK(mDoc->insertConfigureNewlyCreatedTextLayers(stashed.get()));
    ASSERT_EQ(mDoc->numLayers(), before);
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(mDoc->layerAtIndex(index), texts[index].get()) << index;
    // With the flag cleared these layers now count as older ones, so a later stash would leave
    // them in the document.
    EXPECT_FALSE(texts[0]->layerTextNewlyCreated());
    EXPECT_FALSE(texts[1]->layerTextNewlyCreated());
    EXPECT_TRUE(texts[0]->imageStackCtrlr()->hasPixels()) << "configured";
    EXPECT_TRUE(mDoc->msgBroadcastingEnabled());
}

// A layer whose image stack is of another kind than the application's is passed over where the document updates
// its layers' AI masks.
TEST_F(PCDocSnapShot, ALayerOfAnotherKindIsPassedOverByTheAIMaskUpdate)
{
    const auto other = KXMakeShared<KXCoreStackLayer>();
    other->setImageStackCtrlr(KXMakeShared<StackCtrlrTestKind>().get());
    const auto list = KXMakeShared<KXCoreStackLayerList>();
    // Placed at index 0, so the document has to get past this layer before it reaches the photo
    // layers.
    list->addLayer(other.get(), 0, false);
    ASSERT_OK(mDoc->insertLayers(list.get()));
    ASSERT_EQ(mDoc->layerAtIndex(0), other.get());
    // The layer is there but has no stack of the application's kind. Code that walks the layers
    // has to check this pointer even when the index is valid.
    ASSERT_FALSE(mDoc->localImageStackCtrlr(0));
    EXPECT_OK(mDoc->updateAIQuickMaskMattingVersion());
}

// Resetting the document takes every layer back to its defaults; a part of one layer goes back alone.
TEST_F(PCDocSnapShot, ResettingTheDocumentResetsEveryLayer)
{
    KXCoreStackBundle* bundle = nullptr;
    for (int index : {0, 1})
        ASSERT_OK(stack(index)->makeAdjustmentBundle(bundle));
    // With two layers, index 5 is out of range. The call is refused and both adjustments are still
    // there for the next step.
    EXPECT_EQ(mDoc->reset(5, kPCStackPartAll, false), kKXErrBadParam);
    // Empties layer 0 and leaves layer 1 at 1, so the 0 after resetAll() shows that the reset of
    // the document reached layer 1.
    ASSERT_OK(mDoc->reset(0, kPCStackPartLocalAdjustments, false));
    EXPECT_EQ(adjustments(0), 0);
    EXPECT_EQ(adjustments(1), 1);
    ASSERT_OK(mDoc->resetAll());
    EXPECT_EQ(adjustments(1), 0);
}
