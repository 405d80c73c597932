/*
 * Copies an image into an OpenCV matrix, counts a matrix's samples into three normalised
 * histograms, and copies the floats of a matrix into a plain array. The calls can follow one
 * another: the matrix from the first suits the second, whose histograms are float columns that the
 * third accepts. No state is kept between calls, and each returns a status.
 */
#include "Platform/Effects/KXEffectsMat.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>

namespace {

int matDepth(int imageDepth)
{
    switch (imageDepth) {
    case 8: return CV_8U;
    case 16: return CV_16U;
    case 32: return CV_32F;
    default: return -1;
    }
}

/// The histogram of one channel in `bins` bins over the full range of its depth.
cv::Mat channelHistogram(const cv::Mat& channel, int bins)
{
    cv::Mat samples = channel;
    float upper = 256.0f;
    if (channel.depth() == CV_16U) {
        upper = 65536.0f;
    } else if (channel.depth() == CV_32F) {
        // Samples from 0 to 1; 1 itself belongs in the top bin, and so does everything brighter.
        cv::Mat clamped;
        cv::min(channel, 1.0, clamped);
        cv::max(clamped, 0.0, clamped);
        samples = clamped;
        // calcHist leaves out a sample equal to the upper limit, so the limit is the next float
        // above 1. With 4 bins, a sample of 1 then lands in bin 3 instead of being dropped.
        upper = std::nextafter(1.0f, 2.0f);
    }
    const int channels[] = {0};
    const int sizes[] = {bins};
    const float range[] = {0.0f, upper};
    const float* ranges[] = {range};
    cv::Mat histogram;
    cv::calcHist(&samples, 1, channels, cv::Mat(), histogram, 1, sizes, ranges, true, false);
    return histogram;
}

} // namespace

int MatFromImage(const __KXImage* image, cv::Mat** matrix, double scale, int depth)
{
    KX_REQUIRE(image && matrix, kKXErrBadParam);
    *matrix = nullptr;
    const int type = matDepth(image->depth());
    KX_REQUIRE(type >= 0 && image->planes() >= 1 && image->planes() <= CV_CN_MAX, kKXErrBadFormat);
    return KXCatchErrors([&] {
        // The unique_ptr frees the matrix if convertTo throws; `*matrix` stays null until the
        // conversion is done.
        auto result = std::make_unique<cv::Mat>(image->height(), image->width(), CV_MAKETYPE(type, image->planes()));
        const _KXRect bounds = image->bounds();
        for (int y = 0; y < bounds.height; ++y)
            std::memcpy(result->ptr(y), image->row(bounds.y + y), size_t(image->rowBytes()));
        if (scale != 1.0 || (depth >= 0 && depth != type))
            result->convertTo(*result, depth, scale);
        *matrix = result.release();
        return int(kKXNoError);
    });
}

int MakeHistogram(const cv::Mat& image, int bins, cv::Mat& red, cv::Mat& green, cv::Mat& blue)
{
    KX_REQUIRE(!image.empty() && bins > 0, kKXErrBadParam);
    const int depth = image.depth();
    KX_REQUIRE(depth == CV_8U || depth == CV_16U || depth == CV_32F, kKXErrBadFormat);
    return KXCatchErrors([&] {
        std::vector<cv::Mat> channels;
        cv::split(image, channels);
        // One or two channels are grey, with or without alpha.
        const bool grey = image.channels() < 3;
        red = channelHistogram(channels[0], bins);
        // Assigning a cv::Mat shares its data, so grey needs clones: the in-place division below
        // would otherwise divide one buffer three times.
        green = grey ? red.clone() : channelHistogram(channels[1], bins);
        blue = grey ? red.clone() : channelHistogram(channels[2], bins);
        double tallest = 0;
        for (const cv::Mat* histogram : {&red, &green, &blue}) {
            double maximum = 0;
            cv::minMaxLoc(*histogram, nullptr, &maximum);
            tallest = std::max(tallest, maximum);
        }
        // One divisor for all three keeps their heights comparable: peaks of 100, 400 and 200 end
        // at 0.25, 1 and 0.5.
        if (tallest > 0) {
            for (cv::Mat* histogram : {&red, &green, &blue})
                *histogram /= tallest;
        }
        return int(kKXNoError);
    });
}

int CopyFloats(const cv::Mat& matrix, float* destination, int count)
{
    KX_REQUIRE(destination && count >= 0, kKXErrBadParam);
    // A single memcpy needs rows without gaps between them. `count` is in floats, not pixels, so
    // 10 pixels of 3 channels yield up to 30.
    KX_REQUIRE(matrix.depth() == CV_32F && matrix.isContinuous() && matrix.total() * matrix.channels() >= size_t(count),
               kKXErrSizeMismatch);
    std::memcpy(destination, matrix.ptr<float>(), size_t(count) * sizeof(float));
    return kKXNoError;
}
