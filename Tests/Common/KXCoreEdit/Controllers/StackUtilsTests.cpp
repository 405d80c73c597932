/*
 * Checks how images and layers are turned, and when base pixels may use GPU textures. The
 * orientation test has a small image of distinct values turned each way and compares the result
 * pixel by pixel with what OpenCV makes of the same stored values. The other tests use worked
 * rectangles, with the texture limit read from the GPU device manager at run time.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackUtils.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/GPUTest.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

/// A 5 by 3 grey image whose every pixel has its own value, and the same as a matrix.
KXImagePtr numberedImage(cv::Mat& values)
{
    // The values run from 1/16 at the top left to 15/16 at the bottom right, so no two pixels
    // agree and a misplaced one shows.
    values = cv::Mat(3, 5, CV_32F);
    const KXImagePtr image = KXImageMake({0, 0, 5, 3}, 16, 1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const float value = float(y * 5 + x + 1) / 16.0f;
            values.at<float>(y, x) = value;
            KXImageSetPixel(image, x, y, {value, value, value, 1});
        }
    }
    return image;
}

cv::Mat matrixOf(__KXImage* image)
{
    const _KXRect bounds = KXImageGetBounds(image);
    cv::Mat values(bounds.height, bounds.width, CV_32F);
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x)
            values.at<float>(y, x) = KXImageGetPixel(image, bounds.x + x, bounds.y + y).x;
    }
    return values;
}

} // namespace

TEST(StackUtils, EveryOrientationIsBroughtUpright)
{
    cv::Mat written;
    const KXImagePtr source = numberedImage(written);
    const cv::Mat stored = matrixOf(source); // As the 16-bit pixels hold the values.
    cv::Mat transposed;
    cv::transpose(stored, transposed);
    // What the EXIF orientations ask to be done to the stored pixels, from OpenCV.
    const auto upright = [&](int orientation) {
        cv::Mat out;
        // Flip code 1 mirrors left to right, 0 top to bottom and -1 both. Case 6, a transpose then
        // a left-right flip, is a clockwise quarter turn: the 1/16 at the top left ends at the top
        // right.
        switch (orientation) {
        case 2: cv::flip(stored, out, 1); break;
        case 3: cv::flip(stored, out, -1); break;
        case 4: cv::flip(stored, out, 0); break;
        case 5: out = transposed; break;
        case 6: cv::flip(transposed, out, 1); break;
        case 7: cv::flip(transposed, out, -1); break;
        case 8: cv::flip(transposed, out, 0); break;
        default: out = stored;
        }
        return out;
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        __KXImage* turned = nullptr;
        ASSERT_EQ(KXCoreCreateOrientedImage(KXMetaDataOrientation(orientation), source, turned), kKXNoError);
        const KXImagePtr held = KXAdoptC(turned);
        const cv::Mat expected = upright(orientation);
        const cv::Mat got = matrixOf(turned);
        // Orientations 5 to 8 swap the sides, 5 by 3 becoming 3 by 5. The sizes must agree first,
        // as cv::norm throws on matrices of unequal size.
        ASSERT_EQ(got.size(), expected.size()) << orientation;
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << orientation;
    }
    __KXImage* same = nullptr;
    ASSERT_EQ(KXCoreCreateOrientedImage(kKXMetaDataOrientationNormal, source, same), kKXNoError);
    EXPECT_EQ(same, source.get());
    // The result is the source itself, yet it carries a reference of its own that has to be
    // released.
    KXAdoptC(same).reset();
}

TEST(StackUtils, LayersFollowTheCanvasTurn)
{
    const _KXRectF canvas {0, 0, 400, 300};
    const _KXRectF layer {10, 20, 100, 50};
    // Clockwise, the layer's bottom edge becomes its left: x = 300 - 20 - 50 = 230, y is the old
    // x, 10, and the sides swap. Counterclockwise, x is the old y, 20, and y = 400 - 10 - 100 =
    // 290.
    EXPECT_EQ(KXCoreRotateLayerInCanvas(kKXCoreRotate90CW, canvas, layer), (_KXRectF {230, 10, 50, 100}));
    EXPECT_EQ(KXCoreRotateLayerInCanvas(kKXCoreRotate90CCW, canvas, layer), (_KXRectF {20, 290, 50, 100}));
    EXPECT_EQ(KXCoreRotateLayerInCanvas(kKXCoreRotate180, canvas, layer), (_KXRectF {290, 230, 100, 50}));
    EXPECT_EQ(KXCoreRotateLayerInCanvas(kKXCoreRotateNone, canvas, layer), layer);
    EXPECT_EQ(KXCoreStackUtils::calcRotateAngle(kKXCoreRotate90CCW), -90.0f);
    EXPECT_EQ(KXCoreStackUtils::calcRotateAngle(kKXCoreRotateNone), 0.0f);
    EXPECT_EQ(KXCoreStackUtils::createDescription(kKXMetaDataOrientationRotate90CW), "90 Degrees Clockwise");
    EXPECT_EQ(KXCoreStackUtils::createDescription(kKXMetaDataOrientationTranspose), "Unknown");
}

class StackUtilsGPU : public GPUTest {};

TEST_F(StackUtilsGPU, TexturesMustBeSmallerThanTheLargestSide)
{
    const float side = float(KXGPUDeviceMgr::maxTextureSize());
    ASSERT_GT(side, 1);
    EXPECT_TRUE(KXCoreStackUtils::canUseBasePixelTextures(true, _KXRectF {0, 0, side - 1, side - 1}));
    EXPECT_FALSE(KXCoreStackUtils::canUseBasePixelTextures(true, _KXRectF {0, 0, side, 10}));
    EXPECT_FALSE(KXCoreStackUtils::canUseBasePixelTextures(false, _KXRect {0, 0, 10, 10}));
}
