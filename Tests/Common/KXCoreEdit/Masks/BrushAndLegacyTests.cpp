/*
 * Checks brush masks in the current mask group, and how mask groups of the older format are
 * loaded, rendered and saved again. The fixture supplies a photo controller and a root, paints
 * strokes with fixed coordinates and builds archives without a version key. Loading such an
 * archive into a current group wraps its settings in a carrier mask on top, from which the tests
 * fetch the legacy group to inspect or alter it. Other tests use a legacy group directly, for its
 * stored values, its flatten rule and its mask factories. The last one counts how often a carried
 * legacy mask is placed in a layer.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleFlatten.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleInvert.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroupLegacy.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeGroup.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <gtest/gtest.h>

namespace {

/// The controller of a layer's image, counting how often it places an image like the layer.
class PlacingCtrlr final : public KXCoreStackCtrlr {
public:
    // Hands the input back unchanged with an extra reference that the caller must release, so that
    // only the number of calls matters.
    int createImageWithTransform(KXCoreStackCreateImageParams&, KXCoreImage* input, KXCoreImage*& out) override
    {
        ++placements;
        out = KXRetain(input).detach();
        return kKXNoError;
    }
    // A copy starts with its own count of zero, so placements made through a copy don't show in
    // the original.
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams&) override
    {
        copy = KXMakeShared<PlacingCtrlr>().detach();
        return kKXNoError;
    }
    int placements = 0;
};

class BrushAndLegacy : public RenderTest {
protected:
    TestStackCtrlr ctrlr;
    // Declared after the controller it points to, so it is destroyed first and never outlives it.
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);

    void SetUp() override
    {
        RenderTest::SetUp();
        ctrlr.photo = makeTestPicture(KXRectFToKXRectISQ(ctrlr.rect));
    }

    /// A horizontal stroke across the middle of the photo.
    static void paint(KXCoreStackMaskBundle& mask, KXCorePaintMode mode, float y = 24)
    {
        KXCoreFilterBrushMaskParams params;
        params.paintMode = mode;
        params.size = 12;
        // The outer radius is half the size of 12, so a stroke at y = 24 reaches from 18 to 30.
        StrokeElement element {.center = {8, y}, .innerRadius = 4, .outerRadius = 6};
        ASSERT_EQ(mask.beginStroke(params, element), kKXNoError);
        // Steps of 2 are exact in float, so the last centre is at 56: one point from beginStroke
        // and 24 added here.
        for (float x = 10; x <= 56; x += 2) {
            element.center = {x, y};
            ASSERT_EQ(mask.addToStroke(element), kKXNoError);
        }
        ASSERT_EQ(mask.endStroke(), kKXNoError);
    }

    /// An archive of the older format: a white base and the group-wide settings, without "maskVersion".
    static CFMutableDictionaryPtr legacyArchive(float density, float feather)
    {
        auto base = KXMakeShared<KXCoreStackMaskBundleColor>();
        base->setColorWhite();
        CFMutableDictionaryPtr baseInfo;
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_EQ(base->createInfo(nullptr, baseInfo), kKXNoError);
        CFMutableDictionaryPtr info = CFDictionary::make({{kKXCoreStackKeyClassID, "mask_group"}});
        // The base is the only item, so whatever else a loaded group contains comes from the
        // group-wide settings.
        info->set(kKXCoreStackKeyItems, CFArray::make({baseInfo.get()}));
        info->set(CFSTR("maskDensity"), density);
        info->set(CFSTR("maskFeather"), feather);
        return info;
    }
};

} // namespace

// A white base with a subtracting stroke: the stroke removes the adjustment where it was painted.
TEST_F(BrushAndLegacy, SubtractingStrokeRemovesFromAWhiteBase)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskWhite);
    KXCoreStackMaskBundleBrush* brush = nullptr;
    ASSERT_EQ(group->makeBrushMask(brush, true, {}), kKXNoError);
    EXPECT_EQ(group->defaultMaskType(), kKXCoreStackDefaultMaskWhite);
    // The operation follows the base: a new brush subtracts on white, while on black it adds, as
    // the next test shows. Painting must not change it, hence the same check after each stroke.
    EXPECT_EQ(brush->compositeOp(), kKXCoreStackMaskCompositeOpSubtract);
    paint(*brush, kKXCorePaintModeErase);
    EXPECT_EQ(brush->strokeCount(), 1);
    EXPECT_EQ(brush->compositeOp(), kKXCoreStackMaskCompositeOpSubtract);

    for (auto mode : {kOnCPU, kOnGPU}) {
        const KXImagePtr pixels = renderGroup(*group, ctrlr, mode);
        ASSERT_TRUE(pixels);
        // The first sample lies on the stroke's centre line, where the mask drops to about 0. The
        // second, at y = 4, is 14 pixels above the stroke's edge at 18 and keeps the base's 1.
        EXPECT_LT(sampleAt(pixels, 32, 24), 0.05f) << mode;
        EXPECT_NEAR(sampleAt(pixels, 32, 4), 1, 1e-3) << mode;
    }

    // The strokes travel through the archive and come back in order; the brush filter is empty between archives.
    paint(*brush, kKXCorePaintModePaint, 40);
    EXPECT_EQ(brush->compositeOp(), kKXCoreStackMaskCompositeOpSubtract);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(group->createInfo(nullptr, info), kKXNoError);
    auto loaded = KXMakeShared<KXCoreStackMaskGroup>();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    auto* loadedBrush = dynamic_cast<KXCoreStackMaskBundleBrush*>(loaded->topMask());
    ASSERT_TRUE(loadedBrush);
    ASSERT_EQ(loadedBrush->strokeCount(), 2);
    // Index 0 is the stroke painted last: the paint stroke at y = 40 comes before the earlier
    // erase stroke.
    EXPECT_EQ(loadedBrush->strokeGroup()->strokeAtIndex(0)->paintMode(), kKXCorePaintModePaint);
    EXPECT_EQ(loadedBrush->strokeGroup()->strokeAtIndex(1)->paintMode(), kKXCorePaintModeErase);
    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
    // Archiving the loaded group must give an equal dictionary, which also covers stroke data the
    // checks above don't look at.
    EXPECT_TRUE(info->equals(*again));
}

TEST_F(BrushAndLegacy, MakeBrushReusesATargetedBrush)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    KXCoreStackMaskBundleBrush* first = nullptr;
    ASSERT_EQ(group->makeBrushMask(first, true, {}), kKXNoError);
    EXPECT_EQ(first->compositeOp(), kKXCoreStackMaskCompositeOpAdd);
    KXCoreStackMaskBundleBrush* second = nullptr;
    // With false as the second argument, the brush that is already there is handed back instead of
    // a new one; the count of 2 below is the base and that brush.
    ASSERT_EQ(group->makeBrushMask(second, false, {}), kKXNoError);
    EXPECT_EQ(second, first);
    EXPECT_EQ(group->childCount(), 2);
    first->setCompositeOp(kKXCoreStackMaskCompositeOpIntersect);
    EXPECT_EQ(first->compositeOp(), kKXCoreStackMaskCompositeOpIntersect);
}

// An archive without "maskVersion" is converted: its density floor and feather radius are the older format's, and
// it is saved again in the current layout.
TEST_F(BrushAndLegacy, LegacyArchiveLoadsWithItsFloorAndRadiusAndSavesAsVersionTwo)
{
    // The ramp is not a straight line: 20 gives 4, but 100 gives 200 where a line through zero
    // would give 20. The values 20 and 21 test it at neighbouring inputs.
    EXPECT_FLOAT_EQ(KXCoreStackMaskGroupLegacy::rampedMaskFeatherAmount(20), 4);
    EXPECT_FLOAT_EQ(KXCoreStackMaskGroupLegacy::rampedMaskFeatherAmount(21), 5);
    EXPECT_FLOAT_EQ(KXCoreStackMaskGroupLegacy::rampedMaskFeatherAmount(100), 200);

    // The fraction shows that density is truncated: 70.9 must be read as 70, where rounding would
    // give 71.
    CFMutableDictionaryPtr archive = legacyArchive(70.9f, 21);
    // A black base makes the floor visible: density 70 lifts the mask to at least 0.3.
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    ASSERT_EQ(group->loadInfo(nullptr, archive), kKXNoError);
    // The old settings have no place in the current group itself, so loading puts them in a
    // carrier mask on top, which holds a complete legacy group.
    auto* carrier = dynamic_cast<KXCoreStackMaskBundleLegacyGroup*>(group->topMask());
    ASSERT_TRUE(carrier);
    KXCoreStackMaskGroupLegacy* legacy = carrier->group();
    ASSERT_TRUE(legacy);
    // Zero is what a missing "maskVersion" reads as. The tolerance of 40 and the absent colour
    // range below are likewise defaults, as the archive doesn't mention them.
    EXPECT_EQ(legacy->maskVersion(), 0);
    EXPECT_EQ(legacy->maskDensity(), 70);
    EXPECT_EQ(legacy->maskFeather(), 21);
    EXPECT_EQ(legacy->maskColorRangeTolerance(), 40);
    EXPECT_FALSE(legacy->hasColorRangeMask());
    // The group was created black, so white shows that loading replaced its base with the archived
    // one.
    EXPECT_EQ(group->defaultMaskType(), kKXCoreStackDefaultMaskWhite);

    // The white base with density 70 stays white; make the legacy base black to see the floor.
    legacy->setDefaultMaskType(kKXCoreStackDefaultMaskBlack);
    // The base was changed inside the carried group, so the carrier is told that its whole image
    // is out of date before rendering.
    carrier->invalidateEntireImage();
    const KXImagePtr pixels = renderGroup(*group, ctrlr, kOnCPU);
    ASSERT_TRUE(pixels);
    // The floor is 1 - 70/100 = 0.3, so a black mask, 0 everywhere, comes out at 0.3.
    EXPECT_NEAR(sampleAt(pixels, 30, 20), 0.3f, 2e-3);

    CFMutableDictionaryPtr saved;
    ASSERT_EQ(group->createInfo(nullptr, saved), kKXNoError);
    // The fallback is 0, so 2 can only come from a version key that was really written.
    EXPECT_EQ(saved->get(CFSTR("maskVersion"), 0), 2);
    auto reloaded = KXMakeShared<KXCoreStackMaskGroup>();
    ASSERT_EQ(reloaded->loadInfo(nullptr, saved), kKXNoError);
    // Compares whole groups after a round trip, including the base that was turned black after
    // loading.
    EXPECT_TRUE(*reloaded == *group);
    auto* reloadedCarrier = dynamic_cast<KXCoreStackMaskBundleLegacyGroup*>(reloaded->topMask());
    ASSERT_TRUE(reloadedCarrier && reloadedCarrier->group());
    EXPECT_EQ(reloadedCarrier->group()->maskDensity(), 70);
}

TEST_F(BrushAndLegacy, UntouchedLegacyArchiveLeavesOnlyTheBase)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    // Density 100 gives a floor of 1 - 100/100 = 0 and feather 0 gives no blur. With no other
    // masks there is nothing for a carrier to preserve, so just the converted white base is left.
    const CFMutableDictionaryPtr archive = legacyArchive(100, 0);
    ASSERT_EQ(group->loadInfo(nullptr, archive), kKXNoError);
    EXPECT_EQ(group->childCount(), 1);
    EXPECT_EQ(group->defaultMaskType(), kKXCoreStackDefaultMaskWhite);
}

// Stored settings come back within their ranges, whatever the archive holds.
// Stored values are taken as stored, truncated; only one that no int can hold takes the default.
TEST_F(BrushAndLegacy, LegacyStoredValuesAreTakenAsStoredUnlessNoIntHoldsThem)
{
    // -50 fits an int and is kept although it makes no sense as a density. 1e12 is beyond the
    // largest 32-bit int, 2147483647, so the feather falls back to 0.
    CFMutableDictionaryPtr archive = legacyArchive(-50, 1e12f);
    archive->set(CFSTR("maskLevelsWhite"), 5000);
    archive->set(CFSTR("maskLevelsBlack"), -7);
    archive->set(CFSTR("maskWindowWhite"), 101);
    archive->set(CFSTR("maskShift"), 100000);
    // NaN has no int value either, so the tolerance takes its default of 40.
    archive->set(CFSTR("maskColorRangeTolerance"), std::numeric_limits<double>::quiet_NaN());
    archive->set(CFSTR("maskColorRangeColorR"), 999);
    archive->set(CFSTR("maskColorRangeColorG"), -3);
    archive->set(CFSTR("maskColorRangeColorB"), 12);
    archive->set(CFSTR("maskColorRangeColorA"), -1);
    // Loaded directly, without a current group around it, so that the getters show what the legacy
    // reader itself made of each value.
    auto legacy = KXMakeShared<KXCoreStackMaskGroupLegacy>();
    ASSERT_EQ(legacy->loadInfo(nullptr, archive), kKXNoError);
    EXPECT_EQ(legacy->maskDensity(), -50);
    EXPECT_EQ(legacy->maskFeather(), 0);
    EXPECT_EQ(legacy->maskLevelsWhite(), 5000);
    EXPECT_EQ(legacy->maskLevelsBlack(), -7);
    EXPECT_EQ(legacy->maskWindowWhite(), 101);
    EXPECT_EQ(legacy->maskShift(), 100000);
    EXPECT_EQ(legacy->maskColorRangeTolerance(), 40);
    const KXCoreStackMaskGroupLegacy::Color color = legacy->maskColorRangeColor();
    EXPECT_EQ(color.red, 221);
    EXPECT_EQ(color.green, -3);
    EXPECT_EQ(color.blue, 12);
    EXPECT_TRUE(legacy->hasColorRangeMask()) << "any alpha below 256 makes the colour valid";
    archive->set(CFSTR("maskColorRangeColorA"), 256);
    // The second load goes into the same object, so the alpha of 256 has to replace the earlier -1
    // and take the colour range away again.
    ASSERT_EQ(legacy->loadInfo(nullptr, archive), kKXNoError);
    EXPECT_FALSE(legacy->hasColorRangeMask());
}

TEST_F(BrushAndLegacy, LegacyFlattenRules)
{
    KXCoreStackMaskGroupLegacy* made = nullptr;
    ASSERT_EQ(KXCoreStackMaskGroupLegacy::createMaskGroup(kKXCoreStackDefaultMaskWhite, made), kKXNoError);
    // createMaskGroup hands over a reference through a raw pointer; adopting it releases the group
    // at the end of the test.
    KXSharedPtrCpp<KXCoreStackMaskGroupLegacy> legacy = KXAdopt(made);
    for (int i = 0; i < 4; ++i) {
        KXCoreStackMaskBundleInvert* invert = nullptr;
        auto mask = KXMakeShared<CountingMask>();
        ASSERT_EQ(legacy->insertNodeAtIndex(mask, 0), kKXNoError);
        (void)invert;
    }
    // The base counts too: four inserted masks make five children, which is still within the
    // limit.
    EXPECT_FALSE(legacy->shouldFlatten());
    auto sixth = KXMakeShared<CountingMask>();
    ASSERT_EQ(legacy->insertNodeAtIndex(sixth, 0), kKXNoError);
    // The sixth child crosses the limit.
    EXPECT_TRUE(legacy->shouldFlatten());
    KXCoreStackMaskBundleFlatten* flatten = nullptr;
    ASSERT_EQ(legacy->makeFlattenMask(flatten), kKXNoError);
    // Adding a flatten mask does not by itself bring the answer back to false.
    EXPECT_TRUE(legacy->shouldFlatten());
    EXPECT_FALSE(legacy->isDefault());
}

TEST_F(BrushAndLegacy, LegacyFactoriesHandBackOrResetAsTheirKindsDo)
{
    KXCoreStackMaskGroupLegacy* made = nullptr;
    ASSERT_EQ(KXCoreStackMaskGroupLegacy::createMaskGroup(kKXCoreStackDefaultMaskWhite, made), kKXNoError);
    KXSharedPtrCpp<KXCoreStackMaskGroupLegacy> legacy = KXAdopt(made);
    KXCoreStackMaskBundleBrush* brush = nullptr;
    // The legacy factory also creates a brush when there is none and returns the same one on the
    // next call.
    ASSERT_EQ(legacy->makeBrushMask(brush, false), kKXNoError);
    KXCoreStackMaskBundleBrush* same = nullptr;
    ASSERT_EQ(legacy->makeBrushMask(same, false), kKXNoError);
    EXPECT_EQ(same, brush);
    KXCoreStackMaskBundleMaskAI* ai = nullptr;
    ASSERT_EQ(legacy->makeMaskAIWithCategories({3, 5}, ai), kKXNoError);
    KXCoreStackMaskBundleMaskAI* sameAI = nullptr;
    // The categories decide: an equal set gives back the existing mask, while {4} below gets a
    // mask of its own.
    ASSERT_EQ(legacy->makeMaskAIWithCategories({3, 5}, sameAI), kKXNoError);
    EXPECT_EQ(sameAI, ai);
    KXCoreStackMaskBundleMaskAI* otherAI = nullptr;
    ASSERT_EQ(legacy->makeMaskAIWithCategories({4}, otherAI), kKXNoError);
    EXPECT_NE(otherAI, ai);
    // Base, brush and two AI masks; the repeated calls added nothing.
    EXPECT_EQ(legacy->childCount(), 4);
    // A segment-anything mask of the same prompts is the top one again; other prompts make a new one.
    KXCoreMLSegmentAnythingPrompts prompts;
    prompts.addPoint({10, 12}, false);
    KXCoreMLSegmentAnythingMaskState state;
    state.setPrompts(prompts);
    KXCoreStackMaskBundleSegmentAnything* segment = nullptr;
    // The state passed in must reach the new mask, so its prompts are compared as well as the
    // pointers.
    ASSERT_EQ(legacy->makeSegmentAnythingMask(state, segment), kKXNoError);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->segmentAnythingMaskState().prompts(), prompts);
    KXCoreStackMaskBundleSegmentAnything* sameSegment = nullptr;
    ASSERT_EQ(legacy->makeSegmentAnythingMask(state, sameSegment), kKXNoError);
    EXPECT_EQ(sameSegment, segment);
    prompts.addPoint({40, 2}, true);
    state.setPrompts(prompts);
    KXCoreStackMaskBundleSegmentAnything* otherSegment = nullptr;
    ASSERT_EQ(legacy->makeSegmentAnythingMask(state, otherSegment), kKXNoError);
    EXPECT_NE(otherSegment, segment);
    // Two more than before, one for each distinct set of prompts.
    EXPECT_EQ(legacy->childCount(), 6);
    legacy->setMaskShift(20);
    KXCoreStackMaskBundleLuminosity* luminosity = nullptr;
    // Unlike the factories above, this one clears the stack: six children become two, the base and
    // the luminosity mask. Group settings survive, so the shift set just before is still 20.
    ASSERT_EQ(legacy->makeLuminosity(luminosity), kKXNoError);
    EXPECT_EQ(legacy->childCount(), 2);
    EXPECT_EQ(legacy->maskShift(), 20);
    EXPECT_FALSE(legacy->isDefault());
}

// In a layer, a legacy mask is placed like the layer once, by the mask group that carries it.
TEST_F(BrushAndLegacy, ALegacyMaskInALayerIsPlacedOnce)
{
    auto image = KXMakeShared<PlacingCtrlr>();
    auto layer = KXMakeShared<KXCoreStackCtrlrLayer>();
    layer->setImageStackCtrlr(image);
    auto layerRoot = KXMakeShared<TestStackRoot>(layer.get());
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*layerRoot, kKXCoreStackDefaultMaskBlack);
    // Density 70 matters here: with 100 and feather 0 the load would leave only the base, and no
    // legacy mask would be there to place.
    const CFMutableDictionaryPtr archive = legacyArchive(70, 0);
    ASSERT_EQ(group->loadInfo(nullptr, archive), kKXNoError);
    ASSERT_GE(group->childCount(), 1);
    KXCoreStackCreateImageParams params = maskRequest();
    // Asks for the result to be placed like the layer; the placement then goes through the image
    // controller that counts it.
    params.setTransformImage(true);
    KXCoreImage* raw = nullptr;
    ASSERT_EQ(group->createImage(params, raw), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> mask = KXAdopt(raw);
    // The carried legacy group renders as part of the outer group. If it also placed its own
    // result, the count would be 2 and the mask would be transformed twice.
    EXPECT_EQ(image->placements, 1);
}
