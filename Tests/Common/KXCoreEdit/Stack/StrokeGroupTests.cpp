#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStrokeSmart.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRadialGradientStrokeLiquify.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

namespace {

StrokeElement at(float x)
{
    return {.center = {x, 10}, .innerRadius = 2, .outerRadius = 4, .modifiers = StrokeElement::kPlaceExactly};
}

} // namespace

// A stroke that reaches 2000 elements continues in a new bundle that starts with the same element.
TEST(StrokeGroup, LongStrokesSplitAndStrokesContinueFromTheLast)
{
    auto group = KXMakeShared<KXCoreStackStrokeGroup>();
    KXCoreFilterBrushMaskParams params;
    ASSERT_EQ(group->beginStroke(params, at(0)), kKXNoError);
    for (int i = 1; i < KXCoreStackStrokeGroup::kMaxStrokeElements; ++i)
        ASSERT_EQ(group->addToStroke(at(float(i) * 0.01f)), kKXNoError);
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->strokeAtIndex(1)->strokeElementCount(), KXCoreStackStrokeGroup::kMaxStrokeElements);
    EXPECT_EQ(group->strokeAtIndex(0)->strokeElementCount(), 1);
    EXPECT_EQ(group->strokeAtIndex(0)->strokeFilter()->elements().front().center,
              group->strokeAtIndex(1)->strokeFilter()->elements().back().center);
    ASSERT_EQ(group->endStroke(), kKXNoError);

    params.connectToLast = true;
    const int before = group->strokeAtIndex(0)->strokeElementCount();
    ASSERT_EQ(group->beginStroke(params, at(50)), kKXNoError);
    EXPECT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->strokeAtIndex(0)->strokeElementCount(), before + 2);
}

// A long stroke that continues the last one still splits when the bundle is full: the continuation is one bundle's
// stroke, and the rest goes into a new bundle, without the elements being added twice.
TEST(StrokeGroup, ALongStrokeThatContinuesTheLastSplitsToo)
{
    auto group = KXMakeShared<KXCoreStackStrokeGroup>();
    KXCoreFilterBrushMaskParams params;
    ASSERT_EQ(group->beginStroke(params, at(0)), kKXNoError);
    ASSERT_EQ(group->endStroke(), kKXNoError);
    params.connectToLast = true;
    ASSERT_EQ(group->beginStroke(params, at(1)), kKXNoError);
    const int max = KXCoreStackStrokeGroup::kMaxStrokeElements;
    for (int i = 0; i < max + 10; ++i)
        ASSERT_EQ(group->addToStroke(at(1 + float(i) * 0.01f)), kKXNoError);
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->strokeAtIndex(1)->strokeElementCount(), max);
    EXPECT_LE(group->strokeAtIndex(0)->strokeElementCount(), 16);
}

TEST(StrokeGroup, OperationsPaintModesAndInversion)
{
    auto group = KXMakeShared<KXCoreStackStrokeGroup>();
    EXPECT_EQ(group->compositeOp(), kKXCoreStackMaskCompositeOpAdd);
    group->toggleInvert();
    ASSERT_EQ(group->childCount(), 1);
    EXPECT_TRUE(group->strokeAtIndex(0)->invert());
    EXPECT_EQ(group->strokeAtIndex(0)->strokeElementCount(), 0);

    KXCoreFilterBrushMaskParams params;
    params.paintMode = kKXCorePaintModeErase;
    ASSERT_EQ(group->beginStroke(params, at(1)), kKXNoError);
    group->setCompositeOp(kKXCoreStackMaskCompositeOpIntersect, kKXCoreStackDefaultMaskWhite);
    for (int i = 0; i < group->childCount(); ++i)
        EXPECT_EQ(group->strokeAtIndex(i)->paintMode(), kKXCorePaintModeErase);
    EXPECT_EQ(group->compositeOp(), kKXCoreStackMaskCompositeOpSubtract);
    group->setCompositeOp(kKXCoreStackMaskCompositeOpAdd, kKXCoreStackDefaultMaskWhite);
    EXPECT_EQ(group->compositeOp(), kKXCoreStackMaskCompositeOpAdd);

    // The paint mode reads as it is stored, the colour stroke's mode as well.
    KXCoreStackStrokeBundle* top = group->strokeAtIndex(0);
    top->strokeFilter()->setStrokeMode(2);
    EXPECT_EQ(int(top->paintMode()), 2);
}

