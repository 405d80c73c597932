/*
 * Checks the morphology filter against OpenCV, in every mode from dilate to black top hat and on
 * both the CPU and the GPU path. One helper turns rendered pixels into a float matrix and another
 * computes the expected matrix from the same source, so a comparison is the largest difference
 * between two matrices of equal size. Further tests pin how the scale factor acts on the radius,
 * which mode a fresh or reset filter has, and that a mode out of range gives no image.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterMorphological.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <opencv2/imgproc.hpp>

namespace {

void radiusTwo(KXCoreFilterMorphological& filter)
{
    filter.setRadius(2);
}

// Copies the first component only, which is enough for the one-plane pictures used here. The
// matrix starts at 0, 0 whatever the origin of the bounds, so pixel (3, -2) of a picture that
// begins there lands in row 0, column 0.
cv::Mat matOf(const __KXImage* image)
{
    const _KXRect bounds = KXImageGetBounds(image);
    cv::Mat mat(bounds.height, bounds.width, CV_32F);
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x)
            mat.at<float>(y, x) = KXImageGetPixel(image, bounds.x + x, bounds.y + y).x;
    }
    return mat;
}

/// OpenCV's morphology with the same disc, the edge repeated.
cv::Mat reference(const cv::Mat& source, KXCoreFilterMorphological::Mode mode, int radius)
{
    // A pixel belongs to the disc when its squared distance is at most the squared radius. For
    // radius 2 the rows hold 1, 3, 5, 3 and 1 pixels: (1, 1) gives 2 and is in, (2, 1) gives 5 and
    // is out.
    cv::Mat disc = cv::Mat::zeros(2 * radius + 1, 2 * radius + 1, CV_8U);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx)
            disc.at<uint8_t>(dy + radius, dx + radius) = dx * dx + dy * dy <= radius * radius;
    }
    // Indexed by the mode's value, so the entries must stay in the order of the Mode enumerators.
    const int operations[]
        = {cv::MORPH_DILATE, cv::MORPH_ERODE, cv::MORPH_OPEN, cv::MORPH_CLOSE, cv::MORPH_TOPHAT, cv::MORPH_BLACKHAT};
    cv::Mat result;
    cv::morphologyEx(source, result, operations[mode], disc, {-1, -1}, 1, cv::BORDER_REPLICATE);
    return result;
}

} // namespace

INSTANTIATE_FILTER_TESTS(Morphology, filterCase<KXCoreFilterMorphological>("Open", {}, {.planes = 1}, radiusTwo),
                         filterCase<KXCoreFilterMorphological>(
                             "BlackTopHat", {{kKXMorphologicalMode, int(KXCoreFilterMorphological::kModeBlackTopHat)}},
                             {.planes = 1}, radiusTwo));

TEST_F(RenderTest, MorphologyMatchesOpenCV)
{
    const KXImagePtr picture = makeTestPicture({3, -2, 50, 40}, {.depth = 32, .planes = 1});
    const cv::Mat source = matOf(picture);
    for (int mode = KXCoreFilterMorphological::kModeDilate; mode <= KXCoreFilterMorphological::kModeBlackTopHat;
         ++mode) {
        KXCoreFilterMorphological filter;
        filter.setMode(KXCoreFilterMorphological::Mode(mode));
        filter.setRadius(3);
        filter.setInputImage(KXCoreImage::imageFromKXImage(picture).get());
        const cv::Mat expected = reference(source, KXCoreFilterMorphological::Mode(mode), 3);
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(result);
            const cv::Mat actual = matOf(result);
            // The infinity norm is the largest single difference, so one stray pixel is enough to
            // fail.
            EXPECT_LE(cv::norm(actual, expected, cv::NORM_INF), 2e-3)
                << filter.graphvizInfo() << " " << mode << (path == kOnCPU ? " on the CPU" : " on the GPU");
        }
    }
}

// At a scale the radius is scaled once: the inner filter that draws takes it already scaled.
TEST_F(RenderTest, AScaledMorphologyScalesItsRadiusOnce)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 40, 30}, {.depth = 32, .planes = 1});
    KXCoreFilterMorphological filter;
    filter.setMode(KXCoreFilterMorphological::kModeDilate);
    filter.setRadius(4);
    // Radius 4 at scale 0.5 must match a reference of radius 2; scaling twice would give 1.
    filter.setScaleFactor(0.5f);
    filter.setInputImage(KXCoreImage::imageFromKXImage(picture).get());
    const KXImagePtr result = renderImage(filter.outputImage(), kOnCPU);
    ASSERT_TRUE(result);
    EXPECT_LE(
        cv::norm(matOf(result), reference(matOf(picture), KXCoreFilterMorphological::kModeDilate, 2), cv::NORM_INF),
        2e-3);
}

TEST(Morphology, NamesItsModesAndScalesItsRadius)
{
    KXCoreFilterMorphological filter;
    EXPECT_EQ(filter.mode(), KXCoreFilterMorphological::kModeOpen);
    filter.setRadius(3);
    filter.setScaleFactor(0.5f);
    // The scaled radius is a whole number: 3 * 0.5 = 1.5 reads as 1.
    EXPECT_EQ(filter.radius(), 1);
    filter.setMode(KXCoreFilterMorphological::kModeDilate);
    EXPECT_NE(filter.description().find("mode:UNKNOWN!"), std::string::npos);
    ASSERT_OK(filter.resetParameters());
    EXPECT_EQ(filter.mode(), KXCoreFilterMorphological::kModeOpen);
    EXPECT_EQ(filter.paramInt(kKXMorphologicalRadius), 3);
    EXPECT_EQ(filter.graphvizInfo(), "mode: Open");

    filter.setMode(KXCoreFilterMorphological::Mode(9));
    // The input is set so that the missing output comes from the mode, not from a missing image.
    filter.setInputImage(makeTestImage({0, 0, 4, 4}).get());
    EXPECT_FALSE(filter.outputImage());
}
