/*
 * Checks a filter that lays an enlarged, blurred picture over the sharp photo through a gradient
 * mask. Parameter cases compare its rendering, one test reads the enlargement as a plain transform
 * without rendering, and two more look at the blur width and at a mask left empty. The photo and
 * the gradient are separate inputs, both set before the output is asked for.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSplitField.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/TestSupport.h"

// Angle is inert in the first case because at the default distance the enlargement is about the
// centre, whatever the direction. The second case sets a distance of 0.5, so angle leaves the
// list.
INSTANTIATE_FILTER_TESTS(
    SplitField,
    filterCase<KXCoreFilterSplitField>("Defaults", {},
                                       {.inputs = 2,
                                        .tolerance = 0.01f,
                                        .outliers = 0.02f,
                                        .inertParams = {kKXSplitFieldTransition, kKXSplitFieldAngle}}),
    filterCase<KXCoreFilterSplitField>(
        "BlurredOffCentre",
        {{kKXSplitFieldBlur, 60.0f},
         {kKXSplitFieldDistance, 0.5f},
         {kKXSplitFieldAngle, 30.0f},
         {kKXSplitFieldCenter, _KXPointF {0.6f, 0.45f}}},
        {.inputs = 2, .tolerance = 0.01f, .outliers = 0.02f, .inertParams = {kKXSplitFieldTransition}}));

TEST(SplitFieldGeometry, EnlargesAboutThePointThatDistanceAndAngleSet)
{
    KXCoreFilterSplitField filter;
    filter.setInputImage(makeTestImage({0, 0, 200, 100}).get());
    EXPECT_EQ(filter.enlargement().map(QPointF(100, 50)), QPointF(100, 50)) << "the centre stays by default";
    // The corner lies 100 left of and 50 above the centre and lands 125 and 62.5 away, a default
    // enlargement of 1.25.
    EXPECT_EQ(filter.enlargement().map(QPointF(0, 0)), QPointF(-25, -12.5));
    filter.setDistance(1);
    filter.setAngle(0);
    EXPECT_EQ(filter.enlargement().map(QPointF(200, 50)), QPointF(200, 50)) << "the middle of the right edge";
    // With no enlargement the point set by distance and angle stops mattering and the centre's
    // shift is left: (1 - 0.5) * 200 = 100, so x goes from 10 to 110 and y stays.
    filter.setScale(0);
    filter.setCenter({1, 0.5f});
    EXPECT_EQ(filter.enlargement().map(QPointF(10, 10)), QPointF(110, 10)) << "shifted by half the width";
}

using SplitField = RenderTest;

// A preview at half size blurs its half-size photo by half as many pixels as the export blurs the whole one, so that
// the two look alike: the blur's own scale factor is not applied twice.
TEST_F(SplitField, BlursAPreviewAsMuchAsTheExport)
{
    const auto edgeWidth = [](float scale) {
        const int w = int(800 * scale);
        const int h = int(400 * scale);
        const KXImagePtr photo = KXImageMake({0, 0, w, h}, 32, 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                KXImageSetPixel(photo, x, y, x < w / 2 ? _KXVec4F {0, 0, 0, 1} : _KXVec4F {1, 1, 1, 1});
        // The gradient is 0 throughout, which blurs in full, so the mask can't narrow the edge
        // being measured.
        const KXImagePtr blurredEverywhere = KXImageMake({0, 0, w, h}, 32, 1);
        KXImageFill(blurredEverywhere.get(), 0);
        KXCoreFilterSplitField filter;
        filter.setScaleFactor(scale);
        filter.setScale(0);
        filter.setBlur(100);
        filter.setInputImage(KXCoreImage::imageFromKXImage(photo).get());
        filter.setGradientImage(KXCoreImage::imageFromKXImage(blurredEverywhere).get());
        const KXImagePtr result = renderImage(filter.outputImage(), kOnCPU);
        int soft = 0;
        // A failed render counts as 0 soft pixels, which the checks below turn into a failure.
        for (int x = 0; result && x < w; ++x) {
            const float v = KXImageGetPixel(result, x, h / 2).x;
            soft += v > 0.02f && v < 0.98f;
        }
        return soft;
    };
    const int whole = edgeWidth(1);
    const int half = edgeWidth(0.5f);
    // Without this, a filter that didn't blur at all would give 0 for both sizes and pass the
    // comparison.
    ASSERT_GT(whole, 8);
    // If the whole photo had 100 soft pixels, the half-size one could have 49 to 51.
    EXPECT_NEAR(2.0 * half, whole, 3);
}

// Without a gradient the blend refuses the empty mask, logged, and the photo comes back sharp.
TEST_F(SplitField, WithoutAGradientTheBlendRefusesTheEmptyMask)
{
    KXCoreFilterSplitField filter;
    filter.setInputImage(makeTestImage({0, 0, 40, 20}).get());
    // The capture starts before the output is asked for, so that the message of the refused blend
    // falls within it.
    const LogCapture log;
    EXPECT_TRUE(filter.outputImage());
    EXPECT_NE(log.text().find("1026"), std::string::npos) << log.text();
    EXPECT_TRUE(filter.missingData());
}