// The strokes go into a brush mask and come back in the same order.
TEST(StrokeGroup, BrushMaskRoundTripKeepsTheOrder)
{
    auto group = KXMakeShared<KXCoreStackStrokeGroup>();
    for (float x : {1.0f, 2.0f, 3.0f}) {
        KXCoreFilterBrushMaskParams params;
        params.size = x;
        ASSERT_EQ(group->beginStroke(params, at(x)), kKXNoError);
        ASSERT_EQ(group->endStroke(), kKXNoError);
    }
    const KXSharedPtrCpp<KXCoreFilterBrushMask> mask = group->createBrushMask(false);
    ASSERT_EQ(mask->strokeCount(), 3u);
    auto loaded = KXMakeShared<KXCoreStackStrokeGroup>();
    ASSERT_EQ(loaded->loadFromBrushMask(mask, false), kKXNoError);
    auto again = KXMakeShared<KXCoreFilterBrushMask>();
    ASSERT_EQ(loaded->updateBrushMask(again, false), kKXNoError);
    ASSERT_EQ(again->strokeCount(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(loaded->strokeAtIndex(i)->strokeFilter()->size(), group->strokeAtIndex(i)->strokeFilter()->size());

    // Without strokes the group hands back the mask below, or leaves a single-layer output alone.
    auto empty = KXMakeShared<KXCoreStackStrokeGroup>();
    auto color = KXMakeShared<KXCoreFilterSpotColor>();
    const KXSharedPtrCpp<KXCoreImage> below = color->outputImage();
    KXCoreStackCreateImageParams request(QStringLiteral("test"));
    KXCoreImage* out = nullptr;
    ASSERT_EQ(empty->createGroupImage(request, below, nullptr, out), kKXNoError);
    EXPECT_EQ(out, below.get());
    KXSharedPtrCpp<KXCoreImage> held = KXAdopt(out);
    ASSERT_EQ(empty->createGroupImageIntersect(request, below, nullptr, out), kKXNoError);
    EXPECT_EQ(out, below.get());
    held = KXAdopt(out);
    KXCoreImage* untouched = nullptr;
    ASSERT_EQ(empty->createGroupImageSingleLayer(request, nullptr, untouched), kKXNoError);
    EXPECT_EQ(untouched, nullptr);
}

// The first run of a stroke fixes its kind: a liquify tool gives a displacement stroke that adds to the map below at
// full opacity, the smart flag an edge-aware stroke that reads the source image and keeps its threshold and
// transition.
TEST(StrokeGroup, LiquifyAndSmartStrokes)
{
    auto color = KXMakeShared<KXCoreFilterSpotColor>();
    const KXSharedPtrCpp<KXCoreImage> below = color->outputImage();
    const KXSharedPtrCpp<KXCoreImage> source = KXMakeShared<KXCoreFilterSpotColor>()->outputImage();
    KXCoreStackCreateImageParams request(QStringLiteral("test"));

    auto liquify = KXMakeShared<KXCoreStackStrokeBundle>();
    KXCoreFilterBrushMaskParams params;
    params.tool = 3;
    params.opacity = 0.25f;
    ASSERT_EQ(liquify->beginStroke(params, at(5)), kKXNoError);
    EXPECT_NE(dynamic_cast<KXCoreFilterRadialGradientStrokeLiquify*>(liquify->strokeFilter()), nullptr);
    EXPECT_FALSE(liquify->isSmart());
    KXCoreImage* out = nullptr;
    ASSERT_EQ(liquify->createImage(request, below, source, out), kKXNoError);
    KXSharedPtrCpp<KXCoreImage> held = KXAdopt(out);
    const auto* blend = dynamic_cast<const KXCoreFilterBlendMasks*>(held->rootFilter());
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->blendMode(), kKXBlendModeAdd);
    EXPECT_FLOAT_EQ(blend->mask2Opacity(), 1.0f);

    auto smart = KXMakeShared<KXCoreStackStrokeBundle>();
    params = {};
    params.smart = true;
    params.smartThreshold = 30;
    params.smartTransition = 12;
    params.paintMode = kKXCorePaintModeErase;
    ASSERT_EQ(smart->beginStroke(params, at(5)), kKXNoError);
    ASSERT_TRUE(smart->isSmart());
    EXPECT_FLOAT_EQ(smart->smartStrokeFilter()->threshold(), 30);
    EXPECT_FLOAT_EQ(smart->smartStrokeFilter()->transition(), 12);
    ASSERT_EQ(smart->createImage(request, below, source, out), kKXNoError);
    held = KXAdopt(out);
    EXPECT_EQ(smart->smartStrokeFilter()->inputImageAtIndex(0), source.get());
    blend = dynamic_cast<const KXCoreFilterBlendMasks*>(held->rootFilter());
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->blendMode(), kKXBlendModeMaskMin);

    // A plain stroke stays plain, and a later smart run continues in the filter the stroke began with.
    auto plain = KXMakeShared<KXCoreStackStrokeBundle>();
    ASSERT_EQ(plain->beginStroke(params = {}, at(1)), kKXNoError);
    params.smart = true;
    params.connectToLast = true;
    ASSERT_EQ(plain->beginStroke(params, at(2)), kKXNoError);
    EXPECT_FALSE(plain->isSmart());
    EXPECT_EQ(plain->smartStrokeFilter(), nullptr);
}

