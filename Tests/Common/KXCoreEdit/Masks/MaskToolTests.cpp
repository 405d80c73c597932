/*
 * Exercises blur, chisel, refine, colour-range and invert masks the way a mask group holds them:
 * rendered on the CPU, asked for an image directly, or sent through an archive. Groups built by
 * makeGroup() hang below a root whose controller supplies a 64 by 48 photo rectangle, so a mask
 * finds its geometry through its parents. The blur tests put the tool over a half-white mask and
 * take their sample positions from its hard edge. The sub-group tests compare object state
 * instead: child order, composite operations and archives. Where a test changes a blur's settings
 * and then renders, it invalidates the group in between.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBlur.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleChisel.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleInvert.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleSubGroup.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSubGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <gtest/gtest.h>

namespace {

/// A mask that is 1 on the left half of the photo and 0 on the right: a hard edge for the tools to work on.
class HalfMask final : public KXCoreStackMaskBundle {
public:
    // The ID must equal the one given to registerNode() below, so that a node made by this ID is
    // of the class that carries it.
    HalfMask() { setClassID("test_half_mask"); }

    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override
    {
        // The rectangle is scaled to the request before it is halved, so the edge stays at the
        // middle of the photo: 64 wide gives white up to x = 32 at scale 1, and 32 wide gives
        // white up to x = 16 at scale 0.5.
        _KXRectF rect = KXRectFScale(stackCtrlr()->origImageRectAt100(), params.completeScaleFactor());
        rect.width /= 2;
        auto color = KXMakeShared<KXCoreFilterSpotColor>();
        color->setSingleChannelColor(1);
        // The extent alone draws the edge: the colour is 1 throughout it, and the right half of
        // the photo simply lies outside.
        color->setExtent(rect);
        const KXSharedPtrCpp<KXCoreImage> own = color->outputImage();
        return createCompositeImage(params, input, own, 1, out);
    }
};

// The initialiser of this constant runs the registration before the tests start; the returned true
// only gives the constant a value. Loading an archived group that holds a half mask needs a
// factory under this ID.
const bool sHalfMaskRegistered = [] {
    KXCoreStackNode::registerNode("test_half_mask", [] { return static_cast<KXCoreStackNode*>(new HalfMask); });
    return true;
}();

class MaskTools : public RenderTest {
protected:
    // Declared before the root, which keeps its address: members are destroyed in reverse order,
    // so the controller outlives the root.
    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);

    // Builds a black-based group with the half mask above the base. Index 0 is the top and the
    // base comes last, so the group has two children before a tool is added.
    KXSharedPtrCpp<KXCoreStackMaskGroup> halfGroup()
    {
        KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
        auto half = KXMakeShared<HalfMask>();
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_EQ(group->insertNodeAtIndex(half, 0), kKXNoError);
        return group;
    }
};

} // namespace

// Without strokes a blur acts on the whole photo; mode 0 may only lower the mask, 1 only raise it, 2 replaces it.
TEST_F(MaskTools, BlurModesLowerRaiseOrReplaceTheMaskBelow)
{
    // The flags say which side of the edge the blur may change: leftLowered when white falls below
    // 0.99, rightRaised when black rises above 0.01.
    struct Case {
        int mode;
        bool leftLowered;
        bool rightRaised;
    };
    for (const Case& c : {Case {0, true, false}, Case {1, false, true}, Case {2, true, true}}) {
        KXSharedPtrCpp<KXCoreStackMaskGroup> group = halfGroup();
        KXCoreStackMaskBundleBlur* blur = nullptr;
        ASSERT_EQ(group->makeBlurMask(blur), kKXNoError);
        ASSERT_TRUE(blur);
        EXPECT_EQ(group->childCount(), 3);
        // Case 2 is not passed on as a paint mode: it goes in as 1, and setBlurMode() then sets 2.
        // The blur mode is set last so that the paint mode given here does not decide the case.
        blur->blurEntireImage(6, KXCorePaintMode(c.mode == 2 ? 1 : c.mode));
        blur->setBlurMode(c.mode);
        group->invalidate();
        const KXImagePtr pixels = renderGroup(*group, ctrlr, kOnCPU, 0.5f);
        ASSERT_TRUE(pixels);
        // The edge lies at x = 16 at half scale.
        EXPECT_EQ(sampleAt(pixels, 14, 10) < 0.99f, c.leftLowered) << c.mode;
        // Pixel centres 14.5 and 17.5 lie 1.5 pixels to either side of the edge, well within the
        // radius of 3 that 6 becomes at half scale.
        EXPECT_EQ(sampleAt(pixels, 17, 10) > 0.01f, c.rightRaised) << c.mode;
        // Pixels 2 and 30 lie more than 13 pixels from the edge, where the blur averages equal
        // values and must leave 1 and 0 as they are in every mode.
        EXPECT_NEAR(sampleAt(pixels, 2, 10), 1, 1e-3);
        EXPECT_NEAR(sampleAt(pixels, 30, 10), 0, 1e-3);
        // The root lives through all three cases, so each one takes its group out again before the
        // next adds its own.
        root->removeNode(group);
    }
}

// The blur radius is in pixels of the photo at full scale: at half scale the mask blurs as far across the photo.
TEST_F(MaskTools, ABlurReachesAsFarAcrossThePhotoAtHalfScale)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = halfGroup();
    KXCoreStackMaskBundleBlur* blur = nullptr;
    ASSERT_EQ(group->makeBlurMask(blur), kKXNoError);
    blur->blurEntireImage(6, kKXCorePaintModePaint);
    blur->setBlurMode(2);
    group->invalidate();
    // The two scales render under different IDs, so an image kept for one render ID is not taken
    // for the other.
    const KXImagePtr full = renderGroup(*group, ctrlr, kOnCPU, 1, "full");
    group->invalidate();
    const KXImagePtr half = renderGroup(*group, ctrlr, kOnCPU, 0.5f, "half");
    ASSERT_TRUE(full && half);
    // Half-scale pixel i covers full-scale pixels 2i and 2i + 1; the edge lies at 32 and 16.
    for (const int i : {13, 14, 15, 17, 18, 19}) {
        // The centre of half-scale pixel 13 is 13.5, which is 27 at full scale, the border between
        // pixels 26 and 27. Their mean is therefore the value to compare with.
        const float across = (sampleAt(full, 2 * i, 10) + sampleAt(full, 2 * i + 1, 10)) / 2;
        // A radius left unscaled would reach twice as far across the photo at half scale, and the
        // samples next to the edge would drift apart.
        EXPECT_NEAR(sampleAt(half, i, 10), across, 0.05f) << i;
    }
}

TEST_F(MaskTools, UnknownBlurModeGivesNoImageAndNoError)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = halfGroup();
    KXCoreStackMaskBundleBlur* blur = nullptr;
    ASSERT_EQ(group->makeBlurMask(blur), kKXNoError);
    // The modes with a meaning are 0, 1 and 2, so 3 is the first value past them.
    blur->setBlurMode(3);
    KXCoreStackCreateImageParams params = maskRequest();
    auto input = KXMakeShared<KXCoreFilterSpotColor>();
    const KXSharedPtrCpp<KXCoreImage> below = input->outputImage();
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(blur->createBrushImage(params, below, out), kKXNoError);
    // Success does not promise an image here: a caller has to test the pointer as well as the
    // error code.
    EXPECT_FALSE(out);

    // The same unknown mode is an error once the mask is asked for alone, where there is no input
    // to fall back on.
    params.setSingleLayerMask(true);
    EXPECT_EQ(blur->createBrushImage(params, nullptr, out), kKXErrBadData);
}

// Blur and chisel masks read back every key that they write, the base's among them.
TEST_F(MaskTools, ToolArchivesKeepEverySetting)
{
    auto blur = KXMakeShared<KXCoreStackMaskBundleBlur>();
    blur->blurEntireImage(7.5f, kKXCorePaintModePaint);
    blur->setInvert(true);
    blur->setCompositeOp(kKXCoreStackMaskCompositeOpIntersect);
    blur->setInitialPaintMode(kKXCoreStackMaskInitialPaintMode2);
    blur->maskOptionsItem()->setParamInt(CFSTR("MaskOptionsFeather"), 20);
    auto chisel = KXMakeShared<KXCoreStackMaskBundleChisel>();
    chisel->chiselEntireImage(3, false);
    chisel->setInvert(true);
    // The casts give both pointers one type, without which the braced list has no element type to
    // deduce.
    for (KXCoreStackMaskBundle* bundle :
         {static_cast<KXCoreStackMaskBundle*>(blur.get()), static_cast<KXCoreStackMaskBundle*>(chisel.get())}) {
        CFMutableDictionaryPtr info;
        ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
        // The class ID picks the concrete class, as it must when a stack is loaded, and KXAdopt()
        // takes over the reference that the factory hands out.
        KXSharedPtrCpp<KXCoreStackNode> node
            = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, bundle->classID()));
        auto* loaded = dynamic_cast<KXCoreStackMaskBundle*>(node.get());
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
        EXPECT_TRUE(*loaded == *bundle) << bundle->classID().toStdString();
        // Compared on its own, so that the check does not depend on whether operator== looks at
        // the initial paint mode.
        EXPECT_EQ(loaded->initialPaintMode(), bundle->initialPaintMode());
        CFMutableDictionaryPtr again;
        ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
        // Archiving the loaded mask again catches a key that was written but not read back, even
        // one that the comparison above would overlook.
        EXPECT_TRUE(info->equals(*again));
    }
    auto* loadedBlur = blur.get();
    // This test never calls setBlurMode(): blurring the whole photo in paint mode leaves blur mode
    // 1.
    EXPECT_EQ(loadedBlur->blurMode(), 1);
    EXPECT_FLOAT_EQ(loadedBlur->blurRadius(), 7.5f);
}

TEST_F(MaskTools, SubGroupsCollectATool_sMasksAndReportTheirDirection)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = halfGroup();
    KXCoreStackMaskBundleBlur* first = nullptr;
    KXCoreStackMaskBundleBlur* second = nullptr;
    ASSERT_EQ(group->makeBlurMask(first), kKXNoError);
    auto* subGroup = dynamic_cast<KXCoreStackMaskBundleSubGroupBlur*>(group->topMask());
    ASSERT_TRUE(subGroup);
    // With the tool itself as the target, the next blur joins it instead of starting another tool.
    // The group stays at three children (tool, half mask, base) while the tool holds two, the
    // newest first.
    group->setTargetIndex(0);
    ASSERT_EQ(group->makeBlurMask(second), kKXNoError);
    EXPECT_EQ(group->childCount(), 3);
    ASSERT_EQ(subGroup->subGroup()->childCount(), 2);
    EXPECT_EQ(subGroup->subGroup()->children()[0], second);

    // The tool reports a direction taken from its masks: erasing with a blur reads as Subtract.
    first->setBlurMode(kKXCorePaintModeErase);
    EXPECT_EQ(subGroup->compositeOp(), kKXCoreStackMaskCompositeOpSubtract);
    // Blur masks have no intersecting direction. The request puts both of them in mode 1, so the
    // tool answers Add and not the operation it was given.
    subGroup->setCompositeOp(kKXCoreStackMaskCompositeOpIntersect);
    EXPECT_EQ(first->blurMode(), 1);
    EXPECT_EQ(second->blurMode(), 1);
    EXPECT_EQ(subGroup->compositeOp(), kKXCoreStackMaskCompositeOpAdd);

    // The archive keeps both masks in order, and a copy owns its own masks.
    CFMutableDictionaryPtr info;
    ASSERT_EQ(group->createInfo(nullptr, info), kKXNoError);
    auto loaded = KXMakeShared<KXCoreStackMaskGroup>();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(*loaded == *group);
    auto* loadedSub = dynamic_cast<KXCoreStackMaskBundleSubGroupBlur*>(loaded->topMask());
    ASSERT_TRUE(loadedSub);
    EXPECT_EQ(loadedSub->subGroup()->childCount(), 2);

    KXCoreStackMaskBundle* copy = nullptr;
    ASSERT_EQ(subGroup->createCopy(copy), kKXNoError);
    // createCopy() hands its reference to the caller, so it is adopted here and released at the
    // end of the test.
    KXSharedPtrCpp<KXCoreStackMaskBundle> held = KXAdopt(copy);
    auto* copied = dynamic_cast<KXCoreStackMaskBundleSubGroupBlur*>(copy);
    ASSERT_TRUE(copied);
    ASSERT_NE(copied->subGroup(), subGroup->subGroup());
    // The first child of the copy corresponds to `second`, so a mask shared between the two tools
    // would show up as mode 0 there.
    dynamic_cast<KXCoreStackMaskBundleBlur*>(copied->subGroup()->children()[0])->setBlurMode(0);
    EXPECT_EQ(second->blurMode(), 1);

    auto chisel = KXMakeShared<KXCoreStackMaskBundleSubGroupChisel>();
    EXPECT_EQ(chisel->compositeOp(), kKXCoreStackMaskCompositeOpAdd);
    auto tool = KXMakeShared<KXCoreStackMaskBundleChisel>();
    ASSERT_EQ(chisel->addMaskBundle(tool), kKXNoError);
    chisel->setCompositeOp(kKXCoreStackMaskCompositeOpSubtract);
    EXPECT_FALSE(tool->chiselOut());
    EXPECT_EQ(chisel->compositeOp(), kKXCoreStackMaskCompositeOpSubtract);
    // For a chisel, Intersect leaves the direction that Subtract has set, unlike a blur tool,
    // where it ends in Add.
    chisel->setCompositeOp(kKXCoreStackMaskCompositeOpIntersect);
    EXPECT_FALSE(tool->chiselOut());

    auto empty = KXMakeShared<KXCoreStackMaskBundleSubGroupRefine>();
    EXPECT_EQ(empty->compositeOp(), kKXCoreStackMaskCompositeOpAdd);
    // Without masks there is nothing to carry a direction, so the setter has no effect and Add
    // remains the answer.
    empty->setCompositeOp(kKXCoreStackMaskCompositeOpSubtract);
    EXPECT_EQ(empty->compositeOp(), kKXCoreStackMaskCompositeOpAdd);
}

TEST_F(MaskTools, EmptySubGroupPassesItsInputThrough)
{
    auto subGroup = KXMakeShared<KXCoreStackMaskSubGroup>();
    auto color = KXMakeShared<KXCoreFilterSpotColor>();
    const KXSharedPtrCpp<KXCoreImage> input = color->outputImage();
    KXCoreStackCreateImageParams params = maskRequest();
    KXCoreImage* out = nullptr;
    ASSERT_EQ(subGroup->createImage(params, input, out), kKXNoError);
    EXPECT_EQ(out, input.get());
    // The result is the input object itself, yet it comes with a reference of its own that the
    // caller must release.
    KXSharedPtrCpp<KXCoreImage> held = KXAdopt(out);
    // The address is a marker that is compared and not dereferenced. It shows that an empty
    // sub-group leaves the out parameter alone, so a caller must set it to null beforehand.
    KXCoreImage* untouched = reinterpret_cast<KXCoreImage*>(0x1);
    EXPECT_EQ(subGroup->createImageSingleLayer(params, untouched), kKXNoError);
    EXPECT_EQ(untouched, reinterpret_cast<KXCoreImage*>(0x1));
}

// A stroke reaches a tool's newest mask; a tool that holds none takes the stroke as done and draws nothing.
TEST_F(MaskTools, AStrokeOnAnEmptyToolDoesNothing)
{
    KXSharedPtrCpp<KXCoreStackMaskBundle> tools[]
        = {KXMakeShared<KXCoreStackMaskBundleSubGroupBlur>(), KXMakeShared<KXCoreStackMaskBundleSubGroupChisel>(),
           KXMakeShared<KXCoreStackMaskBundleSubGroupRefine>()};
    for (const auto& tool : tools) {
        EXPECT_EQ(tool->addToStroke(StrokeElement {}), kKXNoError) << tool->classID().toStdString();
        EXPECT_EQ(tool->endStroke(), kKXNoError) << tool->classID().toStdString();
    }
}

TEST_F(MaskTools, NewMasksChooseTheirOperationAgainstTheBase)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskWhite);
    KXCoreStackMaskBundleColorRange* range = nullptr;
    ASSERT_EQ(group->makeColorRangeMask({}, range), kKXNoError);
    ASSERT_TRUE(range);
    // The colour range turns the white base black, and then adds to it.
    EXPECT_EQ(group->defaultMaskType(), kKXCoreStackDefaultMaskBlack);
    EXPECT_EQ(range->compositeOp(), kKXCoreStackMaskCompositeOpAdd);
    EXPECT_EQ(range->initialPaintMode(), kKXCoreStackMaskInitialPaintMode2);
    // The base is black by now, so a gradient has nothing to override. The second group asks the
    // same of a base that is still white.
    EXPECT_EQ(group->computeOverrideMaskType(KXCoreStackMaskDB::kMaskIDLinearGradient), kKXCoreStackDefaultMaskBlack);

    KXSharedPtrCpp<KXCoreStackMaskGroup> white = makeGroup(*root, kKXCoreStackDefaultMaskWhite);
    // On a white base a brush keeps the white, whereas a gradient asks for black.
    EXPECT_EQ(white->computeOverrideMaskType(KXCoreStackMaskDB::kMaskIDBrush), kKXCoreStackDefaultMaskWhite);
    EXPECT_EQ(white->computeOverrideMaskType(KXCoreStackMaskDB::kMaskIDLinearGradient), kKXCoreStackDefaultMaskBlack);
    // Adding to a white base would change nothing, so the default there is to subtract;
    // reverseDefaultOp turns that round.
    EXPECT_EQ(white->defaultCompositeOp({}), kKXCoreStackMaskCompositeOpSubtract);
    EXPECT_EQ(white->defaultCompositeOp({.reverseDefaultOp = true}), kKXCoreStackMaskCompositeOpAdd);
    KXCoreStackMaskBundleInvert* invert = nullptr;
    ASSERT_EQ(white->makeInvertMask(invert, {}), kKXNoError);
    // An inversion works on whatever lies below it, so it leaves the base white and offers no
    // composite operations.
    EXPECT_EQ(white->defaultMaskType(), kKXCoreStackDefaultMaskWhite);
    EXPECT_FALSE(invert->supportedCompositeOps());
}
