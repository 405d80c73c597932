#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStrokeSmart.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsStroke.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/TestPictures.h"

namespace {

StrokeElement dab(float x, float y, float inner, float outer, int32_t modifiers = 0)
{
    return {.center = {x, y}, .innerRadius = inner, .outerRadius = outer, .opacity = 1, .modifiers = modifiers};
}

void drawAcross(KXCoreFilterRadialGradientStroke& stroke)
{
    stroke.setStrokeMode(kKXCorePaintModePaint);
    for (int i = 0; i <= 10; ++i)
        stroke.addToStroke(dab(42 + 8.5f * i, 14 + 2.0f * i, 3, 10, i % 4 == 2 ? 0x04000000 : 0));
}

/// Red on the left half, blue on the right, over (0, 0, 80, 40).
KXSharedPtrCpp<KXCoreImage> redAndBlue()
{
    const KXImagePtr pixels = KXImageMake({0, 0, 80, 40}, 16, 4);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 80; ++x) {
            uint16_t* p = pixels->pixel<uint16_t>(x, y);
            p[0] = x < 40 ? 60000 : 2000;
            p[1] = 3000;
            p[2] = x < 40 ? 2000 : 60000;
            p[3] = 65535;
        }
    }
    return KXCoreImage::imageFromKXImage(pixels);
}

} // namespace

INSTANTIATE_FILTER_TESTS(SmartStrokes,
                         filterCase<KXCoreFilterRadialGradientStrokeSmart>(
                             "EdgeAware",
                             {{kKXRadialGradientStrokeSmartThreshold, 10.0f}, {kKXRadialGradientStrokeFlow, 0.8f}},
                             {.tolerance = 0.008f,
                              .inertParams = {kKXRadialGradientStrokeInnerColor, kKXRadialGradientStrokeOuterColor,
                                              kKXRadialGradientStrokeAngle, kKXRadialGradientStrokeSpacing,
                                              kKXRadialGradientStrokeBrushIsUser, kKXRadialGradientStrokeSize}},
                             [](KXCoreFilterRadialGradientStrokeSmart& stroke) { drawAcross(stroke); }),
                         // A colour stroke, which the CPU draws as the kernel does.
                         filterCase<KXCoreFilterRadialGradientStrokeSmart>(
                             "EdgeAwareColours",
                             {{kKXRadialGradientStrokeMode, 2},
                              {kKXRadialGradientStrokeSmartThreshold, 10.0f},
                              {kKXRadialGradientStrokeInnerColor, _KXVec4F {0.9f, 0.5f, 0.2f, 1}},
                              {kKXRadialGradientStrokeOuterColor, _KXVec4F {0.1f, 0.2f, 0.3f, 1}}},
                             {.tolerance = 0.008f,
                              .inertParams = {kKXRadialGradientStrokeAngle, kKXRadialGradientStrokeSpacing,
                                              kKXRadialGradientStrokeBrushIsUser, kKXRadialGradientStrokeSize,
                                              kKXRadialGradientStrokeOpacity}},
                             [](KXCoreFilterRadialGradientStrokeSmart& stroke) { drawAcross(stroke); }));

using SmartStroke = RenderTest;

TEST_F(SmartStroke, StopsAtTheColourEdgeWhileHeld)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterRadialGradientStrokeSmart stroke;
        stroke.setChromaImage(redAndBlue().get());
        stroke.setStrokeMode(kKXCorePaintModePaint);
        stroke.setHold(true);
        for (int i = 0; i <= 12; ++i)
            stroke.addToStroke(dab(10 + 5.0f * i, 20, 8, 8, StrokeElement::kPlaceExactly));
        const KXImagePtr held = renderImage(stroke.outputImage(), path);
        ASSERT_TRUE(held);
        EXPECT_NEAR(KXImageGetPixel(held, 30, 20).x, 1, 2e-3) << "the red under the first dab";
        EXPECT_LT(KXImageGetPixel(held, 55, 20).x, 0.01f) << "the blue beyond the edge";

        // Without hold each dab follows the colour under itself.
        stroke.setHold(false);
        const KXImagePtr free = renderImage(stroke.outputImage(), path);
        EXPECT_NEAR(KXImageGetPixel(free, 55, 20).x, 1, 2e-3);

        // Threshold 0 and transition 100 weigh nothing: a plain stroke.
        stroke.setHold(true);
        stroke.setThreshold(0);
        stroke.setTransition(100);
        const KXImagePtr plain = renderImage(stroke.outputImage(), path);
        EXPECT_NEAR(KXImageGetPixel(plain, 55, 20).x, 1, 2e-3);
    }
}