using SmartStrokeBundle = RenderTest;

// A smart stroke across a red and blue source paints the side it starts on, alike on the CPU and the GPU.
TEST_F(SmartStrokeBundle, PaintsTheColourItStartsOn)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 80, 40}, 16, 4);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) {
            uint16_t* p = pixels->pixel<uint16_t>(x, y);
            p[0] = x < 40 ? 60000 : 2000;
            p[1] = 3000;
            p[2] = x < 40 ? 2000 : 60000;
            p[3] = 65535;
        }
    const KXSharedPtrCpp<KXCoreImage> source = KXCoreImage::imageFromKXImage(pixels);
    auto bundle = KXMakeShared<KXCoreStackStrokeBundle>();
    KXCoreFilterBrushMaskParams params;
    params.smart = true;
    params.smartThreshold = 10;
    params.size = 16;
    const auto dab = [](float x) {
        return StrokeElement {.center = {x, 20},
                              .innerRadius = 8,
                              .outerRadius = 8,
                              .opacity = 1,
                              .modifiers
                              = StrokeElement::kPlaceExactly | KXCoreFilterRadialGradientStrokeSmart::kControlModifier};
    };
    ASSERT_EQ(bundle->beginStroke(params, dab(30)), kKXNoError);
    ASSERT_EQ(bundle->addToStroke(dab(50)), kKXNoError);
    KXCoreStackCreateImageParams request(QStringLiteral("smart"));
    KXCoreImage* out = nullptr;
    ASSERT_EQ(bundle->createImage(request, nullptr, source, out), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> mask = KXAdopt(out);
    const KXImagePtr cpu = renderImage(mask, kOnCPU, {0, 0, 80, 40});
    const KXImagePtr gpu = renderImage(mask, kOnGPU, {0, 0, 80, 40});
    ASSERT_TRUE(cpu && gpu);
    EXPECT_LE(maxDifference(cpu.get(), gpu.get()), 0.01f);
    EXPECT_GT(KXImageGetPixel(cpu.get(), 34, 20).x, 0.5f) << "the red side it starts on";
    EXPECT_LT(KXImageGetPixel(cpu.get(), 46, 20).x, 0.1f) << "the blue side stays out";
}

// What the stroke group's steps would read through a null: a stroke to continue when there is none, a brush mask that
// isn't there; a stroke bundle that has no stroke filter yet has none for the brush mask to take.
TEST(StrokeGroup, RefusesWhatItCannotReach)
{
    auto group = KXMakeShared<KXCoreStackStrokeGroup>();
    EXPECT_EQ(group->addToStroke(at(1)), kKXErrNoObject) << "no stroke to continue";
    EXPECT_EQ(group->endStroke(), kKXNoError) << "no stroke to end";
    EXPECT_EQ(group->updateBrushMask(nullptr, false), kKXErrBadParam);
    EXPECT_EQ(group->loadFromBrushMask(nullptr, false), kKXErrBadParam);
    ASSERT_EQ(group->insertNodeAtIndex(KXMakeShared<KXCoreStackStrokeBundle>().get(), 0), kKXNoError);
    auto mask = KXMakeShared<KXCoreFilterBrushMask>();
    EXPECT_EQ(group->updateBrushMask(mask, false), kKXErrBadParam)
        << "a bundle without a stroke filter has none to add";
    EXPECT_EQ(mask->strokeCount(), 0u);
    // Nor has it a stroke to continue, end, turn or move.
    EXPECT_EQ(group->addToStroke(at(1)), kKXNoError);
    EXPECT_EQ(group->endStroke(), kKXNoError);
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
    EXPECT_EQ(group->rotate(turn), kKXNoError);
    _KXRectF from {0, 0, 64, 48};
    _KXRectF to {0, 0, 128, 96};
    EXPECT_EQ(group->containerRectChanged(from, to), kKXNoError);
    EXPECT_EQ(group->strokeAtIndex(0)->strokeElementCount(), 0);

    // A paint mode or an inversion given to such a bundle goes into a new, empty stroke filter; until then it reads
    // as painting and not inverted.
    auto bare = KXMakeShared<KXCoreStackStrokeBundle>();
    ASSERT_FALSE(bare->strokeFilter());
    EXPECT_EQ(bare->paintMode(), kKXCorePaintModePaint);
    EXPECT_FALSE(bare->invert());
    bare->setPaintMode(kKXCorePaintModeErase);
    EXPECT_EQ(bare->paintMode(), kKXCorePaintModeErase);
    auto unfiltered = KXMakeShared<KXCoreStackStrokeBundle>();
    unfiltered->setInvert(true);
    EXPECT_TRUE(unfiltered->invert());
    EXPECT_EQ(unfiltered->strokeElementCount(), 0);
}
