/*
 * Checks a mask filter that draws a closed outline with no input image, on the CPU and the GPU.
 * One helper gives each filter the same triangle and a fixed extent, so the sampled pixels and
 * expected levels hold for the table cases and the hand-written tests alike. The last test renders
 * nothing: it sends the settings through a property list and compares them.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterLineMask.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Tests/Support/FilterTest.h"

namespace {

KXLineMaskShape triangle()
{
    KXLineMaskShape shape;
    shape.moveTo({45, -15});
    shape.lineTo({125, 0});
    shape.lineTo({70, 45});
    shape.close();
    return shape;
}

void prepare(KXCoreFilterLineMask& filter)
{
    filter.setShape(triangle());
    // Spans x 37 to 133 and y -21 to 51, which leaves a margin around the whole triangle, so
    // pixels outside the outline can be sampled too.
    filter.setExtentOverride({37, -21, 96, 72});
}

} // namespace

INSTANTIATE_FILTER_TESTS(
    LineMasks,
    filterCase<KXCoreFilterLineMask>("PaintOut", {{kKXLineMaskOpacity, 0.8f}},
                                     {.inputs = 0, .tolerance = 0.01f, .outliers = 0.01f}, prepare),
    filterCase<KXCoreFilterLineMask>("FeatheredInvertedPaintIn",
                                     {{kKXLineMaskPaintMode, 1}, {kKXLineMaskInvert, true}, {kKXLineMaskFeather, 0.6f}},
                                     {.inputs = 0, .tolerance = 0.01f, .outliers = 0.01f}, prepare));

using LineMask = RenderTest;

TEST_F(LineMask, FillsTheOutlineAndTheRestByModeAndInvert)
{
    struct Case {
        int mode;
        bool invert;
        float inside, outside;
    };
    // With opacity 0.75, mode 0 takes the inside down from 1 to 0.25, and mode 1 raises it from 0
    // to 0.75. Invert swaps the two areas.
    const Case cases[] = {{0, false, 0.25f, 1}, {1, false, 0.75f, 0}, {0, true, 1, 0.25f}, {1, true, 0, 0.75f}};
    for (const Case& c : cases) {
        for (const auto path : {kOnCPU, kOnGPU}) {
            KXCoreFilterLineMask filter;
            prepare(filter);
            filter.setPaintMode(c.mode);
            filter.setInvert(c.invert);
            filter.setOpacity(0.75f);
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(result);
            EXPECT_NEAR(KXImageGetPixel(result, 80, 5).x, c.inside, 3e-3) << c.mode << c.invert;
            EXPECT_NEAR(KXImageGetPixel(result, 40, 45).x, c.outside, 3e-3) << c.mode << c.invert;
        }
    }
    // With no shape set, the output still has the overridden extent and a filter behind it.
    KXCoreFilterLineMask empty;
    empty.setExtentOverride({0, 0, 100, 100});
    EXPECT_EQ(empty.outputImage()->extent(), (_KXRectF {0, 0, 100, 100}));
    EXPECT_NE(empty.outputImage()->rootFilter(), nullptr);
}

// The outline is filled, never stroked: no pixel along its edge is darker than the shape's inside and the rest.
TEST_F(LineMask, DrawsNoRimAlongItsOutline)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterLineMask filter;
        prepare(filter);
        filter.setOpacity(0.75f);
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        float darkest = 1;
        // Each row starts and ends outside the triangle, so it crosses both edges; at y 5 they lie
        // near x 53 and 119.
        for (const int y : {0, 5, 20, 30})
            for (int x = 40; x < 130; ++x)
                darkest = std::min(darkest, KXImageGetPixel(result, x, y).x);
        EXPECT_NEAR(darkest, 0.25f, 3e-3) << "the inside, and nothing darker";
    }
}

TEST_F(LineMask, KeepsItsOutlineInItsArchive)
{
    KXCoreFilterLineMask filter;
    prepare(filter);
    CFMutableDictionaryPtr info;
    ASSERT_OK(filter.createInfo(info));
    ASSERT_TRUE(info->contains(kKXLineMaskData));
    // Going through XML bytes tests that the outline survives serialising, not just copying
    // between dictionaries.
    const CFDataPtr archive = CFPropertyListWrite(info.get(), kCFPropertyListXMLFormat_v1_0);
    KXCoreFilterLineMask reloaded;
    ASSERT_OK(reloaded.loadInfo(CFCast<CFDictionary>(CFPropertyListRead(archive).get())));
    EXPECT_TRUE(reloaded.shape() == filter.shape());
    // Differs from the declared default of 1, so a load that fell back on defaults would fail
    // here.
    EXPECT_FLOAT_EQ(reloaded.feather(), 0);
    ASSERT_OK(reloaded.resetParameters());
    EXPECT_FLOAT_EQ(reloaded.feather(), 1) << "the declared default";
}