// Past the dabs that 16-bit indices reach, each dab is still drawn, on the GPU as on the CPU.
TEST_F(SmartStroke, DrawsEveryDabOfAStrokeLongerThanSixteenBitIndicesReach)
{
    KXCoreFilterRadialGradientStrokeSmart stroke;
    stroke.setChromaImage(redAndBlue().get());
    stroke.setStrokeMode(kKXCorePaintModePaint);
    stroke.setFlow(0.0001f);
    for (int i = 0; i < KXCoreFilterRadialGradientStroke::kMaxIndexedDabs; ++i)
        stroke.addToStroke(dab(5, 5, 3, 3, StrokeElement::kPlaceExactly));
    stroke.setFlow(1);
    stroke.addToStroke(dab(30, 20, 3, 3, StrokeElement::kPlaceExactly));
    const KXImagePtr gpu = renderImage(stroke.outputImage(), kOnGPU);
    const KXImagePtr cpu = renderImage(stroke.outputImage(), kOnCPU);
    ASSERT_TRUE(gpu && cpu);
    EXPECT_NEAR(KXImageGetPixel(gpu, 30, 20).x, 1, 2e-3) << "the last dab";
    EXPECT_TRUE(picturesMatch(gpu, cpu, 0.01f));
}

TEST(SmartStrokeRules, AnchorsRunsAndNormalisesTransitions)
{
    KXCoreFilterRadialGradientStrokeSmart stroke;
    for (const int32_t keys : {0, 0x04000000, 0x04000000, 0, 0x04000000})
        stroke.addToStroke({.center = {float(stroke.elementCount()) * 100, 0},
                            .outerRadius = 1,
                            .modifiers = keys | StrokeElement::kPlaceExactly});
    const std::vector<_KXPointF> anchors = stroke.anchors();
    ASSERT_EQ(anchors.size(), 5u);
    EXPECT_EQ(anchors[2].x, 100) << "the run began at the second element";
    EXPECT_EQ(anchors[3].x, 300);
    EXPECT_EQ(anchors[4].x, 400) << "a new run";

    KXCoreFilterRadialGradientStrokeSmart smart;
    smart.setTransition(0);
    KXFilterDefinition const& definition = KXCoreFilterRadialGradientStrokeSmart::kDefinition;
    EXPECT_EQ(std::string(definition.className), "KXCoreFilterRadialGradientStrokeSmart");
    const auto shared = KXCoreFilterRadialGradientStrokeSmart::chromaTable(1, true);
    EXPECT_EQ(shared, KXCoreFilterRadialGradientStrokeSmart::chromaTable(1, true)) << "one table for both";
    EXPECT_EQ(shared->size(), 8192u);
    EXPECT_TRUE(std::ranges::all_of(*shared, [](float v) { return std::isfinite(v); }));
    // The CPU's tables for 8- and 16-bit photos: one entry for each sample value, cached apart from the GPU's.
    for (const int levels : {256, 65536}) {
        const auto table = KXCoreFilterRadialGradientStrokeSmart::chromaTable(1, true, levels);
        ASSERT_EQ(table->size(), size_t(levels));
        EXPECT_EQ(table, KXCoreFilterRadialGradientStrokeSmart::chromaTable(1, true, levels));
        EXPECT_TRUE(std::ranges::all_of(*table, [](float v) { return std::isfinite(v); }));
        // Entry k of 255 or 65535 is the GPU's table at that value.
        const size_t k = size_t(levels) / 3;
        const float x = float(k) / float(levels - 1);
        EXPECT_NEAR(KXEffectsChromaMap(*table, glm::vec3(x), true).x, KXEffectsChromaMap(*shared, glm::vec3(x)).x,
                    2e-3f)
            << levels;
        EXPECT_EQ(KXEffectsChromaMap(*table, glm::vec3(x), true).x, (*table)[k]) << levels;
    }
}

