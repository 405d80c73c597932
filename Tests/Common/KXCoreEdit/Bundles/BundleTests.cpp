/*
 * Drives stack bundles through filling, archiving, reloading, masking, rendering and walking, and
 * judges them by returned status, archived dictionaries, cache entries and a count of filter
 * outputs. Tests get a bundle from a definition or from `Stack`, which puts counting bundles into
 * groups under a model with a controller. Rendering goes from the highest index to the lowest,
 * each output becoming the next bundle's input, so an edit costs a rebuild of the edited bundle
 * and of those at lower positions. Archive tests go through `archive` and `reloaded`, then compare
 * the second archive with the first. The output counter is static and shared between tests, so a
 * test sets it to zero before it counts.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustment.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustmentRaw.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

/// A model of groups, each holding the counting bundles it is given, with a controller.
struct Stack {
    // Takes one number per group, and numbers `bundles` straight through the groups: `Stack({2,
    // 2})` puts bundles 0 and 1 in group 0, and 2 and 3 in group 1.
    explicit Stack(std::initializer_list<int> bundlesPerGroup)
    {
        for (const int count : bundlesPerGroup) {
            auto group = KXMakeShared<TestGroup>();
            // An index of -1 appends, which keeps the order of `groups` and `bundles` the same as
            // the order of the children.
            model->insertNodeAtIndex(group, -1);
            groups.push_back(group);
            for (int i = 0; i < count; ++i) {
                // The size is read before the push, so amounts rise by a quarter across all
                // groups: four bundles get 0.25, 0.5, 0.75 and 1.
                auto bundle = makeCountingBundle(0.25f * float(bundles.size() + 1));
                group->insertNodeAtIndex(bundle, -1);
                bundles.push_back(bundle);
            }
        }
    }

    /// Renders every group from the last to the first, each bundle from the last to the first.
    KXSharedPtrCpp<KXCoreImage> render(const QString& renderID)
    {
        // The render ID names the cache entry: the lookup below and the creation must use the same
        // one, or the next render with that ID would find nothing.
        KXCoreStackCreateImageParams params(renderID);
        KXSharedPtrCpp<KXCoreImage> current = makeGreyImage();
        for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
            for (int i = (*group)->childCount() - 1; i >= 0; --i) {
                auto* bundle = static_cast<KXCoreStackBundle*>((*group)->children()[size_t(i)]);
                // The cache is asked first, and `createImage` runs only on a miss. The input plays
                // no part in the lookup, so after an edit a stale output would be returned here
                // unless the bundle had dropped it itself.
                KXSharedPtrCpp<KXCoreImage> cached = KXRetain(bundle->outputImage(renderID));
                if (!cached)
                    EXPECT_EQ(bundle->createImage(params, current, cached.outRef()), kKXNoError);
                // A cached output is passed on just like a new one, so a rebuilt bundle gets the
                // kept image of the bundle rendered before it.
                current = cached;
            }
        }
        return current;
    }

    // Declared before the model because the model is built with its address. Members are destroyed
    // in reverse order, so the controller also outlives the model, groups and bundles held here.
    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestModel> model = KXMakeShared<TestModel>(&ctrlr);
    std::vector<KXSharedPtrCpp<TestGroup>> groups;
    std::vector<KXSharedPtrCpp<KXCoreStackBundle>> bundles;
};

// Archives without a delegate. A failure is recorded but doesn't stop the test, so the result is
// returned even then.
CFMutableDictionaryPtr archive(KXCoreStackBundle& bundle)
{
    CFMutableDictionaryPtr info;
    EXPECT_EQ(bundle.createInfo(nullptr, info), kKXNoError);
    return info;
}

// Takes over the reference that the node factory hands out. The result is null if no node was made
// or the node is no bundle, so callers assert on it before use.
KXSharedPtrCpp<KXCoreStackBundle> reloaded(CFDictionaryRef info)
{
    KXCoreStackNode* node = nullptr;
    EXPECT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node), kKXNoError);
    return KXAdopt(dynamic_cast<KXCoreStackBundle*>(node));
}

} // namespace

TEST(Bundle, IsFilledFromItsDefinition)
{
    auto info = makeInfo("bundle_tone_enhancer", {"KXCoreFilterToneEnhancer", "KXCoreFilterToneEnhancer"}, true);
    info->setPermanent(true);
    info->setEmpty(true);
    info->setRenderWeight(42);
    auto bundle = KXMakeShared<KXCoreStackBundle>();
    ASSERT_EQ(bundle->initWithBundleInfo(info.get()), kKXNoError);
    EXPECT_EQ(bundle->classID(), "bundle_tone_enhancer");
    EXPECT_EQ(bundle->bundleName(), "Name of bundle_tone_enhancer");
    EXPECT_TRUE(bundle->permanent() && bundle->empty());
    EXPECT_EQ(bundle->weight(), 42);
    // Two filters give two children although the definition also asks for blending options: that
    // item is held apart from the children and isn't counted.
    ASSERT_EQ(bundle->childCount(), 2);
    ASSERT_TRUE(bundle->hasBlendingOptions());
    EXPECT_EQ(bundle->blendingOptionsItem()->paramInt(kKXBlendingOptionsBlendMode), int(kKXBlendModeNormal));
    // Lookup by class ID does reach the blending options item, even though going through the
    // children by index wouldn't.
    EXPECT_EQ(bundle->stackItemWithClassID("blending_options"), bundle->blendingOptionsItem());
    EXPECT_EQ(bundle->initWithBundleInfo(nullptr), kKXErrBadParam);
}

TEST(Bundle, AnUnregisteredFilterIsLeftOutAndTheOthersAreAdded)
{
    auto bundle = KXMakeShared<KXCoreStackBundle>();
    EXPECT_EQ(
        bundle->initWithBundleInfo(makeInfo("bundle_x", {"KXCoreFilterNoSuchThing", "KXCoreFilterToneEnhancer"}).get()),
        kKXNoError);
    // The skipped filter leaves no gap: the second filter of the definition becomes item 0. The
    // status is still success, so a caller can't tell from it that a filter was left out.
    ASSERT_EQ(bundle->childCount(), 1);
    EXPECT_EQ(bundle->stackItemAtIndex(0)->classID(), "KXCoreFilterToneEnhancer");
}

TEST(Bundle, AKindStartsItsItemsAtItsDeclaredValues)
{
    auto bundle = KXDynamicCast<KXCoreStackBundleAdjustment>(
        makeBundle("bundle_adjustment", {"KXCoreFilterToneEnhancer", "KXCoreFilterColorEnhancer"}));
    ASSERT_TRUE(bundle);
    // The starting value comes from the kind, not from a plain zero, which is what the bundle
    // without items further down reads.
    EXPECT_EQ(bundle->exposure(), -1.0f);
    EXPECT_EQ(bundle->initialMaskType(), kKXCoreStackDefaultMaskBlack);
    EXPECT_FALSE(bundle->hasMask());
    // Red, green and blue all differ, so two of them swapped on the way in or out would show. The
    // middle value 128 would also show a loss in conversion that 0 and 255 could hide.
    bundle->setPaintColor({255, 128, 0, 255});
    const KXColor color = bundle->paintColor();
    EXPECT_EQ(color.red, 255);
    EXPECT_EQ(color.green, 128);
    EXPECT_EQ(color.blue, 0);
    EXPECT_EQ(color.alpha, 255);
    // An adjustment without its items reads zero and ignores writes.
    auto bare = KXMakeShared<KXCoreStackBundleAdjustment>();
    // There is no item to hold the value, so the 2 is dropped and the getter answers 0.
    bare->setExposure(2);
    EXPECT_EQ(bare->exposure(), 0);
}

TEST(Bundle, ArchivesAndReloadsToAnEqualArchive)
{
    auto bundle = makeBundle("bundle_tone_enhancer", {"KXCoreFilterToneEnhancer"}, true);
    bundle->stackItemAtIndex(0)->setParamFloat(CFSTR("ToneEnhancerExposure"), 0.75f);
    bundle->setOptionalBundleName("Mine");
    bundle->setPresetStyleID("style");
    // `makeMask` gives a plain pointer to the bundle's own mask, which is used here without being
    // released.
    KXCoreStackMaskGroup* mask = nullptr;
    ASSERT_EQ(bundle->makeMask(mask), kKXNoError);
    auto instruction = KXMakeShared<KXCoreStackInstruction>();
    instruction->setCmd(KXCoreStackInstruction::kCmdApplyFields);
    // The instruction is set last but before archiving, so that name, style, mask, blending
    // options and instruction all pass through one archive.
    bundle->setInstruction(instruction);

    const CFMutableDictionaryPtr info = archive(*bundle);
    EXPECT_TRUE(KXCoreStackBundle::infoHasMask(info));
    EXPECT_TRUE(KXCoreStackBundle::hasInstructionInfo(info));
    auto copy = reloaded(info);
    ASSERT_TRUE(copy);
    const CFMutableDictionaryPtr again = archive(*copy);
    // Comparing the dictionaries covers what `==` on bundles passes over, such as the optional
    // name. Both archives go into the message, since a bare false wouldn't tell which key differs.
    EXPECT_TRUE(KXUtilsCFDictionaryEqual(info, again.get())) << qPrintable(KXTestDescribe(info)) << "\n"
                                                             << qPrintable(KXTestDescribe(again));
    EXPECT_TRUE(copy->isEqual(bundle, true));
    EXPECT_EQ(copy->optionalBundleName(), "Mine");
    EXPECT_EQ(copy->instruction()->cmd(), KXCoreStackInstruction::kCmdApplyFields);

    CFMutableDictionaryPtr undo;
    // The undo archive is taken while the bundle still has its mask, so the absence of the mask
    // key comes from the kind of archive and not from the bundle.
    ASSERT_EQ(bundle->createInfoUndo(undo), kKXNoError);
    EXPECT_FALSE(KXCoreStackBundle::infoHasMask(undo));
}

TEST(Bundle, NamesAndBlendingOptionsFollowTheArchive)
{
    auto bundle = makeBundle("bundle_tone_enhancer", {"KXCoreFilterToneEnhancer"}, true);
    CFMutableDictionaryPtr info = archive(*bundle);
    info->set(kKXCoreStackBundleKeyOptionalName, "stale");
    bundle->setOptionalBundleName("");
    // An empty name removes a key that the node's dictionary carried.
    EXPECT_FALSE(archive(*bundle)->contains(kKXCoreStackBundleKeyOptionalName));

    info->remove(kKXCoreStackKeyBlendingOptions);
    bundle->setOptionalBundleName("Mine");
    bundle->setPresetStyleID("style");
    // What a missing key does depends on the key. Without blending options the bundle keeps the
    // item it has, but without a style ID the old "style" is cleared to an empty string. The name
    // is in the archive, so "stale" replaces "Mine".
    ASSERT_EQ(bundle->loadInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(bundle->hasBlendingOptions());
    EXPECT_EQ(bundle->optionalBundleName(), "stale");
    EXPECT_EQ(bundle->presetStyleID(), "");

    // A blending options archive that doesn't load keeps the item the bundle had, and the bundle still renders.
    KXCoreStackItem* const before = bundle->blendingOptionsItem();
    // This dictionary has a class ID and the enabled flag but is no usable blending options
    // archive, so the load has something to try and fail on, unlike the missing key above.
    info->set(kKXCoreStackKeyBlendingOptions,
              CFDictionary::make({{kKXCoreStackKeyClassID, "x"}, {kKXCoreStackKeyEnabled, true}}));
    EXPECT_EQ(bundle->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(bundle->blendingOptionsItem(), before);
    auto input = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    // Rendering proves that the kept item is still usable, which the equal pointer alone wouldn't.
    EXPECT_EQ(bundle->createImage(params, input, out.outRef()), kKXNoError);
    EXPECT_TRUE(out);
}

TEST(Bundle, WritesItsOptionalNameUnlessTheDelegateDeclinesIt)
{
    struct Declining final : IKXCoreStackCreateArchiveDelegate {
        bool saveOptionalBundleName() override { return false; }
    };
    auto bundle = makeBundle("bundle_tone_enhancer", {"KXCoreFilterToneEnhancer"}, true);
    bundle->setOptionalBundleName("Mine");
    const auto declining = KXMakeShared<Declining>();
    // The base delegate is the counterpart: it overrides nothing, so a name in its archive shows
    // that writing is the default answer.
    const auto plain = KXMakeShared<IKXCoreStackCreateArchiveDelegate>();

    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(plain.get(), info), kKXNoError);
    EXPECT_EQ(CFDictionaryGet<QString>(info.get(), kKXCoreStackBundleKeyOptionalName), "Mine");
    // `info` still holds the archive with the name from the call before. The key has to be absent
    // afterwards, so nothing of that earlier result may carry over.
    ASSERT_EQ(bundle->createInfo(declining.get(), info), kKXNoError);
    EXPECT_FALSE(info->contains(kKXCoreStackBundleKeyOptionalName));
    // Declining affects one archive only: the bundle keeps its name, and an archive made without a
    // delegate has it again.
    EXPECT_EQ(CFDictionaryGet<QString>(archive(*bundle).get(), kKXCoreStackBundleKeyOptionalName), "Mine");
}

TEST(Bundle, ReloadsInPlaceOnlyWhatTheArchiveHas)
{
    auto bundle = makeBundle("bundle_tone_enhancer", {"KXCoreFilterToneEnhancer", "KXCoreFilterToneEnhancer"});
    KXCoreStackItem* const first = bundle->stackItemAtIndex(0);
    first->setParamFloat(CFSTR("ToneEnhancerExposure"), 1);
    CFMutableDictionaryPtr info = archive(*bundle);
    // The archive holds 1 and the item now 0, so the reload has a visible effect.
    first->setParamFloat(CFSTR("ToneEnhancerExposure"), 0);

    // One archived item for a bundle of two: the reload accepts the shorter list and writes into
    // the existing item. The pointer stays the same, so those who hold the item needn't fetch it
    // again.
    CFMutableArrayPtr one = CFArray::make();
    one->append(CFDictionaryGet<CFArrayRef>(info, kKXCoreStackKeyItems)->at(0));
    info->set(kKXCoreStackKeyItems, one);
    ASSERT_EQ(bundle->reloadInfo(info), kKXNoError);
    EXPECT_EQ(bundle->stackItemAtIndex(0), first);
    EXPECT_EQ(first->paramFloat(CFSTR("ToneEnhancerExposure")), 1);

    // Three archived items for a bundle of two are refused as a whole. The first entry alone would
    // fit and would set the exposure to 1, yet it stays 0, so the count is checked before any item
    // is written.
    CFMutableArrayPtr three = CFArray::make();
    for (int i = 0; i < 3; ++i)
        three->append(one->at(0));
    info->set(kKXCoreStackKeyItems, three);
    first->setParamFloat(CFSTR("ToneEnhancerExposure"), 0);
    EXPECT_EQ(bundle->reloadInfo(info), kKXErrBadData);
    EXPECT_EQ(first->paramFloat(CFSTR("ToneEnhancerExposure")), 0);
}

TEST(Bundle, SnapshotsWithTheApplyCommandReloadNothing)
{
    auto bundle = makeCountingBundle(1);
    CFMutableDictionaryPtr info = archive(*bundle);
    bundle->stackItemAtIndex(0)->setParamFloat(kKXTestCountingAmount, 0);
    // The instruction keeps the command it was constructed with; none is set here.
    auto instruction = KXMakeShared<KXCoreStackInstruction>();
    ASSERT_EQ(KXCoreStackBundle::setInstructionInfo(info, instruction), kKXNoError);
    KXCoreStackReloadSnapShotParams params;
    EXPECT_EQ(bundle->reloadInfoSnapShot(info.get(), params), kKXNoError);
    // The archive says 1 and the item 0. A plain reload would bring back the 1, but the snapshot
    // with this instruction reports success and leaves the 0.
    EXPECT_EQ(bundle->stackItemAtIndex(0)->paramFloat(kKXTestCountingAmount), 0);
}

TEST(Bundle, ResetKeepsTheMaskAndTheUsersName)
{
    auto bundle = makeBundle("bundle_tone_enhancer", {"KXCoreFilterToneEnhancer"}, true);
    KXCoreStackMaskGroup* mask = nullptr;
    ASSERT_EQ(bundle->makeMask(mask), kKXNoError);
    bundle->setOptionalBundleName("Mine");
    bundle->setPresetStyleID("style");
    bundle->stackItemAtIndex(0)->setParamFloat(CFSTR("ToneEnhancerExposure"), 1);
    bundle->blendingOptionsItem()->setParamInt(kKXBlendingOptionsBlendMode, int(kKXBlendModeMultiply));
    // Checked before the reset as well, so that the true answer afterwards is the work of the
    // reset.
    EXPECT_FALSE(bundle->isDefault());
    ASSERT_EQ(bundle->reset(), kKXNoError);
    // The mask and the user's name are still there at this point, so neither of them keeps a
    // bundle from counting as default.
    EXPECT_TRUE(bundle->isDefault());
    // The same mask object survives, not an equal new one, so pointers to it stay valid across a
    // reset.
    EXPECT_EQ(bundle->mask(), mask);
    EXPECT_EQ(bundle->optionalBundleName(), "Mine");
    EXPECT_EQ(bundle->presetStyleID(), "");
    EXPECT_EQ(bundle->blendingOptionsItem()->paramInt(kKXBlendingOptionsBlendMode), int(kKXBlendModeNormal));
}

TEST(Bundle, ComparesItemsAndBlendingButNotNamesOrMasks)
{
    auto a = makeCountingBundle(1);
    auto b = makeCountingBundle(1);
    b->setOptionalBundleName("other");
    KXCoreStackMaskGroup* mask = nullptr;
    ASSERT_EQ(b->makeMask(mask), kKXNoError);
    // `b` differs in name and mask, and `==` passes over both.
    EXPECT_TRUE(*a == *b);
    // The stricter comparison tells the two apart. Since name and mask both differ, this line
    // doesn't show which of them decides.
    EXPECT_FALSE(a->isEqual(b, true));
    b->stackItemAtIndex(0)->setParamFloat(kKXTestCountingAmount, 2);
    EXPECT_TRUE(*a != *b);
}

TEST(Bundle, SupportsAMaskOutsideDevelopAndTransform)
{
    struct Case {
        const char* group;
        const char* bundle;
        bool supports;
    };
    // The tone enhancer stays the same while its group changes, so those rows show the group
    // deciding. The row with the empty bundle uses the group that allows masks, so there the
    // bundle's class decides.
    const Case cases[] {
        {nullptr, "bundle_tone_enhancer", false},           {"group_develop", "bundle_tone_enhancer", false},
        {"group_transform", "bundle_tone_enhancer", false}, {"group_effects", "bundle_empty", false},
        {"group_effects", "bundle_tone_enhancer", true},
    };
    for (const Case& each : cases) {
        // No filters are given, so the answer has to come from the class ID and the group rather
        // than from the items.
        auto bundle = makeBundle(each.bundle, {});
        auto group = KXMakeShared<TestGroup>(each.group ? each.group : "");
        if (each.group)
            group->insertNodeAtIndex(bundle, -1);
        EXPECT_EQ(bundle->supportsMask(), each.supports) << each.group << " " << each.bundle;
        EXPECT_EQ(bundle->path().groupID(), QString(each.group ? each.group : ""));
    }
}

TEST(Bundle, ADisabledBundleOrOneWithoutItemsPassesItsInputThrough)
{
    auto input = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    auto empty = makeBundle("bundle_empty", {});
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(empty->createImage(params, input, out.outRef()), kKXNoError);
    // The very same image comes back, not an equal copy, so passing through costs no new image.
    EXPECT_EQ(out.get(), input.get());

    auto disabled = makeCountingBundle();
    disabled->setEnabled(false);
    ASSERT_EQ(disabled->createImage(params, input, out.outRef()), kKXNoError);
    EXPECT_EQ(out.get(), input.get());
    // A disabled bundle still leaves an entry for the render, with the input as both output and
    // effect. A later lookup with this ID therefore finds an image instead of a miss.
    const KXCoreStackCacheEntry* entry = disabled->stackCache()->entryWithKey("render");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->outputImage(), input.get());
    EXPECT_EQ(entry->effectImage(), input.get());
    // Being disabled doesn't excuse a null input: there would be nothing to pass through.
    EXPECT_EQ(disabled->createImage(params, nullptr, out.outRef()), kKXErrBadParam);
}

TEST(Bundle, ASecondRenderWithTheSameIDBuildsNoFilterOutputs)
{
    Stack stack({3});
    // The counter is static and may hold the outputs of earlier tests.
    KXTestCountingFilter::sOutputs = 0;
    const auto first = stack.render("render");
    EXPECT_EQ(KXTestCountingFilter::sOutputs, 3);
    const auto second = stack.render("render");
    EXPECT_EQ(KXTestCountingFilter::sOutputs, 3);
    // The last output is the same object both times, so the second render came entirely from the
    // caches.
    EXPECT_EQ(first.get(), second.get());
    // Entries belong to one render ID, so a new ID finds none of them: three more outputs make 6.
    stack.render("other");
    EXPECT_EQ(KXTestCountingFilter::sOutputs, 6);
}

TEST(Bundle, AChangeRebuildsThatBundleAndTheOnesRenderedAfterIt)
{
    // Bundle 0 of group 0 is rendered last; bundle 1 of group 1 first.
    Stack stack({2, 2});
    stack.render("render");
    KXTestCountingFilter::sOutputs = 0;
    // The render order is 3, 2, 1, 0. Only bundle 0 lies at or after the edit, so one output is
    // built.
    stack.bundles[0]->stackItemAtIndex(0)->setParamFloat(kKXTestCountingAmount, 2);
    stack.render("render");
    EXPECT_EQ(KXTestCountingFilter::sOutputs, 1);
    EXPECT_GT(stack.ctrlr.changes, 0);

    KXTestCountingFilter::sOutputs = 0;
    // Bundle 2 is the first of group 1. It is rebuilt together with bundles 1 and 0 of group 0,
    // which makes 3: the effect of an edit crosses the group border. Bundle 3 was rendered before
    // it and keeps its output.
    stack.bundles[2]->stackItemAtIndex(0)->setParamFloat(kKXTestCountingAmount, 2);
    stack.render("render");
    EXPECT_EQ(KXTestCountingFilter::sOutputs, 3);
}

TEST(Bundle, AMaskEditKeepsTheBundlesEffectButRebuildsTheOnesAfterIt)
{
    Stack stack({2});
    KXCoreStackMaskGroup* mask = nullptr;
    // Bundle 1 has the higher index, so it is rendered first and bundle 0 takes its output as
    // input.
    ASSERT_EQ(stack.bundles[1]->makeMask(mask), kKXNoError);
    stack.render("render");
    // The entry is kept across the edit and read again below: invalidating empties images inside
    // the entry, and the next render fills the same entry again.
    KXCoreStackCacheEntry* const entry = stack.bundles[1]->stackCache()->entryWithKey("render");
    ASSERT_TRUE(entry && entry->brushImage() && entry->effectImage());
    KXTestCountingFilter::sOutputs = 0;
    // Drops the mask's image but not the effect. The masked bundle can then mix again without
    // running its filter, while its changed output still forces bundle 0 to rebuild.
    stack.bundles[1]->invalidateBrushImage();
    EXPECT_TRUE(entry->effectImage());
    EXPECT_FALSE(entry->brushImage());
    stack.render("render");
    EXPECT_EQ(KXTestCountingFilter::sOutputs, 1); // Only the bundle above.
    EXPECT_TRUE(entry->brushImage());
}

TEST(Bundle, AMaskNeedsAControllerToReachTheRendersGeometry)
{
    auto bundle = makeCountingBundle();
    KXCoreStackMaskGroup* mask = nullptr;
    ASSERT_EQ(bundle->makeMask(mask), kKXNoError);
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    const auto input = makeGreyImage();
    // The bundle stands in no group or model, so there is no controller to ask for the mask's
    // transform, and the render fails rather than leaving the mask out.
    EXPECT_EQ(bundle->createImage(params, input, out.outRef()), kKXErrNoObject);
    // Switching the mask off removes the need for a controller, though the mask itself is still
    // there.
    ASSERT_EQ(bundle->setMaskEnabled(false), kKXNoError);
    EXPECT_EQ(bundle->createImage(params, input, out.outRef()), kKXNoError);
    EXPECT_FALSE(bundle->maskEnabled());
}

TEST(Bundle, MaskCopiesAndPastes)
{
    auto bundle = makeCountingBundle();
    // A marker that is never dereferenced. With no mask to copy, `copyMask` reports success and
    // doesn't write to its argument, so a caller must give the pointer a value beforehand and
    // can't take success as proof of a copy.
    KXCoreStackMaskGroup* untouched = reinterpret_cast<KXCoreStackMaskGroup*>(0x1);
    EXPECT_EQ(bundle->copyMask(untouched), kKXNoError);
    EXPECT_EQ(untouched, reinterpret_cast<KXCoreStackMaskGroup*>(0x1));
    // True even without a mask, so this flag doesn't answer whether there is one.
    EXPECT_TRUE(bundle->maskEnabled());
    EXPECT_EQ(bundle->pasteMask(nullptr), kKXErrBadParam);

    KXCoreStackMaskGroup* mask = nullptr;
    ASSERT_EQ(bundle->makeMask(mask), kKXNoError);
    // Unlike the pointer from `makeMask`, the copy comes with a reference that the caller owns,
    // hence the shared pointer.
    KXSharedPtrCpp<KXCoreStackMaskGroup> copy;
    ASSERT_EQ(bundle->copyMask(copy.outRef()), kKXNoError);
    auto other = makeCountingBundle();
    ASSERT_EQ(other->pasteMask(copy), kKXNoError);
    // Pasting puts in a mask of the bundle's own, equal in content and with the bundle as its
    // parent. The caller's copy stays without that tie.
    EXPECT_NE(other->mask(), copy.get());
    EXPECT_EQ(other->mask()->parent(), other.get());
    EXPECT_TRUE(*other->mask() == *bundle->mask());
    EXPECT_EQ(bundle->defaultMaskTypeWithInvert(), kKXCoreStackDefaultMaskWhite);
}

TEST(BundleIterator, WalksAcrossGroupsAndSkipsEmptyOnes)
{
    // Group 0 holds bundles 0 and 1, group 1 none, group 2 bundle 2, and group 3 bundles 3 and 4.
    Stack stack({2, 0, 1, 2});
    KXCoreStackBundleIterator iterator;
    ASSERT_EQ(iterator.initializeFromBundle(stack.bundles[2].get()), kKXNoError);
    EXPECT_EQ(iterator.previous(), stack.bundles[1].get());
    EXPECT_EQ(iterator.previous(), stack.bundles[0].get());
    EXPECT_EQ(iterator.previous(), nullptr);

    ASSERT_EQ(iterator.initializeFromBundle(stack.bundles[1].get()), kKXNoError);
    // `renderPrevious` goes towards the bundles rendered earlier, which are those at higher
    // positions, so it runs opposite to `previous`. From bundle 1 it crosses the empty group to 2,
    // then 3 and 4.
    EXPECT_EQ(iterator.renderPrevious(), stack.bundles[2].get());
    EXPECT_EQ(iterator.renderPrevious(), stack.bundles[3].get());
    EXPECT_EQ(iterator.renderPrevious(), stack.bundles[4].get());
    EXPECT_EQ(iterator.renderPrevious(), nullptr);

    // A bundle without a parent leaves the iterator alone; one in a non-group fails.
    auto loose = makeCountingBundle();
    EXPECT_EQ(iterator.initializeFromBundle(loose.get()), kKXNoError);
    // Bundle 1, where the walk began, and bundle 4, the last one it gave, both stand at index 1 of
    // their group. Success with a parentless bundle thus means nothing changed, not that the
    // iterator now points to it.
    EXPECT_EQ(iterator.index(), 1);
    auto holder = KXMakeShared<TestModel>();
    holder->insertNodeAtIndex(loose, -1);
    EXPECT_EQ(iterator.initializeFromBundle(loose.get()), kKXErrBadData);

    // A node between the groups that is no group is passed over both ways, not walked into as one.
    TestModel model;
    auto first = KXMakeShared<TestGroup>();
    auto second = KXMakeShared<TestGroup>();
    auto before = makeCountingBundle();
    auto after = makeCountingBundle();
    // This bundle becomes a direct child of the model, next to the groups, where a walk that took
    // every child for a group would go astray.
    auto between = makeCountingBundle();
    first->insertNodeAtIndex(before, -1);
    second->insertNodeAtIndex(after, -1);
    model.insertNodeAtIndex(first, -1);
    model.insertNodeAtIndex(between, -1);
    model.insertNodeAtIndex(second, -1);
    ASSERT_EQ(iterator.initializeFromBundle(after.get()), kKXNoError);
    EXPECT_EQ(iterator.previous(), before.get());
    EXPECT_EQ(iterator.renderPrevious(), after.get());
}

TEST(Bundle, LogsTheCountOfLiveBundles)
{
    KXCoreStackBundle::setLogObjectUse(true);
    // Bundles may be alive elsewhere, so the count is compared with this starting value rather
    // than with zero.
    const int before = KXCoreStackBundle::liveObjectCount();
    {
        auto bundle = KXMakeShared<KXCoreStackBundle>();
        EXPECT_EQ(KXCoreStackBundle::liveObjectCount(), before + 1);
    }
    EXPECT_EQ(KXCoreStackBundle::liveObjectCount(), before);
    // The switch is static, so it is turned off again for the tests that follow.
    KXCoreStackBundle::setLogObjectUse(false);
}

TEST(Bundle, ARawAdjustmentArchivesTheCategoriesItWasMadeFor)
{
    auto bundle = KXDynamicCast<KXCoreStackBundleAdjustmentNew>(
        makeBundle("bundle_adjustment_new", {"KXCoreFilterAdjustmentNew"}));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->initialMaskType(), kKXCoreStackDefaultMaskBlack);
    CFMutableDictionaryPtr info = archive(*bundle);
    // An empty set writes no key at all, which the load further down has to read back as empty.
    EXPECT_FALSE(info->contains(CFSTR("auto_adjustment_categories")));
    bundle->setAutoAdjustmentCategories({7, 3});
    info = archive(*bundle);
    auto loaded = reloaded(info);
    auto* adjustment = dynamic_cast<KXCoreStackBundleAdjustmentNew*>(loaded.get());
    ASSERT_TRUE(adjustment);
    // Given as 7, 3 and expected as 3, 7: the categories are a set, so the order they were given
    // in is lost.
    EXPECT_EQ(adjustment->autoAdjustmentCategories(), std::set<uint32_t>({3, 7}));
    info->remove(CFSTR("auto_adjustment_categories"));
    ASSERT_EQ(adjustment->loadInfo(nullptr, info), kKXNoError);
    // A load without the key clears the categories that were there; it doesn't keep them.
    EXPECT_TRUE(adjustment->autoAdjustmentCategories().empty());
    adjustment->setPaintColor({255, 128, 0, 255});
    EXPECT_EQ(adjustment->paintColor().green, 128);

    // Finalised under a stack controller that is no photo document's, it has no develop bundle to follow; a RAW
    // adjustment's mask there has no RAW stage to be brought into, and its render is refused.
    TestStackCtrlr ctrlr;
    EXPECT_EQ(adjustment->finalize(&ctrlr, false), kKXNoError);
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>("group_adjustment");
    model.insertNodeAtIndex(group, -1);
    auto raw = KXDynamicCast<KXCoreStackBundleAdjustmentRaw>(
        makeBundle("bundle_adjustment_raw", {"KXCoreFilterAdjustmentRaw"}));
    ASSERT_TRUE(raw);
    // With the group in the model, the bundle does have a controller. The same error code as for a
    // bundle without one therefore has another cause here.
    group->insertNodeAtIndex(raw, -1);
    KXCoreStackMaskGroup* mask = nullptr;
    ASSERT_EQ(raw->makeMask(mask), kKXNoError);
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(raw->createImage(params, makeGreyImage().get(), out.outRef()), kKXErrNoObject);
    EXPECT_FALSE(out);
}

TEST(Bundle, AStrokeMakesTheMaskAndKeepsACopyOfItFromBefore)
{
    auto bundle = makeCountingBundle();
    KXCoreFilterBrushMaskParams brush;
    brush.tool = 7; // No tool: the mask is made, but nothing to paint into.
    StrokeElement element;
    EXPECT_EQ(bundle->beginStroke(brush, element), kKXNoError);
    ASSERT_TRUE(bundle->hasMask());
    // Counted before the real stroke, since a new mask group may already hold masks.
    const int masks = bundle->mask()->childCount();
    brush.tool = 0;
    ASSERT_EQ(bundle->beginStroke(brush, element), kKXNoError);
    ASSERT_TRUE(bundle->strokeBefore());
    // The copy has the count from before the stroke and the live mask has one more, so the copy is
    // taken before the stroke's own mask is added.
    EXPECT_EQ(bundle->strokeBefore()->childCount(), masks);
    EXPECT_EQ(bundle->mask()->childCount(), masks + 1);
    EXPECT_EQ(bundle->addToStroke(element), kKXNoError);
    EXPECT_EQ(bundle->endStroke(), kKXNoError);
    EXPECT_TRUE(bundle->strokeAfter());
    auto bare = makeCountingBundle();
    // Without a mask group, continuing or ending a stroke is an error; only `beginStroke` makes
    // the mask.
    EXPECT_EQ(bare->addToStroke(element), kKXErrNoObject);
    EXPECT_EQ(bare->endStroke(), kKXErrNoObject);
    // A mask group with no mask to paint into: the written form would paint through null.
    auto empty = makeCountingBundle();
    KXCoreStackMaskGroup* group = nullptr;
    ASSERT_EQ(empty->makeMask(group), kKXNoError);
    // Removes the first child until none is left. The assertion inside also ends the loop if a
    // removal fails, as the count would then never reach zero.
    while (group->childCount() > 0)
        ASSERT_EQ(group->removeNode(group->children()[0]), kKXNoError);
    ASSERT_FALSE(group->targetMaskBundle());
    EXPECT_EQ(empty->addToStroke(element), kKXErrNoObject);
    EXPECT_EQ(empty->endStroke(), kKXErrNoObject);
    // No mask group to draw the mask of: the written form would draw through null.
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* image = nullptr;
    EXPECT_EQ(bare->createMaskImage(params, image), kKXErrNoObject);
    EXPECT_FALSE(image);
}

// What the bundle would read or write through a null: no dictionary to reload from (read as one without any key, it
// would switch the bundle off and report success), no dictionary or instruction to archive, or no bundle to compare.
TEST(Bundle, RefusesWhatItCannotTake)
{
    auto bundle = makeCountingBundle();
    const auto instruction = KXMakeShared<KXCoreStackInstruction>();
    const CFMutableDictionaryPtr info = CFDictionary::make();
    // The calls are stored as functions and run in the loop, so each status is checked next to the
    // text that names its case.
    const struct {
        const char* input;
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"no dictionary to reload", [&] { return bundle->reloadInfo(nullptr); }, kKXErrBadParam},
        {"no dictionary to write an instruction into",
         [&] { return KXCoreStackBundle::setInstructionInfo(nullptr, instruction); }, kKXErrBadParam},
        {"no instruction to write", [&] { return KXCoreStackBundle::setInstructionInfo(info, nullptr); },
         kKXErrBadParam},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.input;
    EXPECT_TRUE(bundle->enabled());
    // The refused null instruction left no key behind in the dictionary it was given.
    EXPECT_FALSE(info->contains(kKXCoreStackBundleKeyInstruction));
    EXPECT_FALSE(KXCoreStackBundle::infoHasMask(nullptr));
    EXPECT_FALSE(KXCoreStackBundle::hasInstructionInfo(nullptr));
    EXPECT_FALSE(bundle->isEqual(nullptr, true)) << "no bundle to compare with";
}

TEST(Bundle, GradientsAreCountedSelectedAndDeletedByModel)
{
    auto bundle = makeCountingBundle();
    // The test holds its own references until the end, so `first` can still be used for a lookup
    // after the bundle has deleted it.
    __KXPreviewBugModel* const first = KXPreviewBugModelCreate();
    __KXPreviewBugModel* const second = KXPreviewBugModelCreate();
    ASSERT_EQ(bundle->addBug(first, KXCoreStackCreateMaskParams()), kKXNoError);
    ASSERT_EQ(bundle->addBug(second, KXCoreStackCreateMaskParams()), kKXNoError);
    EXPECT_EQ(bundle->bugCount(), 2);
    // Adding a gradient selects it, so the second one is selected without a further call.
    EXPECT_EQ(bundle->selectedBug(), second);
    bundle->setSelectedBug(nullptr);
    EXPECT_EQ(bundle->selectedBug(), bundle->bugModelAtIndex(1)); // None selected: the last one.
    // Two gradients have the indices 0 and 1; index 2 gives null.
    EXPECT_EQ(bundle->bugModelAtIndex(2), nullptr);
    EXPECT_GE(bundle->indexOfBug(first), 0);
    ASSERT_EQ(bundle->deleteBug(first), kKXNoError);
    EXPECT_EQ(bundle->bugCount(), 1);
    EXPECT_EQ(bundle->indexOfBug(first), -1);
    ASSERT_EQ(bundle->makeDepthEstimationMask(KXCoreStackCreateMaskParams()), kKXNoError);
    const int masks = bundle->mask()->childCount();
    // Asking for the depth mask again succeeds but adds no second one, so the count stays the
    // same.
    ASSERT_EQ(bundle->makeDepthEstimationMask(KXCoreStackCreateMaskParams()), kKXNoError);
    EXPECT_EQ(bundle->mask()->childCount(), masks);
    KXPreviewBugModelRelease(first);
    KXPreviewBugModelRelease(second);
}

namespace {

/// A bundle whose blending options item can be replaced, as a failed load once could.
class BundleWithItem : public KXCoreStackBundle {
public:
    using KXCoreStackBundle::setStackItemBlendingOptions;
};

} // namespace

TEST(Bundle, BlendingOptionsThatCannotBeArchivedOrLoadedAreNoSuccess)
{
    auto bundle = KXMakeShared<BundleWithItem>();
    bundle->setClassID("bundle_x");
    bundle->setStackItemBlendingOptions(KXMakeShared<KXCoreStackItem>().get()); // An item without its filter.
    CFMutableDictionaryPtr info;
    EXPECT_NE(bundle->createInfo(nullptr, info), kKXNoError);

    auto plain = makeCountingBundle();
    CFMutableDictionaryPtr good = archive(*plain);
    good->set(kKXCoreStackKeyBlendingOptions, CFDictionary::make({{kKXCoreStackKeyClassID, "x"}}));
    // Here the bundle has no blending options item to fall back on, and the in-place reload
    // reports the failure. It also leaves no half-loaded item behind.
    EXPECT_NE(plain->reloadInfo(good), kKXNoError);
    EXPECT_FALSE(plain->hasBlendingOptions());
}

TEST(Bundle, ReloadingInARealGroupDropsTheGroupsCachedPixels)
{
    // The library's own group is used instead of the counting one, so nothing is overridden on the
    // path from bundle to group.
    auto group = KXMakeShared<KXCoreStackGroup>();
    group->setClassID("group_effects");
    auto bundle = makeCountingBundle(1);
    group->insertNodeAtIndex(bundle, -1);
    const CFMutableDictionaryPtr info = archive(*bundle);
    bundle->stackItemAtIndex(0)->setParamFloat(kKXTestCountingAmount, 0);
    ASSERT_EQ(bundle->reloadInfo(info), kKXNoError);
    EXPECT_EQ(bundle->stackItemAtIndex(0)->paramFloat(kKXTestCountingAmount), 1);
    EXPECT_FALSE(group->cachePixelPair());
    KXCoreStackBundleIterator iterator;
    // The group has no model above it, and the iterator still starts: it needs a group as the
    // bundle's parent, not a whole stack.
    EXPECT_EQ(iterator.initializeFromBundle(bundle.get()), kKXNoError);
    EXPECT_EQ(iterator.group(), group.get());
}

namespace {

/// Another value than `value` for a setting of the declared type.
CFTypePtr anotherValue(const KXCoreStackBundleSetting& declared, CFTypeRef value)
{
    // A string object, so that the comparisons below compare text and not addresses. Each branch
    // returns the declared type, or a load could turn the value down for its type instead of its
    // content.
    const std::string type = declared.type;
    if (type == "bool")
        return CFMake(!CFRead<bool>(value).value_or(false));
    if (type == "int32_t")
        return CFMake(int32_t(CFRead<int32_t>(value).value_or(0) + 7));
    if (type == "float")
        return CFMake(CFRead<float>(value).value_or(0) + 0.25f);
    if (type == "KXPointF") {
        // The two offsets differ, so {0, 0} becomes {3, 5} and swapped coordinates would show.
        const _KXPointF point = CFRead<_KXPointF>(value).value_or(_KXPointF {});
        return CFMake(_KXPointF {point.x + 3, point.y + 5});
    }
    // Any other type name is treated as text, and an empty string becomes "-other".
    return CFMake(CFRead<QString>(value).value_or(QString()) + "-other");
}

/// A mask group's archive without its class ID: the group can't load it.
CFMutableDictionaryPtr unloadableMaskInfo()
{
    // Starts from a valid mask and takes away one key, so the missing class ID is the only reason
    // for the load to fail.
    KXSharedPtrCpp<KXCoreStackMaskGroup> mask;
    EXPECT_EQ(KXCoreStackMaskGroup::createMaskGroup(kKXCoreStackDefaultMaskWhite, mask.outRef()), kKXNoError);
    CFMutableDictionaryPtr info;
    EXPECT_EQ(mask->createInfo(nullptr, info), kKXNoError);
    info->remove(kKXCoreStackKeyClassID);
    return info;
}

} // namespace

TEST(Bundle, ALoadThatFailsLeavesTheSettingsOfItsKindAsTheyWere)
{
    // The borders and the liquify read their own keys whatever the base's load answers.
    const struct {
        const char* classID;
        bool readEvenAfterAFailure;
    } rows[] = {
        {"bundle_color_tone", false},      {"bundle_color_enhancer", false}, {"bundle_effects_black_and_white", false},
        {"bundle_black_and_white", false}, {"bundle_crop", false},           {"bundle_layer", false},
        {"bundle_vignette", false},        {"bundle_textures", false},       {"bundle_sun_flare", false},
        {"bundle_weather", false},         {"bundle_borders", true},         {"bundle_liquify", true},
    };
    for (const auto& row : rows) {
        // Both ways of loading are tried on a new bundle each time, so one run can't leave
        // settings behind for the next.
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(row.classID) + (inPlace ? " reloaded in place" : " loaded"));
            const auto bundle = KXAdopt(dynamic_cast<KXCoreStackBundle*>(
                KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeBundle, row.classID)));
            // The settings must not be empty: the loops over them would otherwise pass without
            // comparing anything.
            ASSERT_TRUE(bundle && bundle->kind() && !bundle->kind()->settings.empty());

            const CFMutableDictionaryPtr info = CFDictionary::make();
            info->set(kKXCoreStackKeyClassID, QString(row.classID));
            info->set(kKXCoreStackKeyEnabled, true);
            std::vector<CFTypePtr> before;
            for (const KXCoreStackBundleSetting& each : bundle->kind()->settings) {
                // Keeps a reference of its own, because the load may replace the bundle's value
                // and the old one is still needed for the comparison.
                before.push_back(CFTypePtr::retain(const_cast<CFTypeRef>(bundle->setting(each.key))));
                // Every archived value differs from the present one, so equality afterwards shows
                // whether the load wrote the setting.
                info->set(each.key, anotherValue(each, bundle->setting(each.key)));
            }
            info->set(kKXCoreStackBundleKeyMask, unloadableMaskInfo());

            const int status = inPlace ? bundle->reloadInfo(info) : bundle->loadInfo(nullptr, info);
            EXPECT_NE(status, kKXNoError);
            for (size_t i = 0; i < before.size(); ++i) {
                const CFStringRef key = bundle->kind()->settings[i].key;
                // The flag turns the expectation round. For "bundle_crop" it is false, so each
                // setting must equal its old value; for "bundle_borders" it is true, so each must
                // have changed despite the failed load.
                EXPECT_EQ(CFEqual(bundle->setting(key), before[i].get()), !row.readEvenAfterAFailure)
                    << qPrintable(KXQtStringUtils::createQStringFromCFStringRef(key));
            }

            // The same archive with a mask that loads gives the bundle every one of its settings.
            info->remove(kKXCoreStackBundleKeyMask);
            // This load shows that the archive's settings were good all along and that the mask
            // alone caused the failure. Most kinds take the new values only now, while the borders
            // and the liquify had them already.
            EXPECT_EQ(inPlace ? bundle->reloadInfo(info) : bundle->loadInfo(nullptr, info), kKXNoError);
            for (const KXCoreStackBundleSetting& each : bundle->kind()->settings)
                EXPECT_TRUE(CFEqual(bundle->setting(each.key), info->value(each.key)))
                    << qPrintable(KXQtStringUtils::createQStringFromCFStringRef(each.key));
        }
    }
}
