#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterReplaceColor.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <cmath>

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

// The GPU matches by hue and keeps each pixel's brightness; the CPU matches by luma and chroma and takes the
// destination colour whole.
TEST_F(ReplaceColor, ItsOwnNodeMatchesByHueOnTheGPUAndByLumaAndChromaOnTheCPU)
{
    KXCoreFilterReplaceColor filter;
    filter.setSourceColor({0.2f, 0.4f, 0.9f});
    filter.setDestColor({0.9f, 0.1f, 0.1f});
    filter.setSourceColorRange(0.3f);
    filter.setInputImage(
        pixelsImage({{0.2f, 0.4f, 0.9f, 1}, {0.1f, 0.2f, 0.45f, 0.5f}, {0.9f, 0.8f, 0.1f, 1}, {0.22f, 0.4f, 0.9f, 1}})
            .get());
    const KXSharedPtrCpp<KXCoreImage> node = KXCoreImage::imageFromKXCoreFilter(&filter, filter.inputImage()->extent());

    for (const auto path : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(path == kOnCPU ? "CPU" : "GPU");
        const KXImagePtr result = renderImage(node, path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 0, 0).x, 0.9f, 3e-3) << "the source colour becomes the destination";
        EXPECT_NEAR(KXImageGetPixel(result, 2, 0).x, 0.9f, 3e-3) << "yellow is far";
    }

    const KXImagePtr gpu = renderImage(node, kOnGPU);
    ASSERT_TRUE(gpu);
    // The same hue, darker, takes the destination's hue and saturation and keeps its brightness.
    const _KXVec4F dark = KXImageGetPixel(gpu, 1, 0);
    EXPECT_NEAR(dark.x, 0.45f, 3e-3);
    EXPECT_NEAR(dark.y, 0.05f, 3e-3);
    EXPECT_NEAR(dark.w, 0.5f, 3e-3);

    // On the CPU the darker pixel is far in luma and stays; one near the source in luma and chroma is moved by one
    // minus the smoothstep of its distance.
    const KXImagePtr cpu = renderImage(node, kOnCPU);
    ASSERT_TRUE(cpu);
    EXPECT_NEAR(KXImageGetPixel(cpu, 1, 0).x, 0.1f, 3e-3);
    EXPECT_NEAR(KXImageGetPixel(cpu, 1, 0).z, 0.45f, 3e-3);
    const float dY = 0.299f * 0.02f / (0.3f * 0.35f);
    const float dCb = -0.168736f * 0.02f / (0.3f * 0.175f);
    const float dCr = 0.5f * 0.02f / (0.3f * 0.175f);
    const float d = std::sqrt(dY * dY + dCb * dCb + dCr * dCr);
    const float w = 1 - d * d * (3 - 2 * d);
    const _KXVec4F near = KXImageGetPixel(cpu, 3, 0);
    EXPECT_NEAR(near.x, w * 0.9f + (1 - w) * 0.22f, 1e-4);
    EXPECT_NEAR(near.y, w * 0.1f + (1 - w) * 0.4f, 1e-4);
    EXPECT_NEAR(near.z, w * 0.1f + (1 - w) * 0.9f, 1e-4);

    filter.setSourceColorRange(0);
    const KXSharedPtrCpp<KXCoreImage> still
        = KXCoreImage::imageFromKXCoreFilter(&filter, filter.inputImage()->extent());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(still, path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 0, 0).z, 0.9f, 3e-3) << "a range of 0 replaces nothing";
    }
}

// The integer members read and write their samples by their own scale, and leave the fourth plane of an opaque
// picture as the destination had it.
TEST(ReplaceColorCPU, IntegerSamplesAreScaledAndAnOpaqueFourthPlaneIsLeftAlone)
{
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const KXImagePtr pixels = KXImageMake({0, 0, 2, 1}, depth, 4);
        KXImageSetPixel(pixels, 0, 0, {0.2f, 0.4f, 0.9f, 1});
        KXImageSetPixel(pixels, 1, 0, {0.9f, 0.8f, 0.1f, 1});
        KXCoreFilterReplaceColor filter;
        filter.setSourceColor({0.2f, 0.4f, 0.9f});
        filter.setDestColor({0.9f, 0.1f, 0.1f});
        filter.setSourceColorRange(0.3f);
        filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        const KXImagePtr destination = KXImageMake({0, 0, 2, 1}, depth, 4);
        KXImageSetPixel(destination, 0, 0, {0, 0, 0, 0.25f});
        ASSERT_OK(filter.applyToCPUImage(destination, {0, 0, 2, 1}, nullptr));
        const float step = depth == 8 ? 1 / 255.0f : 1 / 65535.0f;
        const _KXVec4F replaced = KXImageGetPixel(destination, 0, 0);
        EXPECT_NEAR(replaced.x, 0.9f, step);
        EXPECT_NEAR(replaced.y, 0.1f, step);
        EXPECT_NEAR(replaced.w, KXImageGetTransparency(pixels) ? 1 : 0.25f, step);
        EXPECT_NEAR(KXImageGetPixel(destination, 1, 0).y, 0.8f, step);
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
