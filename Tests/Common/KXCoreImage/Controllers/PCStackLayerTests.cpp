/*
 * Checks what an application layer offers when new, how it looks up and stores user snapshots, and
 * what a copy and a duplicate take over from it. The snapshot manager ties the tests together: a
 * new layer's manager already counts one snapshot, so 2 means that a named one was added or
 * copied, and 1 means a fresh start.
 */
#include "Common/KXCoreImage/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreImage/Controllers/PCStackLayer.h"
#include "Common/KXCoreImage/Stack/KXCoreStackImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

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
    EXPECT_EQ(layer->userSnapshotMgr()->count(), 1);
    PCStackUserSnapshot* snapshot = nullptr;
    const CFDataPtr data = CFData::make(QByteArray("state"));
    ASSERT_OK(layer->makeUserSnapshot(data.get(), "Warm", snapshot));
    // The snapshot was stored as "Warm"; the lookup by name doesn't depend on case.
    EXPECT_EQ(layer->userSnapshotWithName("warm"), snapshot);
    EXPECT_EQ(layer->addUserSnapshot(nullptr), kKXErrNoObject);
    // A layer may be without a manager. Making a snapshot then returns an error and looking one up
    // gives null, instead of reading through the missing manager.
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
    const int copied = layer->createCopy(raw, KXCoreStackCopyParams());
    // The result is adopted before its status is checked, so a layer handed out along with an
    // error would still be released.
    const KXSharedPtrCpp<KXCoreStackLayer> copy = KXAdopt(raw);
    ASSERT_OK(copied) << log.text();
    auto* pcCopy = dynamic_cast<PCStackLayer*>(copy.get());
    ASSERT_TRUE(pcCopy);
    ASSERT_TRUE(pcCopy->userSnapshotMgr());
    // The copy has its own manager, with the new layer's one snapshot and Warm in it. Warm is
    // compared by its data, since the snapshot belongs to another manager.
    EXPECT_NE(pcCopy->userSnapshotMgr(), layer->userSnapshotMgr());
    ASSERT_EQ(pcCopy->userSnapshotMgr()->count(), 2);
    EXPECT_TRUE(pcCopy->userSnapshotWithName("Warm")->dataEqual(snapshot));
    EXPECT_NE(pcCopy->pcStackCtrlr(), layer->pcStackCtrlr());

    // `raw` can be used again because the first copy is already held by `copy`.
    ASSERT_OK(layer->createDuplicate(raw));
    const KXSharedPtrCpp<KXCoreStackLayer> duplicate = KXAdopt(raw);
    auto* pcDuplicate = dynamic_cast<PCStackLayer*>(duplicate.get());
    ASSERT_TRUE(pcDuplicate);
    EXPECT_EQ(pcDuplicate->userSnapshotMgr()->count(), 1);
    EXPECT_FALSE(pcDuplicate->userSnapshotWithName("Warm"));

    // Only an application layer is copied into one.
    const auto plain = KXMakeShared<KXCoreStackLayer>();
    // A layer of the plain base class has no place for the stack and snapshots of an application
    // layer, so copying into it is refused.
    EXPECT_EQ(layer->copy(plain.get(), KXCoreStackCopyParams()), kKXErrBadData);
}
