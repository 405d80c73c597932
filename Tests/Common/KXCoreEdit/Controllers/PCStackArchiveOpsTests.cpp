#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/TestSupport.h"

#include <functional>

namespace {

/// Filter archives and merges on layer stacks of settings alone.
class PCStackArchiveOps : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_OK(registerPCModel()); }

    /// The archive of one bundle of the kind, as a filter archive is written.
    static KXSharedPtrC<CFDataRef> filterArchive(const char* bundleID)
    {
        KXCoreStackBundle* raw = nullptr;
        EXPECT_OK(KXCoreStackCtrlr::createBundleInstance(
            KXCoreStackCtrlr::bundleInfoWithClassIDStatic("group_effects", bundleID), raw));
        const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(raw);
        CFMutableDictionaryPtr info;
        EXPECT_OK(bundle->createInfo(nullptr, info));
        return KXSharedPtrC<CFDataRef>::adopt(KXUtilsCreateXMLData(info.get()));
    }

    static KXSharedPtrC<CFDataRef> archiveOf(PCStackCtrlr& stack)
    {
        const __CFData* raw = nullptr;
        EXPECT_OK(stack.createArchive(nullptr, raw));
        return KXSharedPtrC<CFDataRef>::adopt(raw);
    }

    QStringList effects(PCStackCtrlr& stack)
    {
        QStringList ids;
        if (KXCoreStackGroup* group = stack.effectsGroup())
            for (KXCoreStackNode* node : group->children())
                ids << node->classID();
        return ids;
    }

    const KXSharedPtrCpp<PCStackCtrlr> mStack = KXMakeShared<PCStackCtrlr>();
};

} // namespace

// A filter archive reloads the target of its kind in place, replaces a target of another kind at its index, and
// without a target in the effects goes first and becomes the target.
TEST_F(PCStackArchiveOps, AFilterArchiveTakesThePlaceOfTheTarget)
{
    EXPECT_EQ(mStack->loadFilterArchive(nullptr, nullptr), kKXErrBadParam);
    const KXSharedPtrC<CFDataRef> vignette = filterArchive("bundle_vignette");
    const KXSharedPtrC<CFDataRef> splitTone = filterArchive("bundle_split_tone");
    ASSERT_TRUE(vignette && splitTone);

    ASSERT_OK(mStack->loadFilterArchive(vignette.get(), nullptr));
    ASSERT_TRUE(mStack->targetBundle());
    EXPECT_EQ(mStack->targetBundle()->classID(), "bundle_vignette");
    EXPECT_EQ(effects(*mStack).front(), "bundle_vignette");
    const int count = int(effects(*mStack).size());

    KXCoreStackBundle* target = mStack->targetBundle();
    ASSERT_OK(mStack->loadFilterArchive(vignette.get(), nullptr));
    EXPECT_EQ(mStack->targetBundle(), target) << "a filter of the target's kind reloads it";
    EXPECT_EQ(int(effects(*mStack).size()), count);

    const int index = mStack->effectsGroup()->indexOfNode(target);
    ASSERT_OK(mStack->loadFilterArchive(splitTone.get(), nullptr));
    EXPECT_EQ(int(effects(*mStack).size()), count);
    EXPECT_EQ(mStack->targetBundle()->classID(), "bundle_split_tone");
    EXPECT_EQ(mStack->effectsGroup()->indexOfNode(mStack->targetBundle()), index);
    EXPECT_FALSE(effects(*mStack).contains("bundle_vignette"));

    KXCoreStackBundle* inserted = nullptr;
    ASSERT_OK(mStack->insertFilterArchiveAtIndex(vignette.get(), 0, inserted));
    EXPECT_EQ(mStack->targetBundle(), inserted);
    const KXSharedPtrCpp<KXCoreStackBundle> owned = KXAdopt(inserted);
    EXPECT_EQ(mStack->insertFilter({}, "bundle_vignette", 0, inserted), kKXErrBadParam);
}

// A bundle handed out by an insertion holds a reference of the caller's: it outlives its removal from the stack.
TEST_F(PCStackArchiveOps, AnInsertedBundleIsTheCallersToo)
{
    const KXSharedPtrC<CFDataRef> vignette = filterArchive("bundle_vignette");
    ASSERT_TRUE(vignette);
    using Insert = std::function<int(KXCoreStackBundle*&)>;
    for (const Insert& insert :
         {Insert([&](KXCoreStackBundle*& out) { return mStack->insertFilterArchiveAtIndex(vignette.get(), 0, out); }),
          Insert([&](KXCoreStackBundle*& out) {
              return mStack->insertFilter("group_effects", "bundle_vignette", 0, out);
          })}) {
        KXCoreStackBundle* raw = nullptr;
        ASSERT_OK(insert(raw));
        const KXSharedPtrCpp<KXCoreStackBundle> owned = KXAdopt(raw);
        const int held = owned->RefCount();
        ASSERT_OK(mStack->removeBundle(owned.get(), nullptr));
        mStack->setTargetBundle(nullptr);
        EXPECT_LT(owned->RefCount(), held);
        EXPECT_EQ(owned->RefCount(), 1);
        EXPECT_EQ(owned->classID(), "bundle_vignette");
    }
}

