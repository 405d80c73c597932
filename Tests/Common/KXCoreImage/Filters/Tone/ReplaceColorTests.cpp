#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterReplaceColor.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

INSTANTIATE_FILTER_TESTS(ReplaceColor,
                         filterCase<KXCoreFilterReplaceColor>("BluesToRed", {{kKXReplaceColorSourceColorRange, 0.4f},
                                                                             {kKXReplaceColorSourceColor,
                                                                              _KXVec3F {0.2f, 0.4f, 0.9f}},
                                                                             {kKXReplaceColorAmount, 0.8f}}));

namespace {

KXSharedPtrCpp<KXCoreImage> pixelsImage(std::initializer_list<_KXVec4F> colors)
{
    const KXImagePtr pixels = KXImageMake({0, 0, int(colors.size()), 1}, 32, 4);
    int x = 0;
    for (const _KXVec4F& color : colors)
        KXImageSetPixel(pixels, x++, 0, color);
    return KXCoreImage::imageFromKXImage(pixels);
}

} // namespace

using ReplaceColor = RenderTest;

TEST_F(ReplaceColor, ItsOwnNodeMatchesByHueOnBothPaths)
{
    KXCoreFilterReplaceColor filter;
    filter.setSourceColor({0.2f, 0.4f, 0.9f});
    filter.setDestColor({0.9f, 0.1f, 0.1f});
    filter.setSourceColorRange(0.3f);
    filter.setInputImage(pixelsImage({{0.2f, 0.4f, 0.9f, 1}, {0.1f, 0.2f, 0.45f, 0.5f}, {0.9f, 0.8f, 0.1f, 1}}).get());
    const KXSharedPtrCpp<KXCoreImage> node = KXCoreImage::imageFromKXCoreFilter(&filter, filter.inputImage()->extent());

    for (const auto path : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(path == kOnCPU ? "CPU" : "GPU");
        const KXImagePtr result = renderImage(node, path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 0, 0).x, 0.9f, 3e-3) << "the source colour becomes the destination";
        // The same hue takes the destination's hue and saturation, and keeps its brightness.
        const _KXVec4F dark = KXImageGetPixel(result, 1, 0);
        EXPECT_NEAR(dark.x, 0.45f, 3e-3);
        EXPECT_NEAR(dark.y, 0.05f, 3e-3);
        EXPECT_NEAR(dark.w, 0.5f, 3e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 2, 0).x, 0.9f, 3e-3) << "yellow is far in hue";
    }

    filter.setSourceColorRange(0);
    const KXSharedPtrCpp<KXCoreImage> still
        = KXCoreImage::imageFromKXCoreFilter(&filter, filter.inputImage()->extent());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(still, path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 0, 0).z, 0.9f, 3e-3) << "a range of 0 replaces nothing";
    }
}

// A grey picture has no hue to replace, and a pass without pixels nothing to read.
TEST(ReplaceColorCPU, RefusesAGrayImage)
{
    KXCoreFilterReplaceColor filter;
    const KXImagePtr output = KXImageMake({0, 0, 4, 4}, 16, 4);
    EXPECT_EQ(filter.applyToCPUImage(output, {0, 0, 4, 4}, nullptr), kKXErrGeneric);
    const KXImagePtr gray = KXImageMake({0, 0, 4, 4}, 16, 1);
    filter.setInputImage(KXCoreImage::imageFromKXImage(gray).get());
    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 16, 1);
    EXPECT_EQ(filter.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr), kKXErrBadFormat);
}
