/*
 * Aligns photos to a reference in two stages: ORB features matched between reduced grey copies
 * give a first estimate by RANSAC, and OpenCV's ECC refinement, which compares grey values,
 * improves it. The main overload first checks the images and computes their features, then picks a
 * reference if the caller named none, and then aligns the others one at a time. Transforms are
 * found at the reduced scale and converted to full size last. The overload for lazy images unwraps
 * them and forwards.
 */
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <limits>

namespace {

// Lies above any result of 1 - good / n, so it can't be mistaken for a real error value.
constexpr float kNotAligned = std::numeric_limits<float>::max();
constexpr double kRatioTest = 0.75;

/// A reduced grey copy of the image, 8 bits. The pixels are taken as they lie in a memory copy: interleaved planes
/// of 8 or 16 bits, or floats of full scale 1, which a 16-bit reading would scramble.
int createGrayMatForAlignment(const __KXImage* image, _KXRect bounds, double scale, cv::Mat& out)
{
    KXImagePtr copy;
    if (const int copied = KXImageCreateMemImageFromImage(image, copy.out()); copied != kKXNoError)
        return copied == kKXErrCancelled ? copied : KX_LOGGED(copied);
    const int depth = KXImageGetDepth(copy.get());
    const int element = depth == 8 ? CV_8U : depth == 32 ? CV_32F : CV_16U;
    try {
        // The Mat wraps the buffer without owning it, so `copy` has to live until `resize` has
        // read the pixels. No row step is passed, which means that rows must follow each other
        // without padding.
        const cv::Mat pixels(bounds.height, bounds.width, CV_MAKETYPE(element, KXImageGetNumPlanes(copy.get())),
                             KXImageLockBuffer(copy.get()));
        cv::Mat reduced;
        cv::resize(pixels, reduced, cv::Size(), scale, scale, cv::INTER_LINEAR);
        cv::Mat gray;
        cv::cvtColor(reduced, gray, cv::COLOR_RGB2GRAY);
        // ORB gets 8-bit input. A 16-bit value is divided by 1 << 8 = 256, so 32768 becomes 128,
        // and 65535 rounds to 256 and is clamped to 255. Floats are multiplied by 255.
        if (depth == 8)
            out = gray;
        else
            gray.convertTo(out, CV_8U, depth == 32 ? 255.0 : 1.0 / double(1 << (depth - 8)));
    } catch (const cv::Exception&) {
        return KX_LOGGED(kKXErrGeneric);
    }
    return kKXNoError;
}

// What is kept of each photo between the stages. `score` is filled only when a reference has to be
// chosen.
struct Features {
    cv::Mat gray;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    double score = 0;
};

/// The matches of `query` in `train` that pass the ratio test.
std::vector<cv::DMatch> goodMatches(cv::DescriptorMatcher& matcher, const Features& query, const Features& train)
{
    std::vector<cv::DMatch> good;
    if (query.descriptors.empty() || train.descriptors.empty())
        return good;
    std::vector<std::vector<cv::DMatch>> candidates;
    try {
        matcher.knnMatch(query.descriptors, train.descriptors, candidates, 2);
    } catch (const cv::Exception&) {
        return good;
    }
    for (const std::vector<cv::DMatch>& pair : candidates) {
        // The approximate search may find fewer than two neighbours, and then there is nothing to
        // compare. Otherwise the best match must be clearly better than the second: with a second
        // distance of 40, a best of 29 passes and one of 30 does not.
        if (pair.size() == 2 && kRatioTest * double(pair[1].distance) > double(pair[0].distance))
            good.push_back(pair[0]);
    }
    return good;
}

int eccMotion(int32_t motionType)
{
    switch (motionType) {
    case 1: return cv::MOTION_EUCLIDEAN;
    case 2: return cv::MOTION_AFFINE;
    case 3: return cv::MOTION_HOMOGRAPHY;
    default: return cv::MOTION_TRANSLATION;
    }
}

// Embeds a planar transform in four dimensions. The z row and column are those of the identity, so
// the translation lands in the last column and the perspective terms in the last row.
QMatrix4x4 toMatrix(const cv::Matx33f& m)
{
    return QMatrix4x4(m(0, 0), m(0, 1), 0, m(0, 2), m(1, 0), m(1, 1), 0, m(1, 2), 0, 0, 1, 0, m(2, 0), m(2, 1), 0,
                      m(2, 2));
}

} // namespace

