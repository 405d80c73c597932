/*
 * Checks the application layer and its text variant through their public calls: the features they
 * report, how user snapshots are made, found, copied and dropped, and which error code comes back
 * when a part is missing. Layers are built directly, and a null setter takes away the snapshot
 * manager or the image stack to reach the refusing paths. Where a layer is copied with success,
 * its stack has first loaded a picture and been configured. Mask rebuilds are followed to their
 * far end by a counting mask that is placed in a bundle's mask group.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <functional>

namespace {

/// A pixel mask made from the quick mask and from segment anything, which counts the rebuilds that reach it.
class RebuildCountingMask final : public KXCoreStackMaskBundle {
public:
    bool usesPixels() const override { return true; }
    // Both kinds are claimed, so a rebuild sent to the wrong kind of mask would show in the other
    // counter.
    bool usesAIQuickMask() const override { return true; }
    bool usesSegmentAnything() const override { return true; }
    int rebuildAIQuickMask() override
    {
        ++quickMaskRebuilds;
        return kKXNoError;
    }
    int rebuildSegmentAnything() override
    {
        ++segmentAnythingRebuilds;
        return kKXNoError;
    }

    // Nothing resets the counters, so a test reads the total since the mask was made.
    int quickMaskRebuilds = 0;
    int segmentAnythingRebuilds = 0;
};

/// Gives a bundle a mask group of one counting mask, which it returns (borrowed).
RebuildCountingMask* maskBundle(KXCoreStackBundle* bundle)
{
    const auto group = KXMakeShared<KXCoreStackMaskGroup>();
    const auto mask = KXMakeShared<RebuildCountingMask>();
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_OK(group->insertNodeAtIndex(mask.get(), 0));
    bundle->setMask(group.get());
    // Both local owners let go here. The pointer stays good just as long as the bundle holds the
    // group and the group holds the mask.
    return mask.get();
}

} // namespace

TEST(PCStackLayer, IsAnApplicationLayerWithItsUserSnapshots)
{
    const auto layer = KXMakeShared<PCStackLayer>();
    EXPECT_EQ(layer->classID(), "layer_doc");
    ASSERT_TRUE(layer->pcStackCtrlr());
    EXPECT_FALSE(layer->layerTextBundle());
    for (const bool answer : {layer->supportsSelectra(), layer->supportsSegmentAnything(), layer->supportsAIQuickMask(),
                              layer->supportSegmentAnythingMask(), layer->supportsTransform(), layer->supportsSky(),
                              layer->supportsPortrait(), layer->supportsRetouch()})
        EXPECT_TRUE(answer);

    ASSERT_TRUE(layer->userSnapshotMgr());
    // A new manager starts with one snapshot, so later counts are one higher than the number a
    // test has made.
    EXPECT_EQ(layer->userSnapshotMgr()->count(), 1);
    PCStackUserSnapshot* snapshot = nullptr;
    const CFDataPtr data = CFData::make(QByteArray("state"));
    ASSERT_OK(layer->makeUserSnapshot(data.get(), "Warm", snapshot));
    // The lookup ignores case: made as "Warm", found as "warm".
    EXPECT_EQ(layer->userSnapshotWithName("warm"), snapshot);
    EXPECT_EQ(layer->addUserSnapshot(nullptr), kKXErrNoObject);
    // From here the refusals come from the missing manager, not from the arguments; the lookup
    // answers with null.
    layer->setUserSnapshotMgr(nullptr);
    EXPECT_EQ(layer->makeUserSnapshot(data.get(), "Cool", snapshot), kKXErrNoObject);
    EXPECT_FALSE(layer->userSnapshotWithName("Warm"));
}

TEST(PCStackLayer, CopiesCarryTheSnapshotsAndDuplicatesStartAfresh)
{
    const auto layer = KXMakeShared<PCStackLayer>();
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    params->setBaseImage(picture.get());
    params->setEdit(true);
    ASSERT_OK(layer->pcStackCtrlr()->loadImage(params.get()));
    ASSERT_OK(layer->pcStackCtrlr()->configure());
    PCStackUserSnapshot* snapshot = nullptr;
    const CFDataPtr data = CFData::make(QByteArray("state"));
    ASSERT_OK(layer->makeUserSnapshot(data.get(), "Warm", snapshot));

    KXCoreStackLayer* raw = nullptr;
    const LogCapture log;
    // The result is kept instead of asserted at once, so that the copy is adopted before a failed
    // assertion can leave the test and leak it.
    const int copied = layer->createCopy(raw, KXCoreStackCopyParams());
    const KXSharedPtrCpp<KXCoreStackLayer> copy = KXAdopt(raw);
    ASSERT_OK(copied) << log.text();
    auto* pcCopy = dynamic_cast<PCStackLayer*>(copy.get());
    ASSERT_TRUE(pcCopy);
    ASSERT_TRUE(pcCopy->userSnapshotMgr());
    EXPECT_NE(pcCopy->userSnapshotMgr(), layer->userSnapshotMgr());
    // The one snapshot a new layer starts with, plus "Warm".
    ASSERT_EQ(pcCopy->userSnapshotMgr()->count(), 2);
    EXPECT_TRUE(pcCopy->userSnapshotWithName("Warm")->dataEqual(snapshot));
    EXPECT_NE(pcCopy->pcStackCtrlr(), layer->pcStackCtrlr());

    // The variable can be reused, since the first copy already has its owner.
    ASSERT_OK(layer->createDuplicate(raw));
    const KXSharedPtrCpp<KXCoreStackLayer> duplicate = KXAdopt(raw);
    auto* pcDuplicate = dynamic_cast<PCStackLayer*>(duplicate.get());
    ASSERT_TRUE(pcDuplicate);
    // The count of a new layer: a duplicate takes over none of the snapshots made by the user.
    EXPECT_EQ(pcDuplicate->userSnapshotMgr()->count(), 1);
    EXPECT_FALSE(pcDuplicate->userSnapshotWithName("Warm"));

    // Only an application layer is copied into one.
    const auto plain = KXMakeShared<KXCoreStackLayer>();
    EXPECT_EQ(layer->copy(plain.get(), KXCoreStackCopyParams()), kKXErrBadData);
}

// A rebuild of a layer's segment-anything mask reaches the masks of its image stack and of its layer bundle alike.
TEST(PCStackLayer, RebuildsReachTheImageStackAndTheLayerBundle)
{
    ASSERT_OK(registerPCModel());
    const auto layer = KXMakeShared<PCStackLayer>();
    KXCoreStackGroup* develop = nullptr;
    ASSERT_OK(layer->pcStackCtrlr()->makeDevelopGroup(develop));
    ASSERT_TRUE(layer->pcStackCtrlr()->colorBundle());
    ASSERT_TRUE(layer->layerBundle());
    RebuildCountingMask* inStack = maskBundle(layer->pcStackCtrlr()->colorBundle());
    RebuildCountingMask* inLayer = maskBundle(layer->layerBundle());
    EXPECT_TRUE(layer->usesSegmentAnything());

    ASSERT_OK(layer->rebuildSegmentAnything());
    // Exactly one each: 0 would mean that a place was left out, 2 that it was visited twice.
    EXPECT_EQ(inStack->segmentAnythingRebuilds, 1);
    EXPECT_EQ(inLayer->segmentAnythingRebuilds, 1);
    // The counters can't go below zero, so a sum of 0 means that neither mask saw a quick mask
    // rebuild.
    EXPECT_EQ(inStack->quickMaskRebuilds + inLayer->quickMaskRebuilds, 0);
}

// What a layer refuses instead of working through a missing snapshot manager or layer stack; a copy of a layer without
// a manager has none either.
TEST(PCStackLayer, ALayerWithoutItsManagerOrStackRefusesTheWorkOnThem)
{
    const auto withoutManager = KXMakeShared<PCStackLayer>();
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 16});
    params->setBaseImage(picture.get());
    params->setEdit(true);
    // This layer is the source of the copy row, which has to succeed, so its stack is loaded and
    // configured although its manager goes.
    ASSERT_OK(withoutManager->pcStackCtrlr()->loadImage(params.get()));
    ASSERT_OK(withoutManager->pcStackCtrlr()->configure());
    withoutManager->setUserSnapshotMgr(nullptr);
    const auto withoutStack = KXMakeShared<PCStackLayer>();
    withoutStack->setImageStackCtrlr(nullptr);
    const CFDataPtr data = CFData::make(QByteArray("state"));
    PCStackUserSnapshot* snapshot = nullptr;
    KXCoreStackConfig config;
    const auto copy = KXMakeShared<PCStackLayer>();
    PCStackUserSnapshot* made = nullptr;
    // The copy starts with a manager of its own, so finding none at the end shows that copying
    // took it away. The snapshot also gives the first row a real argument, as a null one is
    // refused with the same code.
    ASSERT_OK(copy->makeUserSnapshot(data.get(), "Cool", made));
    // The calls run later, in table order. The first row has to come before the copy row, which
    // removes the manager that "Cool" was made in.
    const struct {
        const char* name;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"user snapshot added without a manager", [&] { return withoutManager->addUserSnapshot(made); },
         kKXErrNoObject},
        {"user snapshot made without a manager",
         [&] { return withoutManager->makeUserSnapshot(data.get(), "Warm", snapshot); }, kKXErrNoObject},
        {"copy of a layer without a manager", [&] { return copy->copy(withoutManager.get(), {}); }, kKXNoError},
        {"retouch cache flushed without a stack", [&] { return withoutStack->flushRetouchCache(config); },
         kKXErrNoObject},
        {"quick mask rebuilt without a stack", [&] { return withoutStack->rebuildAIQuickMask(); }, kKXErrNoObject},
        {"segment anything rebuilt without a stack", [&] { return withoutStack->rebuildSegmentAnything(); },
         kKXErrNoObject},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.code) << row.name;
    // Still null as initialised: the refused call handed out no snapshot.
    EXPECT_FALSE(snapshot);
    EXPECT_FALSE(copy->userSnapshotMgr());
}

// A text layer without a text element to keep in place leaves its properties as they are.
TEST(PCStackLayerText, ALayerWithoutATextElementKeepsItsProperties)
{
    const auto withoutBundle = KXMakeShared<PCStackLayerText>();
    const auto withoutStack = KXMakeShared<PCStackLayerText>();
    withoutStack->setImageStackCtrlr(nullptr);
    // A real, though empty, dictionary, so that the refusal isn't owed to a null argument.
    const CFMutableDictionaryPtr info = CFDictionary::make();
    const struct {
        const char* name;
        PCStackLayerText* layer;
    } rows[] = {{"no text bundle", withoutBundle.get()}, {"no layer stack", withoutStack.get()}};
    for (const auto& row : rows) {
        // Set anew for each layer, to show whether a refused call still wrote to it. 0.25 is exact
        // in binary, so comparing with == holds.
        row.layer->setOpacity(0.25f);
        EXPECT_EQ(row.layer->resetLayerProperties(), kKXErrNoObject) << row.name;
        EXPECT_EQ(row.layer->reloadLayerProperties(info.get()), kKXErrNoObject) << row.name;
        EXPECT_EQ(row.layer->opacity(), 0.25f) << row.name;
    }
}
