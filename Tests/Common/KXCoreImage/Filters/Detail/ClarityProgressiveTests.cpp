/*
 * Checks the progressive clarity filter in its one-pass and two-pass forms, the edge-keeping blur
 * under it, and the dynamic contrast filter that chains clarity with tone and colour stages.
 * Synthetic pictures with a known step or ripple show what the blur and the contrast do, on the
 * CPU and the GPU alike. The chain is checked by walking from the output back to the input and
 * listing filter names. The last test calls the CPU passes directly with bad arguments and expects
 * a particular error code for each.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarityProgressive.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarityProgressiveBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDynamicContrast.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSharpenProgressive.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

// The amounts mix signs because raising and lowering contrast are scaled differently. The one-pass
// case also sets a render quality, which the two-pass case leaves at its default.
INSTANTIATE_FILTER_TESTS(ClarityProgressive,
                         filterCase<KXCoreFilterClarityProgressive>("OnePass",
                                                                    {{kKXClarityProgressiveSmall, 0.8f},
                                                                     {kKXClarityProgressiveMedium, -0.6f},
                                                                     {kKXClarityProgressiveLarge, 0.5f},
                                                                     {kKXClarityProgressiveRenderQuality, 0.4f}},
                                                                    {.tolerance = 0.01f}),
                         filterCase<KXCoreFilterClarityProgressive2Pass>("TwoPasses",
                                                                         {{kKXClarityProgressiveSmall, -0.7f},
                                                                          {kKXClarityProgressiveMedium, 0.9f},
                                                                          {kKXClarityProgressiveLarge, 0.6f}},
                                                                         {.tolerance = 0.01f}));

using ClarityProgressive = RenderTest;

// Puts a hard edge between columns 19 and 20 and looks at the two pixels that touch it. A plain
// average of radius 8 around column 19 would take 9 columns of 0.2 and 8 of 0.7 and give about
// 0.44, far outside the tolerance, so the test fails as soon as neighbours across the edge are
// counted.
TEST_F(ClarityProgressive, BlursOnlyWhatDoesNotCrossAnEdge)
{
    // A step of 0.5 in luma: no neighbour across it counts, so both sides stay flat in every pass.
    const _KXRect bounds {0, 0, 40, 20};
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            KXImageSetPixel(pixels, x, y, x < 20 ? _KXVec4F {0.2f, 0.2f, 0.2f, 1} : _KXVec4F {0.7f, 0.7f, 0.7f, 1});
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    for (const bool twoPass : {false, true}) {
        KXCoreFilterClarityProgressiveBlur blur(twoPass);
        blur.setRadius(8);
        // Channel 1 is the one to blur, which is why the checks below read y for the blurred value
        // and x for an untouched one.
        blur.setChannel(1);
        blur.setInputImageAtIndex(0, input.get());
        blur.setInputImageAtIndex(1, input.get());
        const KXSharedPtrCpp<KXCoreImage> output = blur.outputImage();
        ASSERT_TRUE(output);
        // The output's own filter is the last one run, so in the two-pass form it is the vertical
        // pass.
        EXPECT_EQ(output->rootFilter()->name(),
                  twoPass ? "ClarityProgressiveBlur2PassVertical" : "ClarityProgressiveBlur");
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(output, path, KXRectToKXRectF(bounds));
            ASSERT_TRUE(result);
            EXPECT_NEAR(KXImageGetPixel(result, 19, 10).y, 0.2f, 2e-3);
            EXPECT_NEAR(KXImageGetPixel(result, 20, 10).y, 0.7f, 2e-3);
            // The other channels are input 1's.
            EXPECT_NEAR(KXImageGetPixel(result, 19, 10).x, 0.2f, 2e-3);
        }
    }
}

TEST_F(ClarityProgressive, MovesTheLumaFromItsBlurs)
{
    // A faint ramp with a ripple: raising the small scale's contrast deepens the ripple, lowering it flattens it.
    const _KXRect bounds {0, 0, 200, 120};
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x) {
            // Two columns are raised by 0.04 and the next two are not, on a ramp of 0.001 per
            // pixel. The steps of one period of four are 0.001, 0.039, 0.001 and 0.041, which add
            // up to 0.082.
            const float v = 0.4f + 0.001f * float(x) + 0.04f * float(x % 4 < 2);
            KXImageSetPixel(pixels, x, y, {v, v, v, 1});
        }
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    // Adds up the steps between neighbours along the middle row as a measure of local contrast. It
    // covers 120 steps, or 30 whole periods, so the source gives about 2.46. Starting at 40 and
    // ending at 160 keeps the picture's left and right borders out of the sum. The picture is
    // grey, so x stands for the luma.
    const auto ripple = [&](const KXImagePtr& image) {
        double sum = 0;
        for (int x = 40; x < 160; ++x)
            sum += std::abs(KXImageGetPixel(image, x + 1, 60).x - KXImageGetPixel(image, x, 60).x);
        return sum;
    };
    const double original = ripple(pixels);
    for (const auto path : {kOnCPU, kOnGPU}) {
        for (const float amount : {1.0f, -1.0f}) {
            KXCoreFilterClarityProgressive2Pass filter;
            filter.setSsmall(amount);
            filter.setRenderQuality(1);
            filter.setInputImage(input.get());
            const KXImagePtr result = renderImage(filter.outputImage(), path, KXRectToKXRectF(bounds));
            ASSERT_TRUE(result);
            // The limits are one-sided because only the direction of the change matters: above
            // about 2.95 when raised, below about 2.34 when lowered. The raised limit lies further
            // from the source, as an amount of 1 scales to 1.5 and -1 only to -0.5.
            if (amount > 0)
                EXPECT_GT(ripple(result), original * 1.2) << (path == kOnCPU ? "CPU" : "GPU");
            else
                EXPECT_LT(ripple(result), original * 0.95) << (path == kOnCPU ? "CPU" : "GPU");
        }
    }
}

TEST_F(ClarityProgressive, PassesTheInputWithoutAmounts)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 16, 16});
    KXCoreFilterClarityProgressive filter;
    filter.setInputImage(input.get());
    EXPECT_EQ(filter.outputImage().get(), input.get());
    // The two ends scale unequally, so lowering contrast is gentler than raising it. Both results
    // are exact in binary, which allows comparing with EXPECT_EQ.
    EXPECT_EQ(KXCoreFilterClarityProgressive::scaleAmount(-1), -0.5f);
    EXPECT_EQ(KXCoreFilterClarityProgressive::scaleAmount(1), 1.5f);
    KXCoreFilterClarityProgressive2Pass twoPass;
    // The copy is made through the general filter interface and then viewed as the base clarity
    // type, so only twoPass() can tell whether the two-pass form survived copying.
    const KXSharedPtrCpp<KXCoreFilter> copied = twoPass.makeCopy();
    const auto* copy = dynamic_cast<const KXCoreFilterClarityProgressive*>(copied.get());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->twoPass());
}

using DynamicContrast = RenderTest;

TEST_F(DynamicContrast, ChainsItsStagesInOrder)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 64, 48});
    // The names of the filters from the output down to the input.
    const auto stages = [&](const KXSharedPtrCpp<KXCoreImage>& output) {
        std::vector<std::string> names;
        for (const KXCoreImage* image = output.get(); image && image != input.get() && image->rootFilter();) {
            const KXCoreFilter* filter = image->rootFilter();
            names.push_back(filter->name());
            image = filter->inputImage();
        }
        return names;
    };
    KXCoreFilterDynamicContrast filter;
    filter.setInputImage(input.get());
    // Without any setting the clarity stage is already there, because medium and large contrast do
    // not start at zero.
    EXPECT_EQ(stages(filter.outputImage()), std::vector<std::string> {"ClarityProgressive"});
    filter.setVibrance(-1);
    filter.setBlacks(0.2f);
    filter.setShadows(0.3f);
    // Read from the end, this is the order of work: black and white points, clarity, shadows and
    // highlights, then vibrance. A stage that moves changes the picture, since each one works on
    // the result of the one before.
    EXPECT_EQ(stages(filter.outputImage()),
              (std::vector<std::string> {"Vibrance", "ShadowsAndHilights", "ClarityProgressive",
                                         "KXCoreFilterBlackAndWhitePoints"}));
    KXCoreFilterDynamicContrast none;
    // Both defaults have to be cleared before the filter counts as having nothing to do and
    // returns its input.
    none.setMedium(0);
    none.setLarge(0);
    none.setInputImage(input.get());
    EXPECT_EQ(none.outputImage().get(), input.get());
}

TEST_F(DynamicContrast, RendersAlikeOnBothPaths)
{
    // The tone and vibrance settings come on top of the default medium and large contrast, so the
    // differences between the two paths build up through the chain before a single comparison.
    const _KXRect bounds {0, 0, 96, 64};
    KXCoreFilterDynamicContrast filter;
    filter.setInputImage(makeTestImage(bounds).get());
    filter.setSsmall(0.4f);
    filter.setWhites(0.2f);
    filter.setHilites(-0.3f);
    filter.setVibrance(0.5f);
    const KXSharedPtrCpp<KXCoreImage> output = filter.outputImage();
    const KXImagePtr gpu = renderImage(output, kOnGPU, KXRectToKXRectF(bounds));
    const KXImagePtr cpu = renderImage(output, kOnCPU, KXRectToKXRectF(bounds));
    EXPECT_TRUE(picturesMatch(gpu, cpu, 0.01f, 0.01f));
}

// The CPU passes read a channel of the guide and the input's pixels: a channel past the colours, or a first sharpening
// pass without its picture, would be read outside the pixels, and is refused.
TEST(DetailPasses, RefusesWhatTheyWouldReadOutsideThePixels)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 8, 8}, 32, 4);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    // One plane has no third channel to read, and the two-plane destination below has no room for
    // three colours.
    const KXImagePtr greyPixels = KXImageMake({0, 0, 8, 8}, 32, 1);
    const KXSharedPtrCpp<KXCoreImage> grey = KXCoreImage::imageFromKXImage(greyPixels);
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 32, 4);
    const KXImagePtr greyDestination = KXImageMake({0, 0, 8, 8}, 32, 2);
    // Each row breaks one argument and keeps the others valid, so the error can be traced to it.
    // Channels 0 to 2 are the colours, which makes -1 and 3 the nearest values outside. Absent
    // maps report a different code from malformed ones. The pointers are raw, so the images above
    // must outlive the table.
    const struct {
        const char* name;
        int channel;
        KXCoreImage* maps;
        __KXImage* destination;
        int expected;
    } blurCases[] {
        {"channel -1", -1, input.get(), destination.get(), kKXErrBadParam},
        {"channel 3", 3, input.get(), destination.get(), kKXErrBadParam},
        {"maps of one plane", 2, grey.get(), destination.get(), kKXErrBadParam},
        {"a destination of two planes", 2, input.get(), greyDestination.get(), kKXErrBadParam},
        {"no destination", 0, input.get(), nullptr, kKXErrBadParam},
        {"no maps", 0, nullptr, destination.get(), kKXErrGeneric},
    };
    for (const auto& row : blurCases) {
        // A new filter for every row keeps the channel and maps of one case from leaking into the
        // next.
        KXCoreFilterClarityProgressiveBlur blur(true);
        blur.setChannel(row.channel);
        blur.setInputImageAtIndex(0, input.get());
        blur.setInputImageAtIndex(1, row.maps);
        // Calling the CPU pass directly skips outputImage(), so the refusal has to come from the
        // pass itself.
        EXPECT_EQ(blur.applyToCPUImage(row.destination, {0, 0, 8, 8}, nullptr), row.expected) << row.name;
    }
    // This pass gets no input at all while its destination and area are valid, so the missing
    // picture alone must produce the error.
    KXCoreFilterSharpenProgressivePass1 across;
    EXPECT_EQ(across.applyToCPUImage(destination, {0, 0, 8, 8}, nullptr), kKXErrNoObject);
}