TEST_F(SmartStroke, ComesBackFromABrushMasksArchiveAsItsOwnClass)
{
    KXCoreFilterBrushMask mask;
    mask.setChromaImage(redAndBlue().get());
    const KXImagePtr black = KXImageMake({0, 0, 80, 40}, 16, 1);
    mask.setMaskImage(KXCoreImage::imageFromKXImage(black).get());
    KXCoreFilterBrushMaskParams plain;
    KXCoreFilterBrushMaskParams smart;
    smart.smart = true;
    smart.smartThreshold = 6;
    smart.smartTransition = 30;
    for (const auto& params : {plain, smart, plain}) {
        ASSERT_OK(mask.beginStroke(params));
        ASSERT_OK(mask.addToStroke(dab(20, 20, 4, 9)));
        ASSERT_OK(mask.endStroke());
    }
    CFMutableDictionaryPtr info;
    ASSERT_OK(mask.createInfo(info));
    const CFDataPtr archive = CFPropertyListWrite(info.get(), kCFPropertyListXMLFormat_v1_0);
    KXCoreFilterBrushMask reopened;
    reopened.setChromaImage(redAndBlue().get());
    ASSERT_OK(reopened.loadInfo(CFCast<CFDictionary>(CFPropertyListRead(archive).get())));
    ASSERT_EQ(reopened.strokeCount(), 3u);
    std::vector<bool> kinds;
    for (const auto& stroke : reopened)
        kinds.push_back(dynamic_cast<KXCoreFilterRadialGradientStrokeSmart*>(stroke.get()) != nullptr);
    EXPECT_EQ(kinds, (std::vector<bool> {false, true, false}));
    const auto* restored = dynamic_cast<KXCoreFilterRadialGradientStrokeSmart*>(std::next(reopened.begin())->get());
    EXPECT_FLOAT_EQ(restored->threshold(), 6);
    EXPECT_FLOAT_EQ(restored->transition(), 30);
    EXPECT_EQ(restored->inputImageAtIndex(0), reopened.inputImageAtIndex(0));
}

TEST_F(SmartStroke, AnArchiveWithoutAVersionKeepsNoneAndMapsTheTransitionTheOldWay)
{
    KXCoreFilterRadialGradientStrokeSmart stroke;
    stroke.setChromaImage(redAndBlue().get());
    stroke.setTransition(60);
    drawAcross(stroke);
    CFMutableDictionaryPtr info;
    ASSERT_OK(stroke.createInfo(info));
    info->remove(kKXRadialGradientStrokeSmartVersion);

    KXCoreFilterRadialGradientStrokeSmart old;
    old.setChromaImage(redAndBlue().get());
    ASSERT_OK(old.loadInfo(info.get()));
    EXPECT_EQ(old.version(), 0);
    CFMutableDictionaryPtr resaved;
    ASSERT_OK(old.createInfo(resaved));
    EXPECT_EQ(resaved->find<int>(kKXRadialGradientStrokeSmartVersion), 0);

    stroke.setVersion(1);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr archived = renderImage(old.outputImage(), path);
        const KXImagePtr firstMapping = renderImage(stroke.outputImage(), path);
        ASSERT_TRUE(archived && firstMapping);
        EXPECT_LT(maxDifference(archived.get(), firstMapping.get()), 1e-4f) << (path == kOnCPU ? "CPU" : "GPU");
    }
}
