#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterHistogram1D.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterHistogram2D.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <opencv2/imgproc.hpp>

namespace {

KXSharedPtrCpp<KXCoreImage> grey(_KXRect bounds, int level)
{
    const KXImagePtr pixels = KXImageMake(bounds, 8, 3);
    KXImageFillRect(pixels, bounds, {level / 255.0f, level / 255.0f, level / 255.0f, 1});
    return KXCoreImage::imageFromKXImage(pixels);
}

/// The counts of the bins.
std::vector<double> countsOf(const KXImagePtr& histogram)
{
    std::vector<double> counts;
    for (int bin = 0; bin < 256; ++bin)
        counts.push_back(std::round(KXImageGetPixel(histogram, bin, 0).x * 8192));
    return counts;
}

} // namespace

INSTANTIATE_FILTER_TESTS(
    Histogram,
    filterCase<KXCoreFilterHistogram1D>("Luma", {{kKXHistogram1DChannel, int(kHistogramLuma)}},
                                        {.tolerance = 1.5f / 8192}),
    filterCase<KXCoreFilterHistogram1D>("GreenOfFloats", {{kKXHistogram1DChannel, int(kHistogramGreen)}},
                                        {.tolerance = 1.5f / 8192},
                                        [](KXCoreFilter& filter) {
                                            filter.setInputImage(makeTestImage({37, -21, 96, 72}, {.depth = 32}).get());
                                        }),
    // Pictures of images 256 pixels wide, which are measured as they are: a count that moves to the next bin with the
    // rounding of a resampled picture moves a curve. The paths' roundings still move edges by a fraction of a pixel,
    // and with them the faint ends of the outlines.
    filterCase<KXCoreFilterHistogram2D>("Picture", {}, {.tolerance = 0.05f, .outliers = 0.015f},
                                        [](KXCoreFilterHistogram2D& filter) {
                                            filter.setInputImage(makeTestImage({5, -3, 256, 16}).get());
                                            filter.setLineWidth(2);
                                            filter.setBlackClipRect({0, 140, 40, 10});
                                            filter.setWhiteClipRect({260, 140, 40, 10});
                                        }),
    filterCase<KXCoreFilterHistogram2D>("FilterStyleWithoutBlue", {}, {.tolerance = 0.05f, .outliers = 0.01f},
                                        [](KXCoreFilterHistogram2D& filter) {
                                            filter.setInputImage(makeTestImage({5, -3, 256, 16}, {.variant = 1}).get());
                                            filter.setUseFilterStyle(true);
                                            filter.setShowBlueChannel(false);
                                        }));

// Every pixel of a grey of 128 counts in bin 128 alone, also where there are more than half floats can count.
TEST_F(RenderTest, HistogramCountsEveryPixelInItsBin)
{
    for (const _KXRect bounds : {_KXRect {3, 5, 100, 50}, _KXRect {0, 0, 512, 60}}) {
        KXCoreFilterHistogram1D histogram;
        histogram.setInputImage(grey(bounds, 128).get());
        const KXSharedPtrCpp<KXCoreImage> image = histogram.outputImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->extent(), KXRectFMake(0, 0, 256, 1));
        const double pixels = bounds.width > 256 ? 256 * 30 : bounds.width * bounds.height;
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(image, path);
            ASSERT_TRUE(result);
            const std::vector<double> counts = countsOf(result);
            EXPECT_EQ(counts[128], pixels) << (path == kOnCPU ? "CPU" : "GPU");
            EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0.0), pixels);
        }
    }
}

// Against OpenCV's histogram of the same 8-bit values, whose bins the points hit dead centre.
TEST_F(RenderTest, HistogramMatchesOpenCV)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 120, 90}, {.depth = 8, .planes = 3});
    cv::Mat red(90, 120, CV_8U);
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 120; ++x)
            red.at<uint8_t>(y, x) = picture->pixel<uint8_t>(x, y)[0];
    }
    cv::Mat expected;
    const int channels[] = {0};
    const int size[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(&red, 1, channels, cv::Mat(), expected, 1, size, ranges);

    KXCoreFilterHistogram1D histogram;
    histogram.setChannel(kHistogramRed);
    histogram.setInputImage(KXCoreImage::imageFromKXImage(picture).get());
    const KXSharedPtrCpp<KXCoreImage> image = histogram.outputImage();
    for (const auto path : {kOnCPU, kOnGPU}) {
        const std::vector<double> counts = countsOf(renderImage(image, path));
        for (int bin = 0; bin < 256; ++bin)
            EXPECT_EQ(counts[bin], expected.at<float>(bin)) << "bin " << bin << (path == kOnCPU ? " CPU" : " GPU");
    }
}

TEST(Histogram, NamesItsChannel)
{
    KXCoreFilterHistogram1D histogram;
    histogram.setInputImage(grey({0, 0, 4, 4}, 0).get());
    EXPECT_NE(histogram.description().find("channel:red"), std::string::npos);
    histogram.setChannel(kHistogramLuma);
    EXPECT_NE(histogram.description().find("channel:luma"), std::string::npos);
}

// The histogram picture is measured from its input's extent: without an input it gives no image rather than read
// through a null.
TEST(Histogram2D, RefusesWhatItCannotTake)
{
    KXCoreFilterHistogram2D histogram;
    EXPECT_FALSE(histogram.outputImage());
    histogram.setInputImage(grey({0, 0, 4, 4}, 0).get());
    ASSERT_TRUE(histogram.outputImage());
    histogram.clearInputImages();
    EXPECT_FALSE(histogram.outputImage());
}

// A picture of a ramp of grey fills the whole width; one of black shows the shadow indicator alone.
TEST_F(RenderTest, HistogramPictureShowsTheCurvesAndClipping)
{
    const KXImagePtr ramp = KXImageMake({0, 0, 256, 8}, 8, 3);
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 8; ++y)
            KXImageSetPixel(ramp, x, y, {x / 255.0f, x / 255.0f, x / 255.0f, 1});
    }
    KXCoreFilterHistogram2D picture;
    picture.setInputImage(KXCoreImage::imageFromKXImage(ramp).get());
    picture.setBlackClipRect({0, 0, 20, 20});
    picture.setWhiteClipRect({280, 0, 20, 20});
    const KXSharedPtrCpp<KXCoreImage> image = picture.outputImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), KXRectFMake(0, 0, 300, 150));
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr pixels = renderImage(image, path);
        ASSERT_TRUE(pixels);
        // All three curves cover the bottom, and the flat top of the histogram is near the top.
        const _KXVec4F bottom = KXImageGetPixel(pixels, 150, 148);
        EXPECT_NEAR(bottom.w, 1 - (1 - 0.2f) * (1 - 0.0f), 0.3f);
        EXPECT_GT(KXImageGetPixel(pixels, 150, 20).w, 0.1f);
        // Both ends are clipped, the indicators show in their own colours.
        EXPECT_EQ(KXImageGetPixel(pixels, 5, 5).z, 1);
        EXPECT_EQ(KXImageGetPixel(pixels, 295, 5).x, 1);
    }
}