int KXCoreImageUtils::alignImages(KXImageAlignParams params, const std::vector<__KXImage*>& images, int& reference,
                                  std::vector<QMatrix4x4>& transforms, std::vector<float>& errors)
{
    // ORB descriptors are bit strings, which need an LSH index; FLANN's default index works on
    // floats.
    cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::LshIndexParams>(12, 20, 2),
                                  cv::makePtr<cv::flann::SearchParams>(32, 0, true));
    const int count = int(images.size());
    const bool choose = reference < 0 || reference >= count;
    KX_REQUIRE(count >= 2 && images.front(), kKXErrNoObject);

    const int motion = eccMotion(params.motionType);
    const cv::Ptr<cv::ORB> detector = cv::ORB::create(500, 1.2f, params.orbLevels > 0 ? params.orbLevels : 8, 31, 0, 2,
                                                      cv::ORB::HARRIS_SCORE, 31, 20);
    errors.resize(size_t(count), 0);
    transforms.resize(size_t(count));
    std::vector<Features> features(static_cast<size_t>(count));

    const _KXRect bounds = KXImageGetBounds(images.front());
    const double scale = 1.0 / double(params.downscale);
    for (int i = 0; i < count; ++i) {
        KX_REQUIRE(images[i], kKXErrNoObject);
        KX_REQUIRE(KXRectEqual(KXImageGetBounds(images[i]), bounds), kKXErrBadParam);
        // Each image counts as not aligned until its refinement succeeds. The reference gets its 0
        // further down.
        errors[i] = kNotAligned;
        KX_TRY(createGrayMatForAlignment(images[i], bounds, scale, features[i].gray));
        try {
            detector->detectAndCompute(features[i].gray, cv::noArray(), features[i].keypoints, features[i].descriptors);
        } catch (const cv::Exception&) {
            return KX_LOGGED(kKXErrGeneric);
        }
    }

    if (choose) {
        // An image scores the good matches that all the others find in it. With three images,
        // image 0 gets those of 1 in 0 plus those of 2 in 0.
        for (int a = 0; a < count; ++a) {
            for (int b = 0; b < count; ++b) {
                if (a != b)
                    features[a].score += double(goodMatches(matcher, features[b], features[a]).size());
            }
        }
        reference = 0;
        // Only a strictly higher score replaces the choice, so a tie goes to the lowest index, and
        // image 0 is taken when nothing matches.
        for (int i = 1; i < count; ++i) {
            if (features[i].score > features[reference].score)
                reference = i;
        }
    }

    errors[reference] = 0;
    transforms[reference] = QMatrix4x4();
    const cv::Matx33f down(float(params.downscale), 0, 0, 0, float(params.downscale), 0, 0, 0, 1);
    const Features& target = features[reference];
    for (int b = 0; b < count; ++b) {
        if (b == reference)
            continue;
        transforms[b] = QMatrix4x4();
        const Features& moving = features[b];
        const size_t n = std::min(target.keypoints.size(), moving.keypoints.size());

        const std::vector<cv::DMatch> good = goodMatches(matcher, moving, target);
        std::vector<cv::Point2f> sources;
        std::vector<cv::Point2f> destinations;
        for (const cv::DMatch& match : good) {
            // The moving image was the query side, so `queryIdx` counts in its keypoints and
            // `trainIdx` in those of the reference.
            sources.push_back(moving.keypoints[size_t(match.queryIdx)].pt);
            destinations.push_back(target.keypoints[size_t(match.trainIdx)].pt);
        }

        cv::Mat warp = cv::Mat::eye(motion == cv::MOTION_HOMOGRAPHY ? 3 : 2, 3, CV_32F);
        try {
            // Even a homography starts from an affine estimate, which fills the upper two rows and
            // leaves the third at 0 0 1. An empty estimate leaves the identity.
            const cv::Mat estimate
                = motion == cv::MOTION_HOMOGRAPHY
                    ? cv::estimateAffine2D(sources, destinations, cv::noArray(), cv::RANSAC, 3.0, 2000, 0.99, 10)
                    : cv::estimateAffinePartial2D(sources, destinations, cv::noArray(), cv::RANSAC, 3.0, 2000, 0.99,
                                                  10);
            if (!estimate.empty())
                estimate.convertTo(warp(cv::Rect(0, 0, 3, 2)), CV_32F);
        } catch (const cv::Exception&) {
            // Too few pairs for an estimate: the refinement starts from the identity.
        }

        // An image that the refinement can't align keeps the largest error, and the estimate.
        bool refined = false;
        try {
            const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, params.eccMaxIterations,
                                            params.eccEpsilon);
            // ECC's warp leads from its first image to its second. With the moving image first,
            // that is the same direction as the estimate from `sources` to `destinations`, so
            // `warp` can serve as both start and result.
            const double correlation
                = cv::findTransformECC(moving.gray, target.gray, warp, motion, criteria, cv::noArray());
            refined = correlation != -1;
        } catch (const cv::Exception&) {
        }
        // With 60 good matches and 80 keypoints in the poorer image the error is 0.25. If either
        // image has no keypoints, n is 0 and the largest error stays.
        if (refined && n > 0)
            errors[b] = 1 - float(double(good.size()) / double(n));

        // Starting from the identity supplies the third row 0 0 1 when `warp` has only two rows.
        cv::Matx33f s = cv::Matx33f::eye();
        for (int row = 0; row < warp.rows; ++row) {
            for (int column = 0; column < 3; ++column)
                s(row, column) = warp.at<float>(row, column);
        }
        // Read from the right: shrink a full-size point, apply the warp, enlarge the result. With
        // a downscale of 4, a shift of 3 reduced pixels becomes 12 full ones, while rotation is
        // unchanged.
        transforms[b] = toMatrix(down * s * down.inv());
    }
    return kKXNoError;
}

int KXCoreImageUtils::alignImages(KXImageAlignParams params, const std::vector<KXCoreImage*>& images, int& reference,
                                  std::vector<QMatrix4x4>& transforms, std::vector<float>& errors)
{
    std::vector<__KXImage*> pixels;
    for (KXCoreImage* image : images) {
        __KXImage* cpu = image ? image->rootImage() : nullptr;
        // One image without CPU pixels fails the whole call, before any output is touched.
        KX_REQUIRE(cpu, kKXErrUnexpected);
        pixels.push_back(cpu);
    }
    KX_TRY(alignImages(params, pixels, reference, transforms, errors));
    return kKXNoError;
}
