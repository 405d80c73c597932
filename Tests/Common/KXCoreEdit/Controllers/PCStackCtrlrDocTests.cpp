/*
 * Tests the document stack controller, which keeps a crop group and still knows an older text
 * group. The fixture gives each test an empty controller, and the tests fill it through
 * makeGroups, through the older text group inserted by hand, or by applying a dictionary or a
 * snapshot taken from a second controller. Many checks compare node addresses, not values, because
 * they ask whether a group or bundle was kept, replaced or put back. Bundle infos are registered
 * per class, not per controller, so they must be in place before any group is made.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/TestSupport.h"

namespace {

class PCStackCtrlrDocTest : public testing::Test {
protected:
    // The bundle infos outlive a single controller, so a group that already has some is skipped
    // instead of being registered twice. A failed ASSERT_OK returns from this function, leaving
    // any later group unregistered.
    static void SetUpTestSuite()
    {
        for (const auto& [group, json] : {std::pair {KXCoreStackSchema::kGroupCrop, KXCoreStackSchema::kCropBundleInfo},
                                          {KXCoreStackSchema::kGroupText, KXCoreStackSchema::kTextBundleInfo}})
            if (KXCoreStackCtrlr::bundleInfos(group).empty())
                ASSERT_OK(KXCoreStackCtrlr::registerBundleInfoMgr(group, json));
    }

    /// The older document text group, with one bundle that isn't at its defaults.
    KXCoreStackGroup* makeTextGroup()
    {
        // KXAdopt takes over the reference that createNodeOfType hands out, so no extra retain is
        // left behind.
        const KXSharedPtrCpp<KXCoreStackGroup> group = KXAdopt(dynamic_cast<KXCoreStackGroup*>(
            KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, KXCoreStackSchema::kGroupText)));
        group->setClassID(KXCoreStackSchema::kGroupText);
        EXPECT_OK(mDoc->insertGroupAtIndex(group.get(), -1));
        const auto text = KXMakeShared<KXCoreStackBundle>();
        text->setClassID("bundle_text_doc");
        EXPECT_OK(group->insertNodeAtIndex(text.get(), -1));
        // The pointer is borrowed: the local reference ends here, and the group lives on only
        // while the stack of mDoc holds it.
        return group.get();
    }

    const KXSharedPtrCpp<PCStackCtrlrDoc> mDoc = KXMakeShared<PCStackCtrlrDoc>();
};

} // namespace

TEST_F(PCStackCtrlrDocTest, HasTheDocumentsPartsAndCropGroup)
{
    EXPECT_EQ(mDoc->ctrlrClassID(), "pc_stack_ctrlr_doc_id");
    // QList equality depends on order, so this also fixes crop before text.
    EXPECT_EQ(PCStackCtrlrDoc::groupIDsForStackPart(kPCStackPartAll),
              QList<QString>({"group_crop_doc", "group_text_doc"}));
    EXPECT_EQ(PCStackCtrlrDoc::groupIDsForStackPart(kPCStackPartText), QList<QString>({"group_text_doc"}));
    EXPECT_TRUE(PCStackCtrlrDoc::groupIDsForStackPart(kPCStackPartDevelop).isEmpty());
    // The text group is listed among the parts above yet isn't supported: it can be found and
    // reset, but counts as an older group.
    EXPECT_FALSE(PCStackCtrlrDoc::groupSupported("group_text_doc"));
    EXPECT_TRUE(PCStackCtrlrDoc::groupSupported("group_crop_doc"));

    ASSERT_OK(mDoc->makeGroups());
    // The second call must find the group already there; a repeated build would show as a child
    // count of 2 below.
    ASSERT_OK(mDoc->makeGroups());
    ASSERT_TRUE(mDoc->cropBundle());
    EXPECT_EQ(mDoc->groupWithClassID("group_crop_doc")->childCount(), 1);

    // Settings at their defaults turn nothing on, and clear nothing.
    PCStackSettings settings;
    // Set beforehand so the test can tell a flag left alone from one written as false.
    settings.setText(true);
    ASSERT_OK(mDoc->availableSettings(settings));
    EXPECT_FALSE(settings.crop());
    EXPECT_TRUE(settings.text());

    KXCoreStackCtrlr* copy = nullptr;
    ASSERT_OK(mDoc->createCopy(copy, KXCoreStackCopyParams()));
    const KXSharedPtrCpp<KXCoreStackCtrlr> held = KXAdopt(copy);
    EXPECT_TRUE(dynamic_cast<PCStackCtrlrDoc*>(copy));
}

TEST_F(PCStackCtrlrDocTest, ResetsOrRemovesTheGroupsOfAPart)
{
    KXCoreStackGroup* text = makeTextGroup();
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    // With false the group stays in the stack as the same object and only loses its bundle, from 1
    // child to 0; the message records that as one change.
    ASSERT_OK(mDoc->reset(kPCStackPartText, false, message.get()));
    ASSERT_EQ(mDoc->groupWithClassID("group_text_doc"), text);
    EXPECT_EQ(text->childCount(), 0);
    ASSERT_EQ(message->changes().size(), 1u);

    // With true the group itself leaves the stack, so `text` must not be used after this call. A
    // null message is accepted.
    ASSERT_OK(mDoc->reset(kPCStackPartText, true, nullptr));
    EXPECT_FALSE(mDoc->groupWithClassID("group_text_doc"));
}

TEST_F(PCStackCtrlrDocTest, TakesTheGroupsOfAnotherDocumentStack)
{
    ASSERT_OK(mDoc->makeGroups());
    KXCoreStackGroup* text = makeTextGroup();
    KXCoreStackBundleCrop* before = mDoc->cropBundle();
    ASSERT_TRUE(before);

    // This stack gets no text group, so its info has no text bundles to bring, and the text group
    // of mDoc must keep its one bundle.
    const auto other = KXMakeShared<PCStackCtrlrDoc>();
    ASSERT_OK(other->makeGroups());
    PCStackSettings all;
    all.setAll();
    CFMutableDictionaryRef info = nullptr;
    ASSERT_OK(other->createPresetInfo(all, info));
    const CFDictionaryPtr held = CFDictionaryPtr::adopt(info);

    ASSERT_OK(mDoc->applyInfo(held.get(), 0));
    ASSERT_TRUE(mDoc->cropBundle());
    EXPECT_NE(mDoc->cropBundle(), before);
    EXPECT_EQ(mDoc->groupWithClassID("group_crop_doc")->childCount(), 1);
    EXPECT_EQ(mDoc->groupWithClassID("group_text_doc"), text);
    EXPECT_EQ(text->childCount(), 1);

    // A snapshot of the document stack puts the crop back, and never the text.
    PCStackSnapShot* raw = nullptr;
    ASSERT_OK(mDoc->createSnapShotForPart(kPCStackPartAll, raw));
    const PCStackSnapShotPtr snapshot = KXAdopt(raw);
    EXPECT_EQ(snapshot->groups().size(), 2u);
    // Kept to check by address that the snapshot puts back this very bundle, not an equal copy.
    KXCoreStackBundleCrop* saved = mDoc->cropBundle();
    ASSERT_OK(mDoc->reset(kPCStackPartAll, false, nullptr));
    EXPECT_EQ(text->childCount(), 0);
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    ASSERT_OK(mDoc->applySnapShot(snapshot.get(), message.get()));
    EXPECT_EQ(mDoc->cropBundle(), saved);
    EXPECT_EQ(text->childCount(), 0);
    EXPECT_FALSE(message->changes().empty());
}

// A snapshot applied to a document stack that has no crop group yet makes the group with the saved crop bundle alone:
// the group's own new crop bundle doesn't stay beside it.
TEST_F(PCStackCtrlrDocTest, ASnapshotMakesAMissingCropGroupWithTheSavedCropOnly)
{
    const auto other = KXMakeShared<PCStackCtrlrDoc>();
    ASSERT_OK(other->makeGroups());
    KXCoreStackBundleCrop* saved = other->cropBundle();
    ASSERT_TRUE(saved);
    PCStackSnapShot* raw = nullptr;
    ASSERT_OK(other->createSnapShot({"group_crop_doc"}, raw));
    const PCStackSnapShotPtr snapshot = KXAdopt(raw);

    ASSERT_FALSE(mDoc->groupWithClassID("group_crop_doc"));
    ASSERT_OK(mDoc->applySnapShot(snapshot.get(), nullptr));
    KXCoreStackGroup* crop = mDoc->groupWithClassID("group_crop_doc");
    ASSERT_TRUE(crop);
    ASSERT_EQ(crop->childCount(), 1);
    // The node is the bundle that `other` made, so the snapshot passes on the object itself.
    EXPECT_EQ(crop->nodeAtIndex(0), saved);
}

// A missing dictionary is refused by the load of the temporary stack, and the groups stay.
// Each row would read through null in the written form, and leaves the groups as they were.
TEST_F(PCStackCtrlrDocTest, ApplyingNoInfoIsRefusedByTheLoad)
{
    const int groups = mDoc->stackModel()->childCount();
    EXPECT_EQ(mDoc->applyInfo(nullptr, 0), kKXErrBadParam);
    EXPECT_EQ(mDoc->stackModel()->childCount(), groups);
    // Only the missing snapshot is at fault here: the test above passes a null message and
    // succeeds.
    EXPECT_EQ(mDoc->applySnapShot(nullptr, nullptr), kKXErrBadParam) << "no snapshot";
    EXPECT_EQ(mDoc->stackModel()->childCount(), groups);
}
