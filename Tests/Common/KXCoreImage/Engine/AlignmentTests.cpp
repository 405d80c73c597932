#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/TestPictures.h"

#include <opencv2/imgproc.hpp>

#include <random>

namespace {

/// A scene with many corners: blocks and discs of random shades over a gentle ramp.
cv::Mat makeScene(int width, int height)
{
    std::mt19937 random(5);
    cv::Mat scene(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            scene.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 100 / width), uchar(60 + y * 80 / height), 90);
    }
    for (int i = 0; i < 120; ++i) {
        const cv::Scalar color(double(random() % 256), double(random() % 256), double(random() % 256));
        const cv::Point corner(int(random() % width), int(random() % height));
        if (i % 2)
            cv::rectangle(scene, corner, corner + cv::Point(int(random() % 40) + 5, int(random() % 40) + 5), color,
                          cv::FILLED);
        else
            cv::circle(scene, corner, int(random() % 15) + 3, color, cv::FILLED);
    }
    return scene;
}

/// An RGB image of the matrix, at the given depth.
KXImagePtr imageOf(const cv::Mat& rgb, int depth)
{
    const KXImagePtr image = KXImageMake({0, 0, rgb.cols, rgb.rows}, depth, 3);
    for (int y = 0; y < rgb.rows; ++y) {
        for (int x = 0; x < rgb.cols; ++x) {
            const cv::Vec3b p = rgb.at<cv::Vec3b>(y, x);
            KXImageSetPixel(image, x, y, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1});
        }
    }
    return image;
}

} // namespace

TEST(Alignment, RecoversAKnownWarpWithinHalfAPixel)
{
    const cv::Mat scene = makeScene(480, 360);
    // The second photo is the first turned by 1.5 degrees about (200, 150) and moved by (6.4, -3.7).
    cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(200, 150), 1.5, 1.0);
    turn.at<double>(0, 2) += 6.4;
    turn.at<double>(1, 2) -= 3.7;
    cv::Mat moved;
    cv::warpAffine(scene, moved, turn, scene.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);

    for (const int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        const KXImagePtr first = imageOf(scene, depth);
        const KXImagePtr second = imageOf(moved, depth);
        int reference = 0;
        std::vector<QMatrix4x4> transforms;
        std::vector<float> errors;
        ASSERT_OK(KXCoreImageUtils::alignImages({.motionType = 1, .downscale = 2},
                                                std::vector<__KXImage*> {first.get(), second.get()}, reference,
                                                transforms, errors));
        ASSERT_EQ(transforms.size(), 2u);
        EXPECT_TRUE(transforms[0].isIdentity());
        EXPECT_EQ(errors[0], 0);
        EXPECT_LT(errors[1], 1);

        // A point p of the second photo shows what lies at turn⁻¹·p in the first.
        cv::Mat back;
        cv::invertAffineTransform(turn, back);
        for (const QPointF p : {QPointF(20, 20), QPointF(460, 30), QPointF(240, 180), QPointF(30, 340)}) {
            const QPointF mapped = transforms[1].map(p);
            const double x = back.at<double>(0, 0) * p.x() + back.at<double>(0, 1) * p.y() + back.at<double>(0, 2);
            const double y = back.at<double>(1, 0) * p.x() + back.at<double>(1, 1) * p.y() + back.at<double>(1, 2);
            EXPECT_NEAR(mapped.x(), x, 0.5) << p.x() << ',' << p.y();
            EXPECT_NEAR(mapped.y(), y, 0.5) << p.x() << ',' << p.y();
        }
    }
}

TEST(Alignment, ChoosesAReferenceAndRefusesWhatItCantAlign)
{
    const KXImagePtr photo = imageOf(makeScene(240, 180), 8);
    const KXImagePtr same = imageOf(makeScene(240, 180), 8);
    int reference = -1;
    std::vector<QMatrix4x4> transforms;
    std::vector<float> errors;
    ASSERT_OK(KXCoreImageUtils::alignImages({.motionType = 7, .orbLevels = 0},
                                            std::vector<__KXImage*> {photo.get(), same.get()}, reference, transforms,
                                            errors));
    ASSERT_TRUE(reference == 0 || reference == 1);
    EXPECT_TRUE(transforms[reference].isIdentity());
    EXPECT_EQ(errors[reference], 0);
    // Identical photos: the other is the identity too, translation being the only motion.
    const QMatrix4x4 other = transforms[1 - reference];
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(other(row, column), row == column, 0.05) << row << ',' << column;
    }
    EXPECT_NEAR(errors[1 - reference], 0, 0.2);

    const KXImagePtr smaller = imageOf(makeScene(200, 180), 8);
    std::vector<float> untouched {7, 7};
    EXPECT_EQ(
        KXCoreImageUtils::alignImages({}, std::vector<__KXImage*> {photo.get()}, reference, transforms, untouched),
        kKXErrNoObject);
    EXPECT_EQ(untouched, (std::vector<float> {7, 7}));
    EXPECT_EQ(KXCoreImageUtils::alignImages({}, std::vector<__KXImage*> {photo.get(), smaller.get()}, reference,
                                            transforms, errors),
              kKXErrBadParam);

    const KXSharedPtrCpp<KXCoreImage> lazy = KXCoreImage::imageFromKXImage(photo.get());
    EXPECT_EQ(KXCoreImageUtils::alignImages({}, std::vector<KXCoreImage*> {lazy.get(), nullptr}, reference, transforms,
                                            errors),
              kKXErrUnexpected);

    // A flat photo has no corners to match and nothing for the refinement to follow: it stays where it is, with the
    // largest error, and the call still succeeds. Neither photo matches the other, so the first is the reference.
    const KXImagePtr flat = imageOf(cv::Mat(180, 240, CV_8UC3, cv::Scalar(128, 128, 128)), 8);
    reference = -1;
    ASSERT_OK(KXCoreImageUtils::alignImages({}, std::vector<__KXImage*> {photo.get(), flat.get()}, reference,
                                            transforms, errors));
    EXPECT_EQ(reference, 0);
    EXPECT_EQ(errors[1], std::numeric_limits<float>::max());
    EXPECT_TRUE(transforms[1].isIdentity());

    // A grey photo has no colours to weigh, and a reduction by nothing is no size at all.
    const KXImagePtr grey = KXImageMake({0, 0, 240, 180}, 8, 1);
    EXPECT_EQ(KXCoreImageUtils::alignImages({}, std::vector<__KXImage*> {grey.get(), grey.get()}, reference, transforms,
                                            errors),
              kKXErrGeneric);
    EXPECT_EQ(KXCoreImageUtils::alignImages({.downscale = 0}, std::vector<__KXImage*> {photo.get(), same.get()},
                                            reference, transforms, errors),
              kKXErrGeneric);
}
