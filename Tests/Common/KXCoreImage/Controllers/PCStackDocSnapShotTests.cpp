/*
 * Takes snapshots of a document with two photo layers, changes the layers and puts the snapshots
 * back, for one layer and for the whole document. The number of adjustment bundles in a layer's
 * stack serves as the visible state: tests add bundles, apply a snapshot or reset a part, and
 * count again. Other tests hand in a document stack that can't be restored, and a compressed
 * segment map from which a stack has to make its mask. The fixture builds a new document for each
 * test, so the counts start from zero.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreImage/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Bundles/PCModel.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreImage/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreImage/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreImage/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreImage/Controllers/PCStackDocSnapShot.h"
#include "Common/KXCoreImage/Controllers/PCStackSnapShot.h"
#include "Common/KXCoreImage/Masks/KXAIQuickMask.h"
#include "Common/KXCoreImage/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreImage/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreImage/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Stack/KXCoreStackModel.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

namespace {

// Gives the stack controllers a host whose queries, as the list macro expands them, return true.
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

/// A document of two photo layers, as the editor has it.
class PCDocSnapShot : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        // registerModel receives the address of this host, so it must stay alive after the setup
        // has returned.
        static Host host;
        // Groups that another suite registered singly are taken out before the complete
        // registration. If the develop group is already there, the registry is left as it is.
        if (KXCoreStackCtrlr::bundleInfos("group_develop").empty()) {
            for (const PCModel::Module& module : PCModel::kCatalogueModules)
                KXCoreStackCtrlr::unRegisterBundleInfoMgr(QLatin1String(module.groupClassID));
            ASSERT_OK(PCStackCtrlr::registerModel(&host));
        }
    }

    void SetUp() override
    {
        RenderTest::SetUp();
        // Each layer gets a stack of its own with a different picture variant. They are added in
        // loop order, so index 0 in the tests is Layer 0 and index 1 is Layer 1.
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

    PCStackCtrlr* stack(int index) { return mDoc->localImageStackCtrlr(index); }

    // Returns 0 both for a stack without an adjustment group and for one whose group is empty. A
    // test that has to tell the two apart asks for adjustmentGroup() itself.
    int adjustments(int index)
    {
        KXCoreStackGroup* group = stack(index)->adjustmentGroup();
        return group ? group->childCount() : 0;
    }

    const KXSharedPtrCpp<PCStackDocCtrlr> mDoc = KXMakeShared<PCStackDocCtrlr>();
};

} // namespace

// A snapshot of a layer and the document stack puts the layer back as it was, and carries it onto another layer.
TEST_F(PCDocSnapShot, ALayerSnapshotPutsItsSettingsBack)
{
    ASSERT_EQ(mDoc->numLayers(), 2);
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    ASSERT_EQ(adjustments(0), 1);

    PCStackDocSnapShot* raw = nullptr;
    // The empty apply info asks for nothing extra, which is why the snapshot's canvas rectangle is
    // expected to be empty below.
    ASSERT_OK(mDoc->createSnapshotDocAndLayer(0, {}, raw));
    const KXSharedPtrCpp<PCStackDocSnapShot> snapshot = KXAdopt(raw);
    ASSERT_EQ(snapshot->layerSnapshotCount(), 1);
    EXPECT_TRUE(snapshot->layerSnapshotAtIndex(0)->imageStackSnapShot());
    EXPECT_TRUE(snapshot->layerSnapshotAtIndex(0)->layerInfo());
    // One saved layer means that index 0 is the sole valid one. The indices on either side of it
    // give null rather than an entry.
    EXPECT_FALSE(snapshot->layerSnapshotAtIndex(-1));
    EXPECT_FALSE(snapshot->layerSnapshotAtIndex(1));
    EXPECT_TRUE(KXRectFEmpty(snapshot->canvaRect100())) << "the canvas only when asked";

    // Two more bundles bring the layer to 3. Applying must replace the settings and return to 1; a
    // snapshot that was added to what is there would give 4.
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    ASSERT_EQ(adjustments(0), 3);
    ASSERT_OK(mDoc->applySnapShot(0, snapshot.get()));
    EXPECT_EQ(adjustments(0), 1);

    EXPECT_EQ(adjustments(1), 0);
    ASSERT_OK(mDoc->applySnapShot(1, snapshot.get()));
    EXPECT_EQ(adjustments(1), 1) << "the snapshot's layer goes onto the other layer";
    // An index without a layer applies only the document's parts.
    EXPECT_OK(mDoc->applySnapShot(7, snapshot.get()));

    PCStackDocSnapShot* none = nullptr;
    // The document has layers 0 and 1, so index 5 is refused by both ways of making a snapshot,
    // and the out pointer is still null after them.
    EXPECT_EQ(mDoc->createSnapshotDocAndLayer(5, {}, none), kKXErrBadData);
    KXSharedPtrCpp<PCStackDocSnapShot> held = KXAdopt(none);
    EXPECT_EQ(mDoc->createSnapShotForPart(5, kPCStackPartAll, none), kKXErrBadData);
    EXPECT_FALSE(none);
}

// The whole document: every layer goes back to its own settings, and a saved layer without its layer is skipped.
TEST_F(PCDocSnapShot, ADocumentSnapshotPutsEveryLayerBack)
{
    KXCoreStackBundle* bundle = nullptr;
    for (int index : {0, 1})
        ASSERT_OK(stack(index)->makeAdjustmentBundle(bundle));
    // With applyCanvas set the snapshot records the canvas, in contrast to one made with an empty
    // info.
    PCUserSnapshotApplyInfo info;
    info.applyLayerSettings = true;
    info.applyLayerProperties = true;
    info.applyCanvas = true;
    PCStackDocSnapShot* raw = nullptr;
    ASSERT_OK(mDoc->createSnapshotDocAndLayers(info, raw));
    const KXSharedPtrCpp<PCStackDocSnapShot> snapshot = KXAdopt(raw);
    ASSERT_EQ(snapshot->layerSnapshotCount(), 2);
    EXPECT_EQ(snapshot->layerSnapshotAtIndex(1)->layerIndex(), 1);
    EXPECT_FALSE(KXRectFEmpty(snapshot->canvaRect100()));

    // Each layer now has 2 bundles against the 1 in the snapshot, so the final counts show that
    // both layers were restored.
    for (int index : {0, 1})
        ASSERT_OK(stack(index)->makeAdjustmentBundle(bundle));
    const auto gone = KXMakeShared<PCStackLayerSnapShot>();
    // There is no layer 9 in the document. The entry must not make the whole application fail, nor
    // keep layers 0 and 1 from being restored.
    gone->setLayerIndex(9);
    snapshot->addStackLayerSnapShot(gone.get());
    // The flag is set after the layer snapshot was added, so setMerge has to pass it on to entries
    // the snapshot already holds.
    snapshot->setMerge(true);
    EXPECT_TRUE(gone->merge()) << "the merge flag reaches the saved layers";
    ASSERT_OK(mDoc->applySnapShotDocAndLayers(snapshot.get()));
    EXPECT_EQ(adjustments(0), 1);
    EXPECT_EQ(adjustments(1), 1);
}

// A document stack that cannot be put back is reported, not passed over.
TEST_F(PCDocSnapShot, AFailedDocumentStackIsReported)
{
    // A saved bundle with neither its object nor its state can't be put back.
    const auto group = KXMakeShared<PCStackSnapShotGroup>();
    group->setClassID("group_crop_doc");
    group->items().emplace_back();
    const auto docStack = KXMakeShared<PCStackSnapShot>();
    docStack->addGroup(group.get());
    const auto snapshot = KXMakeShared<PCStackDocSnapShot>();
    snapshot->setDocStackSnapShot(docStack.get());
    // This snapshot holds no layer snapshots, so the failure can come only from its document
    // stack. Both ways of applying have to return it.
    EXPECT_NE(mDoc->applySnapShot(0, snapshot.get()), kKXNoError);
    EXPECT_NE(mDoc->applySnapShotDocAndLayers(snapshot.get()), kKXNoError);
}

// Resetting a part removes what isn't permanent; the changes are recorded.
TEST_F(PCDocSnapShot, ResettingAPartEmptiesItsGroups)
{
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    ASSERT_OK(stack(0)->makeAdjustmentBundle(bundle));
    // The comparison has a direction. Called on the stack that holds the extra group it lists
    // nothing; called on the other stack it names that group, so the two calls can't be swapped.
    EXPECT_EQ(stack(0)->changedGroups(stack(1)), QList<QString>()) << "groups only this stack holds aren't listed";
    EXPECT_TRUE(stack(1)->changedGroups(stack(0)).contains("group_adjustment"));
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    // With false as the second argument the bundles go, and the change is recorded in the message.
    ASSERT_OK(stack(0)->reset(kPCStackPartLocalAdjustments, false, message.get()));
    EXPECT_EQ(adjustments(0), 0);
    EXPECT_TRUE(message->lastChange());
    // The message may be null. The group is looked up directly afterwards because adjustments()
    // would return 0 whether the group was removed or just emptied.
    ASSERT_OK(stack(0)->reset(kPCStackPartLocalAdjustments, true, nullptr));
    EXPECT_FALSE(stack(0)->adjustmentGroup()) << "with remove, the group goes";
}

// A stack whose model carries the compressed segment map gets its mask from it, and keeps it.
TEST_F(PCDocSnapShot, TheSegmentMapComesFromTheSettingsWithoutTheModel)
{
    const auto mask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(mask->initializeFromRect({0, 0, 48, 32}));
    const __CFData* compressed = nullptr;
    ASSERT_OK(mask->createCompressedData(compressed));
    // The compressed data is adopted so that the reference from createCompressedData is released
    // when the test ends, whatever the model does with its own.
    const KXSharedPtrC<CFDataRef> held = KXSharedPtrC<CFDataRef>::adopt(compressed);
    stack(0)->stackModel()->setCompresedSegmentMap(held.get());
    // The map in the settings is enough for the stack to report a mask, before makeAIQuickMask has
    // been called.
    EXPECT_TRUE(stack(0)->hasAIQuickMask());

    KXAIQuickMask* first = nullptr;
    KXAIQuickMask* second = nullptr;
    ASSERT_OK(stack(0)->makeAIQuickMask(nullptr, first));
    ASSERT_OK(stack(0)->makeAIQuickMask(nullptr, second));
    // Both calls return the same object, yet each gives its caller a reference to release, so each
    // pointer is adopted separately.
    const KXSharedPtrCpp<KXAIQuickMask> a = KXAdopt(first), b = KXAdopt(second);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get()) << "the held mask is handed out again";
    // The mask has gone through compression and back, and has to equal the one it was made from.
    EXPECT_TRUE(a->isEqual(mask.get()));
    EXPECT_FALSE(stack(1)->hasAIQuickMask());
}
