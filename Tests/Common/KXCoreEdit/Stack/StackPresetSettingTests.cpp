/*
 * Checks the tree of preset settings and the lock on a document's raw data. Settings are appended
 * under a root model, which can copy its checked children into a stack instruction, and each
 * setting can turn its key, index and place in the tree into a KXCoreStackPath. The locker test
 * takes the raw data's mutex through a document several times in a row and then tries it from a
 * second thread.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPresetSetting.h"
#include "Common/KXCoreEdit/Stack/KXDocRawDataLocker.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

// Being checked is not enough to be collected: of the three children for which checked() holds or
// was set, only the fully checked plain one reaches the instruction.
TEST(StackPresetSetting, ChecksAndCollectsFullyCheckedChildren)
{
    auto root = KXMakeShared<KXCoreStackPresetSettingModel>();
    EXPECT_TRUE(root->isRoot());
    EXPECT_FALSE(root->atLeastOneChecked());
    KXCoreStackPresetSetting* exposure = root->appendChild("ToneEnhancerExposure", "Exposure", true, false);
    KXCoreStackPresetSetting* whites = root->appendChild("ToneEnhancerWhites", "Whites", false, false);
    // Checked like Exposure but appended with the last flag set, which keeps it out of the
    // instruction below.
    KXCoreStackPresetSetting* holder = root->appendChild("ToneEnhancerBlacks", "Blacks", true, true);
    KXCoreStackPresetSetting* partial = root->appendChild("ToneEnhancerShadows", "Shadows", false, false);
    // A partial state counts as checked() for the setting itself, yet its value is not collected.
    partial->setCheckState(KXCoreStackPresetSetting::kPartiallyChecked);
    EXPECT_TRUE(exposure->checked());
    EXPECT_FALSE(whites->checked());
    EXPECT_TRUE(partial->checked());
    EXPECT_EQ(exposure->parent(), root.get());
    EXPECT_EQ(root->childWithKey(CFSTR("ToneEnhancerWhites")), whites);
    EXPECT_TRUE(root->atLeastOneChecked());

    auto instruction = KXMakeShared<KXCoreStackInstructionColorTone>();
    root->addCheckedToInstruction(instruction);
    EXPECT_TRUE(instruction->exposure());
    EXPECT_FALSE(instruction->blacks());
    EXPECT_FALSE(instruction->shadows());
    // Counting the fields also catches a child that was added under some other name.
    EXPECT_EQ(instruction->fields().size(), 1u);
    (void)holder;

    // Hiding a setting also makes it unchecked and disabled, so a hidden one can't slip into a
    // preset.
    exposure->setHidden(true);
    EXPECT_FALSE(exposure->checked());
    EXPECT_FALSE(exposure->enabled());
    exposure->setHidden(false);
    // Hiding goes one way: setHidden(false) doesn't bring the setting back.
    EXPECT_TRUE(exposure->hidden());
}

TEST(StackPresetSetting, NamesGroupsAndBundlesAsPaths)
{
    auto root = KXMakeShared<KXCoreStackPresetSettingModel>();
    KXCoreStackPresetSetting* group = root->appendChild("group_effects", "Effects", true, false);
    KXCoreStackPresetSetting* bundle = group->appendChild("bundle_glow", "Glow", true, false);
    bundle->setIndex(1);
    KXCoreStackPresetSetting* transform = group->appendChild("bundle_transform", "Transform", true, false);
    transform->setIndex(3);
    EXPECT_EQ(group->createPath().groupID(), "group_effects");
    EXPECT_EQ(bundle->createPath(), KXCoreStackPath("group_effects", "bundle_glow", 1, -1, {}));
    // The key decides before the parent does: bundle_transform names group_transform although it
    // sits under group_effects, while bundle_glow takes its parent's key.
    EXPECT_EQ(transform->createPath(), KXCoreStackPath("group_transform", "bundle_transform", 3, -1, {}));
    EXPECT_TRUE(root->appendChild("group_crop_doc", "", true, false)->createPath().isCrop());
    // A key that is neither a group nor a bundle gives an invalid path instead of an error.
    EXPECT_FALSE(root->appendChild("other", "", true, false)->createPath().isValid());

    // A bundle item outside any tree names no group; no instruction takes nothing.
    auto loose = KXMakeShared<KXCoreStackPresetSetting>();
    loose->setKey(QStringLiteral("bundle_glow"));
    // The index was never set, so it stays at -1 in the path.
    EXPECT_EQ(loose->createPath(), KXCoreStackPath("", "bundle_glow", -1, -1, {}));
    root->addCheckedToInstruction(nullptr);
}

TEST(DocRawDataLocker, HoldsTheRawDataUntilItGoes)
{
    KXDocRawDataLocker none;
    // Without a document the call reports an error and leaves the locker unlocked, so its
    // destructor has nothing to release.
    EXPECT_EQ(none.lock(nullptr), kKXErrNoObject);
    EXPECT_FALSE(none.isLocked());

    KXSharedPtrCpp<IKXRawlixData> data;
    ASSERT_EQ(KXRawlixCreateRawlixData(data.out()), kKXNoError);
    KXDocPtr doc = KXDocCreate();
    KXDocSetRawData(doc, KXDocRawDataCreate(data).get());

    const auto otherThreadCanLock = [&] {
        // std::launch::async forces a real second thread; a deferred task would never start under
        // wait_for, and the answer would be false even with a free mutex.
        auto attempt = std::async(std::launch::async, [&] {
            KXMutexLock(data->mutex());
            KXMutexUnlock(data->mutex());
        });
        return attempt.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    };
    {
        // The inner scope ends the locker's life before the mutex is tried; its destructor is what
        // unlocks.
        KXDocRawDataLocker locker;
        ASSERT_EQ(locker.lock(doc), kKXNoError);
        // A second lock lets go of the first, so that one unlock at the end leaves the data free.
        ASSERT_EQ(locker.lock(doc), kKXNoError);
        IKXRawlixData* locked = nullptr;
        // The third lock in a row also hands out the raw data, which must be the very object given
        // to the document.
        ASSERT_EQ(locker.lockForResize(doc, locked), kKXNoError);
        EXPECT_EQ(locked, data.get());
    }
    // Had the three locks added up, the single release would leave the mutex held and the other
    // thread waiting.
    EXPECT_TRUE(otherThreadCanLock());
}