// Merging an archive replaces only the groups it holds; an archive without groups is refused.
TEST_F(PCStackArchiveOps, AMergeReplacesOnlyTheGroupsOfTheArchive)
{
    KXCoreStackBundle* bundle = nullptr;
    KXCoreStackGroup* transform = nullptr;
    ASSERT_OK(mStack->makeTransformGroup(transform));
    ASSERT_OK(mStack->makeVignetteBundle(bundle));
    const auto other = KXMakeShared<PCStackCtrlr>();
    ASSERT_OK(other->makeSplitToneBundle(bundle));
    ASSERT_OK(other->makeFilmGrainBundle(bundle));
    ASSERT_OK(mStack->mergeArchive(archiveOf(*other).get()));
    EXPECT_TRUE(effects(*mStack).contains("bundle_split_tone"));
    EXPECT_FALSE(effects(*mStack).contains("bundle_vignette")) << "the effects group was replaced";
    ASSERT_TRUE(mStack->transformGroup()) << "a group that the archive lacks stays";
    EXPECT_TRUE(mStack->transformBundle());

    const auto empty = KXMakeShared<PCStackCtrlr>();
    EXPECT_EQ(mStack->mergeArchiveFiltered(0, archiveOf(*empty).get()), kKXErrNotFound);
}

// A filter needs applying again unless the other stack differs only in this stack's target of the effects.
TEST_F(PCStackArchiveOps, AFilterRequiresAnUpdateOnlyForMoreThanItsTarget)
{
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(mStack->makeVignetteBundle(bundle));
    mStack->setTargetBundle(bundle);
    const auto other = KXMakeShared<PCStackCtrlr>();
    ASSERT_OK(other->loadArchive(archiveOf(*mStack).get()));
    other->setTargetBundle(other->effectsGroup()->bundleAtIndex(mStack->effectsGroup()->indexOfNode(bundle)));
    EXPECT_FALSE(mStack->filterRequiresUpdate(other.get())) << "the same stack";

    KXCoreStackBundle* extra = nullptr;
    ASSERT_OK(other->makeFilmGrainBundle(extra));
    EXPECT_TRUE(mStack->filterRequiresUpdate(other.get())) << "one more effects bundle";

    // Two equal stacks whose targets lie outside their effects: the targets share no index of the effects.
    const auto outside = KXMakeShared<PCStackCtrlr>();
    KXCoreStackGroup* transform = nullptr;
    ASSERT_OK(outside->makeTransformGroup(transform));
    ASSERT_OK(outside->makeVignetteBundle(bundle));
    const auto same = KXMakeShared<PCStackCtrlr>();
    ASSERT_OK(same->loadArchive(archiveOf(*outside).get()));
    ASSERT_TRUE(outside->transformBundle() && same->transformBundle());
    outside->setTargetBundle(outside->transformBundle());
    same->setTargetBundle(same->transformBundle());
    ASSERT_TRUE(outside->changedGroups(same.get()).isEmpty());
    EXPECT_TRUE(outside->filterRequiresUpdate(same.get())) << "neither target is in the effects";
}

// A preset needs applying again when the stacks differ in a group that the preset doesn't hold; a change that the
// preset holds is its own doing. Without a preset stack every changed group counts.
TEST_F(PCStackArchiveOps, APresetRequiresAnUpdateForChangesItDoesNotHold)
{
    KXCoreStackBundle* bundle = nullptr;
    ASSERT_OK(mStack->makeVignetteBundle(bundle));
    const auto other = KXMakeShared<PCStackCtrlr>();
    ASSERT_OK(other->loadArchive(archiveOf(*mStack).get()));
    QList<QString> changed {"stale"};
    EXPECT_FALSE(mStack->presetRequiresUpdateStage1(other.get(), changed));
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(mStack->presetRequiresUpdate(other.get(), nullptr)) << "the same stack";

    ASSERT_OK(other->makeFilmGrainBundle(bundle));
    EXPECT_FALSE(mStack->presetRequiresUpdateStage1(other.get(), changed));
    EXPECT_EQ(changed, QList<QString> {"group_effects"});
    const auto withEffects = KXMakeShared<PCStackCtrlr>();
    ASSERT_OK(withEffects->makeVignetteBundle(bundle));
    const auto withoutEffects = KXMakeShared<PCStackCtrlr>();
    KXCoreStackGroup* group = nullptr;
    ASSERT_OK(withoutEffects->makeTransformGroup(group));
    EXPECT_FALSE(mStack->presetRequiresUpdate(other.get(), withEffects.get())) << "the preset holds the effects";
    EXPECT_TRUE(mStack->presetRequiresUpdate(other.get(), withoutEffects.get()));
    EXPECT_TRUE(mStack->presetRequiresUpdate(other.get(), nullptr)) << "no preset holds the change";
}
