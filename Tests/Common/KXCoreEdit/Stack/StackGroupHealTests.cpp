/*
 * Checks how a healing group drives its strokes, using a stroke that records what is done to it.
 * During a render the group raises both gamma flags on the stroke and lowers them afterwards, even
 * if the stroke fails. The other test follows one group through its weight, its archive version,
 * the decision to flatten and the merging of strokes from a second group.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupHeal.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <gtest/gtest.h>

namespace {

/// A healing stroke that records the gamma flags it is rendered with, and can fail.
class TestStroke : public KXCoreStackBundle, public IKXCoreStackHealingStroke {
public:
    void setApplyGamma(bool apply) override { applyGamma = apply; }
    void setRemoveGamma(bool remove) override { removeGamma = remove; }
    QString createUniqueKey() const override { return key; }
    int mergeMesh(KXCoreStackBundle*) override
    {
        ++merges;
        return kKXNoError;
    }
    int createImage(KXCoreStackCreateImageParams&, KXCoreImage* input, KXCoreImage*& out) override
    {
        // The flags are copied here because the group clears them before createImage returns to
        // the test, which could not see them otherwise.
        appliedWhenRendered = applyGamma;
        removedWhenRendered = removeGamma;
        // The output is filled on failure too, so the return code alone tells the group that the
        // stroke failed. The detached reference belongs to the caller.
        out = KXRetain(input).detach();
        return fail ? kKXErrFailed : kKXNoError;
    }

    bool applyGamma = false;
    bool removeGamma = false;
    bool appliedWhenRendered = false;
    bool removedWhenRendered = false;
    bool fail = false;
    QString key;
    int merges = 0;
};

KXSharedPtrCpp<KXCoreImage> makeInput()
{
    return KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 4, 4}, 8, 4).get());
}

} // namespace

TEST(StackGroupHeal, SetsTheGammaFlagsForOneRenderOnly)
{
    for (const bool fail : {false, true}) {
        auto group = KXMakeShared<KXCoreStackGroupHeal>();
        auto stroke = KXMakeShared<TestStroke>();
        stroke->fail = fail;
        group->insertNodeAtIndex(stroke, -1);
        KXCoreStackCreateImageParams params("render");
        KXSharedPtrCpp<KXCoreImage> input = makeInput();
        KXSharedPtrCpp<KXCoreImage> out;
        EXPECT_EQ(group->createImage(params, input, out.outRef()), fail ? kKXErrFailed : kKXNoError);
        EXPECT_TRUE(stroke->appliedWhenRendered);
        EXPECT_TRUE(stroke->removedWhenRendered);
        // Cleared also after a failed render.
        EXPECT_FALSE(stroke->applyGamma) << fail;
        EXPECT_FALSE(stroke->removeGamma) << fail;
    }
}

TEST(StackGroupHeal, UpgradesVersionZeroArchivesAndKeepsItsWeight)
{
    auto group = KXMakeShared<KXCoreStackGroupHeal>();
    group->setClassID("group_healing_brush");
    // The order of these three checks matters: setting the class ID leaves the group due for
    // resorting, and reading the weight settles it at 1100 and clears the mark.
    EXPECT_TRUE(group->needsResorting());
    EXPECT_EQ(group->weight(), 1100);
    EXPECT_FALSE(group->needsResorting());

    CFMutableDictionaryPtr info;
    ASSERT_EQ(group->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyHealVersion), 1);
    // The group has no strokes yet, so there is nothing to flatten with live edit off or on. Once
    // it holds a stroke and live edit is off, the answer turns to true.
    EXPECT_FALSE(group->shouldFlatten());
    group->setLiveEdit(true);
    EXPECT_FALSE(group->shouldFlatten());

    auto stroke = KXMakeShared<TestStroke>();
    stroke->key = "k";
    group->insertNodeAtIndex(stroke, -1);
    group->setLiveEdit(false);
    EXPECT_TRUE(group->shouldFlatten());
    auto other = KXMakeShared<KXCoreStackGroupHeal>();
    auto partner = KXMakeShared<TestStroke>();
    // Strokes are paired across the two groups by their unique key. Both carry "k", so copying the
    // pixels merges one mesh into the stroke of the receiving group.
    partner->key = "k";
    other->insertNodeAtIndex(partner, -1);
    EXPECT_EQ(group->copyPixels(other, KXCoreStackCopyParams()), kKXNoError);
    EXPECT_EQ(stroke->merges, 1);
    // Outside a photo's stack there is no controller to redraw everything: the group switches itself alone.
    EXPECT_EQ(group->setEnabledExt(false, nullptr), kKXNoError);
    EXPECT_FALSE(group->enabled());
}
