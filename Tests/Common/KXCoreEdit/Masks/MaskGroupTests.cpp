/*
 * Checks a group of masks as a whole: rendering, archiving, removal, copies and inversion. Child 0
 * is the top mask and the last child is the base that makeGroup puts in, black or white; a render
 * combines each mask with the composite below it, starting from the base. CountingMask yields a
 * constant value and counts its builds in one static counter, which shows what came from the
 * cache.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <gtest/gtest.h>

namespace {

class MaskGroup : public RenderTest {
protected:
    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);

    /// A counting mask at the top with its value.
    CountingMask* addCountingMask(KXCoreStackMaskGroup& group, float value, KXCoreStackMaskCompositeOp op)
    {
        // The group holds the mask after the insertion, so the returned pointer is valid as long
        // as the mask stays there. Index 0 puts it over the earlier ones, so repeated calls build
        // the stack from the bottom up.
        auto mask = KXMakeShared<CountingMask>();
        mask->mValue = value;
        mask->setCompositeOp(op);
        EXPECT_EQ(group.insertNodeAtIndex(mask, 0), kKXNoError);
        return mask.get();
    }
};

} // namespace

TEST_F(MaskGroup, WhiteBaseAloneRendersWhiteOverThePhoto)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskWhite);
    EXPECT_EQ(group->defaultMaskType(), kKXCoreStackDefaultMaskWhite);
    EXPECT_FALSE(group->allowsTransparency());
    for (float scale : {1.0f, 0.5f}) {
        const KXImagePtr pixels = renderGroup(*group, ctrlr, kOnCPU, scale);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(KXImageGetBounds(pixels), KXRectFToKXRectISQ(KXRectFScale(ctrlr.rect, scale)));
        EXPECT_FLOAT_EQ(sampleAt(pixels, 3, 3), 1);
    }
    // The base is the last child and a colour mask like any other, so inverting it turns the white
    // render black.
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(group->lastBundle());
    ASSERT_TRUE(base);
    base->setInvert(true);
    const KXImagePtr inverted = renderGroup(*group, ctrlr, kOnCPU);
    EXPECT_FLOAT_EQ(sampleAt(inverted, 3, 3), 0);
}

TEST_F(MaskGroup, MasksCombineByTheirOperationFromTheBaseUp)
{
    struct Case {
        KXCoreStackDefaultMaskType base;
        KXCoreStackMaskCompositeOp op;
        float value;
        float expected;
    };
    // Add: 1 - (1 - below) (1 - mask); subtract: below * mask; intersect: the product, taken in inverted space on a
    // white base, so 1 - (1 - 1) (1 - 0.5).
    for (const Case& c : {Case {kKXCoreStackDefaultMaskBlack, kKXCoreStackMaskCompositeOpAdd, 0.25f, 0.25f},
                          Case {kKXCoreStackDefaultMaskWhite, kKXCoreStackMaskCompositeOpSubtract, 0.25f, 0.25f},
                          Case {kKXCoreStackDefaultMaskBlack, kKXCoreStackMaskCompositeOpNone, 0.75f, 0.75f},
                          Case {kKXCoreStackDefaultMaskWhite, kKXCoreStackMaskCompositeOpIntersect, 0.5f, 1.0f}}) {
        // Add on black gives 1 - (1 - 0) * (1 - 0.25) = 0.25 and subtract on white 1 * 0.25 =
        // 0.25; with no operation on black the mask's own 0.75 comes out.
        KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, c.base);
        addCountingMask(*group, c.value, c.op);
        const KXImagePtr pixels = renderGroup(*group, ctrlr, kOnCPU);
        ASSERT_TRUE(pixels);
        EXPECT_NEAR(sampleAt(pixels, 10, 10), c.expected, 2e-3) << int(c.op);
        root->removeNode(group);
    }

    // An operation value of 3 is no failure but yields no image, so the result pointer has to be
    // checked apart from the status.
    KXCoreImage* none = nullptr;
    const auto color = KXMakeShared<KXCoreFilterSpotColor>();
    const KXSharedPtrCpp<KXCoreImage> some = color->outputImage();
    EXPECT_EQ(
        KXCoreStackMaskCombineImages(some, some, KXCoreStackMaskCompositeOp(3), 1, kKXCoreStackDefaultMaskBlack, none),
        kKXNoError);
    EXPECT_EQ(none, nullptr);
}

// A change of one mask drops the images of that mask and of every mask above it: the next render builds only those.
TEST_F(MaskGroup, ChangingAMaskRedrawsOnlyTheMasksAboveIt)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    CountingMask* bottom = addCountingMask(*group, 0.2f, kKXCoreStackMaskCompositeOpAdd);
    CountingMask* middle = addCountingMask(*group, 0.3f, kKXCoreStackMaskCompositeOpAdd);
    addCountingMask(*group, 0.4f, kKXCoreStackMaskCompositeOpAdd);
    (void)bottom;
    // The masks share the counter, so it's set to 0 before the first render. The second render
    // leaves it at 3, since it can reuse the images of the first.
    CountingMask::sBuilds = 0;
    ASSERT_TRUE(renderGroup(*group, ctrlr, kOnCPU));
    EXPECT_EQ(CountingMask::sBuilds, 3);
    ASSERT_TRUE(renderGroup(*group, ctrlr, kOnCPU));
    EXPECT_EQ(CountingMask::sBuilds, 3);

    middle->setValue(0.6f);
    const KXImagePtr pixels = renderGroup(*group, ctrlr, kOnCPU);
    // The middle mask and the top one are built again, 3 + 2 = 5, while the bottom one's image is
    // reused. The result is 1 - 0.8 * 0.4 * 0.6 = 0.808.
    EXPECT_EQ(CountingMask::sBuilds, 5);
    const float expected = 1 - (1 - 0.2f) * (1 - 0.6f) * (1 - 0.4f);
    EXPECT_NEAR(sampleAt(pixels, 5, 5), expected, 2e-3);

    // A disabled mask passes the composite below through.
    middle->setEnabled(false);
    const KXImagePtr passed = renderGroup(*group, ctrlr, kOnCPU);
    EXPECT_NEAR(sampleAt(passed, 5, 5), 1 - 0.8f * 0.6f, 2e-3);
    EXPECT_GT(root->changes, 0);
}

TEST_F(MaskGroup, ArchiveRoundTripAndAStoredTargetAsStored)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskWhite);
    addCountingMask(*group, 0.3f, kKXCoreStackMaskCompositeOpSubtract)->setInvert(true);
    // Index 1 is the base here, as the counting mask took index 0.
    group->setTargetIndex(1);
    group->setMaskFeather(12);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(group->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(info->get(CFSTR("maskVersion"), 0), 2);

    auto loaded = KXMakeShared<KXCoreStackMaskGroup>();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(*loaded == *group);
    EXPECT_EQ(loaded->targetIndex(), 1);
    EXPECT_EQ(loaded->maskFeather(), 12);
    EXPECT_EQ(loaded->defaultMaskType(), kKXCoreStackDefaultMaskWhite);
    // A second archive has to equal the first, so that saving after a load changes nothing.
    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
    EXPECT_TRUE(info->equals(*again));

    // The group has two children, so 2 is the first index past the end. Loading keeps such a value
    // unclamped, and the lookup of the target has to cope with it.
    for (int stored : {-5, 2, 1000}) {
        info->set(CFSTR("target_index"), stored);
        auto other = KXMakeShared<KXCoreStackMaskGroup>();
        ASSERT_EQ(other->loadInfo(nullptr, info), kKXNoError);
        EXPECT_EQ(other->targetIndex(), stored);
        // A target beyond the masks names none.
        EXPECT_FALSE(other->targetMaskBundle()) << stored;
    }
}

// The base stays: a group without it can't be archived, which would lose the edit at the next save.
TEST_F(MaskGroup, RemovingMasksKeepsTheBase)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    // With the base alone, removeTopMask reports success and leaves it in place, while
    // removeMaskBundle on the same base reports an error.
    EXPECT_EQ(group->removeTopMask(), kKXNoError);
    EXPECT_EQ(group->childCount(), 1);
    EXPECT_NE(group->removeMaskBundle(group->lastBundle()), kKXNoError);
    EXPECT_EQ(group->childCount(), 1);
    EXPECT_EQ(group->removeMaskBundle(nullptr), kKXErrNoObject);
    auto stranger = KXMakeShared<CountingMask>();
    EXPECT_EQ(group->removeMaskBundle(stranger), kKXErrNotFound);

    CountingMask* mask = addCountingMask(*group, 0.5f, kKXCoreStackMaskCompositeOpAdd);
    // The target is the base, under the mask at index 0. Removing that mask moves the base up to
    // 0, and the target index has to follow it.
    group->setTargetIndex(1);
    EXPECT_EQ(group->removeMaskBundle(mask), kKXNoError);
    EXPECT_EQ(group->targetIndex(), 0);
    CFMutableDictionaryPtr info;
    EXPECT_EQ(group->createInfo(nullptr, info), kKXNoError);

    // Under a mask the base goes like any other bundle, and the mask above is left to be archived.
    CountingMask* kept = addCountingMask(*group, 0.5f, kKXCoreStackMaskCompositeOpAdd);
    EXPECT_EQ(group->removeMaskBundle(group->lastBundle()), kKXNoError);
    ASSERT_EQ(group->childCount(), 1);
    EXPECT_EQ(group->lastBundle(), kept);
    EXPECT_EQ(group->createInfo(nullptr, info), kKXNoError);
}

TEST_F(MaskGroup, CopiesAndToggles)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    CountingMask* bottom = addCountingMask(*group, 0.2f, kKXCoreStackMaskCompositeOpAdd);
    CountingMask* top = addCountingMask(*group, 0.4f, kKXCoreStackMaskCompositeOpAdd);
    top->setEnabled(false);
    group->setInvert(true);

    KXCoreStackMaskGroup* below = nullptr;
    // Index 0 is the top, so the copy takes the whole stack of three. It starts without the
    // group's invert, and its top mask is enabled although the source's is off.
    ASSERT_EQ(group->createCopyMaskBundleAndBelow(0, below), kKXNoError);
    KXSharedPtrCpp<KXCoreStackMaskGroup> belowHeld = KXAdopt(below);
    EXPECT_EQ(below->childCount(), 3);
    EXPECT_FALSE(below->invert());
    EXPECT_TRUE(below->topMask()->enabled());
    KXCoreStackMaskGroup* none = nullptr;
    EXPECT_EQ(group->createCopyMaskBundleAndBelow(3, none), kKXErrBadData);

    // The toggle acts on the top mask here: its flag flips, while the group's own invert, set
    // above, and the bottom mask's flag stay as they were.
    group->toggleInvert();
    EXPECT_TRUE(top->invert());
    EXPECT_TRUE(group->invert());
    EXPECT_FALSE(bottom->invert());
}
