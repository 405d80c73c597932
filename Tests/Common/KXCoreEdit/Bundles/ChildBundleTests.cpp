/*
 * Checks child bundles, which present part of a parent develop bundle's settings. The child reads
 * and writes the parent's values: archiving a child copies them out under "child_data", and
 * loading writes them back into the parent. So the tests set a value on the parent, archive the
 * child, change the parent, load the child and read the parent again. Auto develop also keeps
 * state of its own for its features, which follows different rules on load and reset. A child
 * without a parent, or under one without the decoder item, must cope with having no values.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChildAutoDevelop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Platform/Core/KXDictionary.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Makes the parent with both of its filters. The children reach their values through the item of
// the first one, the decoder; the tests of a missing item build a parent with the second filter
// alone.
KXSharedPtrCpp<KXCoreStackBundleColorTone> makeDevelop()
{
    return KXDynamicCast<KXCoreStackBundleColorTone>(
        makeBundle("bundle_color_tone", {"KXCoreFilterRAWDecodeStage2", "KXCoreFilterColorEnhancer"}));
}

// Builds a child with no filter items of its own and attaches it to the parent. A null parent is
// allowed and leaves the child an orphan.
template <class Child>
KXSharedPtrCpp<Child> makeChild(const char* classID, KXCoreStackBundle* parent)
{
    auto child = KXDynamicCast<Child>(makeBundle(classID, {}));
    EXPECT_TRUE(child);
    if (child && parent)
        child->setParentBundle(parent);
    return child;
}

// The using declaration makes the inherited setter callable from a test, which needs it to plant
// an item that cannot be archived.
class DetailsWithBlending : public KXCoreStackBundleChildDetails {
public:
    using KXCoreStackBundleChildDetails::setStackItemBlendingOptions;
};

// Starts from a null dictionary that createInfo fills. A failure is recorded, but whatever the
// pointer then holds is still returned.
CFMutableDictionaryPtr archive(KXCoreStackBundle& bundle)
{
    CFMutableDictionaryPtr info;
    EXPECT_EQ(bundle.createInfo(nullptr, info), kKXNoError);
    return info;
}

} // namespace

TEST(ChildBundle, ArchivesAndLoadsItsParentsValues)
{
    auto develop = makeDevelop();
    auto details = makeChild<KXCoreStackBundleChildDetails>("bundle_details", develop);
    develop->setSharpness(0.7f);
    const CFMutableDictionaryPtr info = archive(*details);
    // Moves the parent away from the archived 0.7, so reading 0.7 after the load shows that the
    // child wrote it back into the parent.
    develop->setSharpness(0.1f);
    ASSERT_EQ(details->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(develop->sharpness(), 0.7f);
    EXPECT_FALSE(details->isDefault());
    // The parent now holds what the archive holds, so there is no difference to report.
    EXPECT_FALSE(details->hotPixelsChanged(info));

    // Without child data the parent keeps its values.
    info->remove(CFSTR("child_data"));
    develop->setSharpness(0.2f);
    ASSERT_EQ(details->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(develop->sharpness(), 0.2f);

    // With no parent there are no values to archive and no default name to take, so both calls
    // report kKXErrNoObject.
    auto orphan = makeChild<KXCoreStackBundleChildDetails>("bundle_details", nullptr);
    CFMutableDictionaryPtr none;
    EXPECT_EQ(orphan->createInfo(nullptr, none), kKXErrNoObject);
    KXCoreStackResetNameParams params;
    EXPECT_EQ(orphan->resetName(params), kKXErrNoObject);
    // A base load that fails is no success.
    const CFMutableDictionaryPtr empty = CFDictionary::make();
    EXPECT_EQ(details->loadInfo(nullptr, empty), kKXErrBadData);

    // Nor is a base archive that fails: here a blending options item without its filter cannot be written.
    auto broken = KXMakeShared<DetailsWithBlending>();
    broken->setParentBundle(develop);
    broken->setStackItemBlendingOptions(KXMakeShared<KXCoreStackItem>().get());
    CFMutableDictionaryPtr failed;
    EXPECT_NE(broken->createInfo(nullptr, failed), kKXNoError);
}

// A child whose parent lost its decoder item (an archive without it), or that has no parent, has no item to read or
// write: it archives no values, loads none, switches only itself and answers for no item, rather than reach through
// the missing item.
TEST(ChildBundle, WithoutItsParentsItemItGivesAndTakesNoValues)
{
    auto develop = makeDevelop();
    auto details = makeChild<KXCoreStackBundleChildDetails>("bundle_details", develop);
    develop->setSharpness(0.7f);
    // A complete archive from a healthy child, loaded further down into the child whose parent has
    // no decoder.
    const CFMutableDictionaryPtr info = archive(*details);
    auto bare
        = KXDynamicCast<KXCoreStackBundleColorTone>(makeBundle("bundle_color_tone", {"KXCoreFilterColorEnhancer"}));
    ASSERT_TRUE(bare);
    auto lost = makeChild<KXCoreStackBundleChildDetails>("bundle_details", bare);
    // The archive still succeeds and contains "child_data", but as an empty dictionary. An empty
    // dictionary is different from the missing key, which the test above covers.
    const CFMutableDictionaryPtr written = archive(*lost);
    const CFDictionaryRef data = written->get<CFDictionaryRef>(CFSTR("child_data"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->count(), 0);
    // The archive offers values and there is no item to take them; the load still reports success.
    EXPECT_EQ(lost->loadInfo(nullptr, info), kKXNoError);
    lost->setEnabled(false);
    EXPECT_FALSE(lost->enabled());
    EXPECT_TRUE(lost->isDefault());
    auto orphan = makeChild<KXCoreStackBundleChildDetails>("bundle_details", nullptr);
    EXPECT_FALSE(orphan->stackItemWithClassID("KXCoreFilterRAWDecodeStage2"));
    // A lens correction without its develop bundle, or under one without a decoder, has no lens to read or write.
    for (KXCoreStackBundle* const parent :
         {static_cast<KXCoreStackBundle*>(nullptr), static_cast<KXCoreStackBundle*>(bare.get())}) {
        auto lens = makeChild<KXCoreStackBundleChildLensCorrection>("bundle_lens_correction", parent);
        ASSERT_TRUE(lens);
        // The setters get real values here, so the empty getters below show that nothing was
        // stored anywhere.
        lens->setBaseLensData("Make", "Model", "Lens", "Zoom", 2.8f, 50, 75);
        lens->setLensData("Make", "Model", "Lens", "Zoom", 2.8f, 50, 75, true);
        lens->setManualInfo(1, 1, 1, 1, 1, 1);
        lens->updateLensData();
        EXPECT_TRUE(lens->cameraMake().isEmpty());
        EXPECT_FALSE(lens->hasManualSettings() || lens->hasBuiltInSettings() || lens->isActive());
        auto automatic = makeChild<KXCoreStackBundleChildAutoDevelop>("bundle_auto_develop", parent);
        ASSERT_TRUE(automatic);
        automatic->setAmount(0.5f);
        automatic->setMethod("method");
        // The 0.5 set above is dropped, and the amount reads as 0.
        EXPECT_EQ(automatic->amount(), 0);
        EXPECT_TRUE(automatic->method().isEmpty());
    }
}

// A child's enabled flag and the parent's switch are two separate values. The test shows when a
// load copies the first to the second.
TEST(ChildBundle, EnablingWritesTheParentsSwitchOnlyWhenTheArchiveChangesIt)
{
    auto develop = makeDevelop();
    auto lens = makeChild<KXCoreStackBundleChildLensCorrection>("bundle_lens_correction", develop);
    EXPECT_EQ(lens->presetStyleID(), KXCoreStackBundleChildLensCorrection::kFactoryDefaultStyleID);
    CFMutableDictionaryPtr info = archive(*lens);
    // The child was archived as enabled. With the flag turned to false, the first load changes the
    // child and so also switches the parent off.
    info->set(kKXCoreStackKeyEnabled, false);
    develop->rawFilter()->setEnableLensCorrect(true);
    ASSERT_EQ(lens->loadInfo(nullptr, info), kKXNoError);
    EXPECT_FALSE(develop->rawFilter()->enableLensCorrect());
    // Turns the parent's switch on without telling the child. The second load brings the same
    // false that the child already has, so nothing is written and the switch stays on.
    develop->rawStackItem()->setParamBool(kKXDevelopEnableLensCorrect, true);
    ASSERT_EQ(lens->loadInfo(nullptr, info), kKXNoError); // Unchanged flag: the parent is left alone.
    EXPECT_TRUE(develop->rawFilter()->enableLensCorrect());
}

TEST(ChildBundle, ComparesByTheParentsValues)
{
    auto first = makeDevelop();
    auto second = makeDevelop();
    auto a = makeChild<KXCoreStackBundleChildDetails>("bundle_details", first);
    auto b = makeChild<KXCoreStackBundleChildDetails>("bundle_details", second);
    // The two names differ, yet the children compare as equal, so an optional name plays no part
    // in the comparison.
    b->setOptionalBundleName("other");
    EXPECT_TRUE(*a == *b);
    // Neither child is touched: changing the second parent is enough to make them differ.
    second->setMasking(0.4f);
    EXPECT_FALSE(*a == *b);
}

TEST(ChildBundle, LensCorrectionKeepsTheFirstAutomaticLensAndJudgesItsActivity)
{
    auto develop = makeDevelop();
    auto lens = makeChild<KXCoreStackBundleChildLensCorrection>("bundle_lens_correction", develop);
    lens->saveAutoSettings("Make", "Model", "LensMake", "LensModel", 2.8f, 50, 75);
    // A second automatic lens must not replace the first. If it did, the focal length checked
    // below would be 35 and not 50.
    lens->saveAutoSettings("Other", "Other", "Other", "Other", 4, 35, 50);
    // This overload takes no numbers, so the 50 read below comes from the saved automatic
    // settings.
    lens->setLensData("Make", "Model", "LensMake", "LensModel", false);
    EXPECT_EQ(lens->lensModel(), "LensModel");
    EXPECT_EQ(develop->rawFilter()->lensFocalLength(), 50);
    EXPECT_TRUE(lens->isActive());
    // Only the 2.8 has become 0, and that is enough to make the correction inactive.
    lens->setBaseLensData("Make", "Model", "LensMake", "LensModel", 0, 50, 75);
    EXPECT_FALSE(lens->isActive());
    // One manual value other than zero out of six makes the correction active again, although the
    // lens data still holds the 0.
    lens->setManualInfo(0.1f, 0, 0, 0, 0, 0);
    EXPECT_TRUE(lens->hasManualSettings() && lens->isActive());
}

// Follows the state that auto develop keeps itself: the defaults, what an archive without the keys
// does, what a reset leaves alone, and what a failing load has already changed.
TEST(ChildBundle, AutoDevelopKeepsItsFeaturesStateAsItsKindDeclares)
{
    auto develop = makeDevelop();
    auto child = makeChild<KXCoreStackBundleChildAutoDevelop>("bundle_auto_develop", develop);
    EXPECT_TRUE(child->localAdjustmentsEnabled());
    EXPECT_EQ(child->denoiseAIStyle(), KXCoreStackBundleChildAutoDevelop::kDenoiseAIByISO);
    EXPECT_FALSE(child->enabled()); // The parent's switch is off.

    TestStackCtrlr ctrlr;
    auto model = KXMakeShared<TestModel>(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model->insertNodeAtIndex(group, -1);
    group->insertNodeAtIndex(child, -1);
    // Without pixels every ask answers yes; switching off and on forgets the photo.
    EXPECT_TRUE(child->localAdjustmentsNeedUpdate("photo"));
    EXPECT_TRUE(child->localAdjustmentsNeedUpdate("photo"));

    CFMutableDictionaryPtr info = archive(*child);
    // The archive was taken before this change. Setting 1 now means the 0 read after the load
    // comes from the load and not from a value left in place.
    child->setDenoiseAIStyle(1);
    EXPECT_TRUE(info->contains(CFSTR("facetta_image_id")));
    info->remove(CFSTR("local_adjustments_enabled"));
    info->remove(CFSTR("denoise_ai_style"));
    info->remove(CFSTR("local_adjustments_image_id"));
    ASSERT_EQ(child->makeUnique("", "kept"), kKXNoError);
    EXPECT_EQ(child->localAdjustmentsImageID(), "kept");
    // The three missing keys are treated differently. Without its key the switch loads as false,
    // although a new child starts with true, and the style loads as 0. The image ID keeps the
    // value it had.
    ASSERT_EQ(child->loadInfo(nullptr, info), kKXNoError);
    EXPECT_FALSE(child->localAdjustmentsEnabled());
    EXPECT_EQ(child->denoiseAIStyle(), 0);
    EXPECT_EQ(child->localAdjustmentsImageID(), "kept");
    // A reset leaves the archived state of the features.
    const CFMutableDictionaryPtr before = archive(*child);
    ASSERT_EQ(child->reset(), kKXNoError);
    EXPECT_FALSE(child->localAdjustmentsEnabled());
    EXPECT_EQ(child->denoiseAIStyle(), 0);
    EXPECT_EQ(child->localAdjustmentsImageID(), "kept");
    EXPECT_TRUE(CFEqual(archive(*child).get(), before.get()));

    // The order of the numbers doesn't matter, and disabling the same layer twice counts once: a
    // single enabling, written the other way round, clears it.
    child->setLocalAdjustmentLayerEnabled({3, 7}, false);
    child->setLocalAdjustmentLayerEnabled({7, 3}, false);
    EXPECT_TRUE(child->localAdjustmentLayerDisabled({7, 3}));
    child->setLocalAdjustmentLayerEnabled({3, 7}, true);
    EXPECT_FALSE(child->localAdjustmentLayerDisabled({3, 7}));

    bool apply = true;
    EXPECT_FALSE(child->shouldApplyDenoiseAI(apply)); // Not enabled: no answer.

    // The features' state is read before the develop values, so a load that fails has still taken it.
    const CFMutableDictionaryPtr failing = archive(*child);
    // The child's style is 0 at this point, so reading 1 after the failed load shows that the
    // value came from this archive.
    failing->set(CFSTR("denoise_ai_style"), int32_t(1));
    // Without the class ID the base load answers kKXErrBadData. A caller that sees this error
    // can't assume that the child is unchanged.
    failing->remove(kKXCoreStackKeyClassID);
    EXPECT_EQ(child->loadInfo(nullptr, failing), kKXErrBadData);
    EXPECT_EQ(child->denoiseAIStyle(), 1);
}
