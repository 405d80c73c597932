/*
 * Renders the black-and-white filter with two sets of parameters through the shared filter cases,
 * then checks by hand what those sets don't show. One test holds the defaults to leaving grey
 * pixels alone on both paths, and another holds a filter to keeping its input across repeated
 * renders. The last draws nothing and only asks the filter whether it still counts as default
 * while its toner settings change.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhite.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

// Grain needs a tile that the tests don't install.
const std::vector<CFStringRef> kUnavailable {kKXBlackAndWhiteGrainAmount, kKXBlackAndWhiteGrainSize};

} // namespace

// Only the second case sets the conversion and preserve flags, and it takes contrast below zero
// where the first goes above.
INSTANTIATE_FILTER_TESTS(BlackAndWhite,
                         filterCase<KXCoreFilterBlackAndWhite>("Toned",
                                                               {{kKXBlackAndWhiteBrightness, 0.3f},
                                                                {kKXBlackAndWhiteContrast, 0.4f},
                                                                {kKXBlackAndWhiteShadows, 0.5f},
                                                                {kKXBlackAndWhiteHilites, 0.3f},
                                                                {kKXBlackAndWhiteWhites, 0.2f},
                                                                {kKXBlackAndWhiteBlacks, 0.1f},
                                                                {kKXBlackAndWhiteHiliteAmount, 0.6f},
                                                                {kKXBlackAndWhiteShadowAmount, 0.7f},
                                                                {kKXBlackAndWhiteTonerBalance, 0.4f}},
                                                               {.translucent = true, .inertParams = kUnavailable}),
                         filterCase<KXCoreFilterBlackAndWhite>("ColorResponsePreservingTones",
                                                               {{kKXBlackAndWhiteConversion, true},
                                                                {kKXBlackAndWhiteTonerPreserve, true},
                                                                {kKXBlackAndWhiteContrast, -0.5f},
                                                                {kKXBlackAndWhiteHiliteAmount, 0.8f},
                                                                {kKXBlackAndWhiteShadowAmount, 0.4f}},
                                                               // Next to white, the colour blend of the toner turns the
                                                               // rounding of its input into more.
                                                               {.outliers = 0.01f, .inertParams = kUnavailable}));

using BlackAndWhite = RenderTest;

TEST_F(BlackAndWhite, LeavesAGreyImageAloneAtItsDefaults)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 3, 1}, 32, 4);
    // The pixels are opaque greys of 0.2, 0.5 and 0.8. With red, green and blue equal, a change of
    // hue shows as readily as one of brightness, and none of them sits at 0 or 1, where clipping
    // could hide a shift.
    for (int x = 0; x < 3; ++x)
        KXImageSetPixel(pixels, x, 0, {0.2f + 0.3f * x, 0.2f + 0.3f * x, 0.2f + 0.3f * x, 1});
    KXCoreFilterBlackAndWhite filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        // The tolerance of 0.003 is less than one 8-bit step, which is about 0.0039.
        EXPECT_TRUE(picturesMatch(result, pixels, 3e-3f));
    }
}

TEST_F(BlackAndWhite, GivesTheSamePictureWhenAskedTwice)
{
    KXCoreFilterBlackAndWhite filter;
    filter.setInputImage(makeTestImage({0, 0, 32, 24}).get());
    filter.setBrightness(0.4f);
    // The shadows make a picture between the input and the filter's own node.
    filter.setShadows(0.6f);
    // Taken before the first render, so that the address can be compared afterwards. If the
    // picture made for the shadows stayed behind as the input, the second render would apply the
    // shadows to it again.
    const KXCoreImage* input = filter.inputImage();
    const KXImagePtr first = renderImage(filter.outputImage(), kOnCPU);
    EXPECT_EQ(filter.inputImage(), input);
    EXPECT_TRUE(picturesMatch(renderImage(filter.outputImage(), kOnCPU).get(), first));
}

// The order of the setters matters: the colour has to change while all else is at its default,
// since once the balance has moved the answer is false whatever the colour.
TEST(BlackAndWhiteDefaults, IgnoreTheTonersColours)
{
    KXCoreFilterBlackAndWhite filter;
    EXPECT_TRUE(filter.isDefaultMobileSafe());
    filter.setHiliteColor({0.9f, 0.1f, 0.1f});
    EXPECT_TRUE(filter.isDefaultMobileSafe());
    filter.setTonerBalance(0.7f);
    EXPECT_FALSE(filter.isDefaultMobileSafe());
}
