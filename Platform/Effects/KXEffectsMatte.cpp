/*
 * Estimates how much of each pixel in a trimap's unknown band belongs to the foreground. Both
 * entry points turn their arguments into `MatteSettings` and call `generateMatte`. That reads the
 * trimap, the mask's present values and the photo into float matrices wider than the rectangle,
 * and derives an alpha from nearby sure colours. It then filters the alpha along the photo's
 * edges, optionally blurs it, and writes it over the mask. The mask is thus both input and output,
 * and must hold a usable estimate beforehand.
 */
#include "Platform/Effects/KXEffectsMatte.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsTrimap.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// The defaults are what `KXEffectsGenerateMatte` runs with: luma only, and a radius of 8, which
// gives a reach of 16 pixels.
struct MatteSettings {
    bool colour = false;
    int radius = 8;
    double epsilon = 1e-3;
    double smoothness = 0;
    double noise = 0;
};

/// A rectangle of an image as floats, one channel of `channel` (or the luma for -1), its edge repeated outside.
cv::Mat readChannel(const __KXImage* image, _KXRect rect, int channel)
{
    cv::Mat out(rect.height, rect.width, CV_32F);
    const _KXRect bounds = KXImageGetBounds(image);
    for (int y = 0; y < rect.height; ++y) {
        const int sy = std::clamp(rect.y + y, bounds.y, bounds.bottom() - 1);
        for (int x = 0; x < rect.width; ++x) {
            const int sx = std::clamp(rect.x + x, bounds.x, bounds.right() - 1);
            const _KXVec4F p = KXImageGetPixel(image, sx, sy);
            const float values[3] = {p.x, p.y, p.z};
            out.at<float>(y, x) = channel < 0 ? 0.299f * p.x + 0.587f * p.y + 0.114f * p.z : values[channel];
        }
    }
    return out;
}

/// He, Sun and Tang's guided filter of `input` by `guide`.
cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& input, int radius, double epsilon)
{
    const cv::Size window(2 * radius + 1, 2 * radius + 1);
    const auto mean = [&](const cv::Mat& m) {
        cv::Mat out;
        cv::boxFilter(m, out, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
        return out;
    };
    const cv::Mat meanI = mean(guide);
    const cv::Mat meanP = mean(input);
    const cv::Mat covIP = mean(guide.mul(input)) - meanI.mul(meanP);
    const cv::Mat varI = mean(guide.mul(guide)) - meanI.mul(meanI);
    // In each window the output is modelled as a * guide + b. Where the guide varies far more than
    // `epsilon`, a follows it; where it is flat, a falls to 0 and b to the plain mean. Filtering a
    // guide by itself with epsilon 1e-4, a variance of 0.01 gives a = 0.99 and one of 0.0001 gives
    // 0.5.
    const cv::Mat a = covIP / (varI + epsilon);
    const cv::Mat b = meanP - a.mul(meanI);
    // A pixel lies in many windows, each with its own a and b, so their averages are used.
    return mean(a).mul(guide) + mean(b);
}

int generateMatte(const __KXImage* image, const __KXImage* trimap, __KXImage* mask, _KXRect rect,
                  const MatteSettings& settings)
{
    KX_REQUIRE(image && trimap && mask, kKXErrBadParam);
    rect = KXRectIntersect(rect, KXImageGetBounds(mask));
    if (KXRectEmpty(rect))
        return kKXNoError;
    // The windows reach beyond the rectangle, so that a tile's edge sees its neighbours.
    const int margin = settings.radius * 2;
    const _KXRect wide = KXRectInset(rect, -margin, -margin);
    const cv::Mat tri = readChannel(trimap, wide, 0);
    // Copied out before any pixel of the mask is written, since the result goes into the same
    // image.
    const cv::Mat estimate = readChannel(mask, wide, 0);
    cv::Mat foreground = tri >= float(kKXEffectsTrimapUnknown + kKXEffectsTrimapForeground) / 2;
    cv::Mat background = tri <= float(kKXEffectsTrimapBackground + kKXEffectsTrimapUnknown) / 2;
    // OpenCV comparisons yield 255 for true. Scaled to 1, the two masks can serve as weights, and
    // their window sums as pixel counts.
    foreground.convertTo(foreground, CV_32F, 1 / 255.0);
    background.convertTo(background, CV_32F, 1 / 255.0);

    // Each unknown pixel's colour lies between the sure foreground's and background's mean colours around it; its
    // place between them is its alpha. Where either is missing nearby, the mask's own estimate stands.
    const cv::Size window(2 * margin + 1, 2 * margin + 1);
    // Unnormalised sums with a zero border: what lies outside adds to neither the colour sum nor
    // the count, so their quotient is still a true mean.
    const auto sum = [&](const cv::Mat& m) {
        cv::Mat out;
        cv::boxFilter(m, out, CV_32F, window, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
        return out;
    };
    const cv::Mat countF = sum(foreground);
    const cv::Mat countB = sum(background);
    cv::Mat numerator = cv::Mat::zeros(tri.size(), CV_32F);
    cv::Mat denominator = cv::Mat::zeros(tri.size(), CV_32F);
    std::vector<cv::Mat> channels;
    for (int c = 0; c < 3; ++c) {
        const cv::Mat value = readChannel(image, wide, settings.colour ? c : -1);
        const cv::Mat meanF = sum(value.mul(foreground)) / cv::max(countF, 1e-6);
        const cv::Mat meanB = sum(value.mul(background)) / cv::max(countB, 1e-6);
        const cv::Mat spread = meanF - meanB;
        // Projects the pixel's colour onto the line from background to foreground, adding up over
        // the channels. In luma with a background of 0.2, a foreground of 0.8 and a pixel of 0.5,
        // this is 0.3 * 0.6 over 0.36, an alpha of 0.5.
        numerator += (value - meanB).mul(spread);
        denominator += spread.mul(spread);
        channels.push_back(value);
        if (!settings.colour)
            break;
    }
    // `epsilon` is a floor for the divisor, so a larger one pulls alpha towards 0 where the two
    // mean colours are close.
    cv::Mat alpha = numerator / cv::max(denominator, settings.epsilon);
    for (int y = 0; y < alpha.rows; ++y) {
        for (int x = 0; x < alpha.cols; ++x) {
            float& a = alpha.at<float>(y, x);
            if (countF.at<float>(y, x) < 1 || countB.at<float>(y, x) < 1 || denominator.at<float>(y, x) < 1e-4f)
                a = estimate.at<float>(y, x);
            a = std::clamp(a, 0.0f, 1.0f);
        }
    }
    // A light guided filter by the photo keeps the matte's edges on the photo's.
    cv::Mat guide = channels[0];
    if (channels.size() == 3)
        guide = (channels[0] + channels[1] + channels[2]) / 3.0;
    cv::Mat matte = guidedFilter(guide, alpha, 2, 1e-4);
    if (settings.smoothness > 0) {
        const double sigma = settings.smoothness / 100 * settings.radius;
        // An empty size lets OpenCV derive the kernel from sigma. Smoothness 50 with radius 8
        // gives a sigma of 4; the floor of 0.1 keeps it positive.
        cv::GaussianBlur(matte, matte, cv::Size(), std::max(sigma, 0.1), std::max(sigma, 0.1), cv::BORDER_REPLICATE);
    }
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            float value = std::clamp(matte.at<float>(y + margin, x + margin), 0.0f, 1.0f);
            // Sure pixels are set last, after the filter and the blur have smeared values across
            // the band's borders, so they end at exactly 0 or 1.
            if (background.at<float>(y + margin, x + margin) > 0)
                value = 0;
            else if (foreground.at<float>(y + margin, x + margin) > 0)
                value = 1;
            else if (settings.noise > 0) {
                // Noise 5 sends values below 0.05 to 0 and those above 0.95 to 1. Above 50 the two
                // ranges overlap and the first test wins: at 60, 0.5 becomes 0 and 0.7 becomes 1.
                const float snap = float(settings.noise / 100);
                value = value < snap ? 0 : value > 1 - snap ? 1 : value;
            }
            KXImageSetPixel(mask, rect.x + x, rect.y + y, {value, value, value, 1});
        }
    }
    return kKXNoError;
}

} // namespace

int KXEffectsGenerateMatte(const __KXImage* image, const void*, const __KXImage*, const __KXImage* trimap,
                           __KXImage* mask, const _KXRect* rect, uint32_t, const void*)
{
    return generateMatte(image, trimap, mask, *rect, {});
}

int KXEffectsGenerateMatteNonLocal(const __KXImage* image, const __KXImage*, const __KXImage* trimap, __KXImage* mask,
                                   const _KXRect* rect, uint32_t, int algorithmMode, float sensitivity, int locality,
                                   float smoothness, float noise)
{
    // NaN and infinities count as 0, because std::clamp would let a NaN through.
    const auto percent = [](float value) { return std::isfinite(value) ? std::clamp(double(value), 0.0, 100.0) : 0.0; };
    MatteSettings settings;
    settings.colour = algorithmMode != 0;
    settings.radius = std::clamp(locality, 1, 64);
    // Sensitivity 0 gives 0.1, 50 about 0.003 and 100 gives 0.0001.
    settings.epsilon = std::pow(10.0, -1 - 3 * percent(sensitivity) / 100);
    settings.smoothness = percent(smoothness);
    settings.noise = percent(noise);
    return generateMatte(image, trimap, mask, *rect, settings);
}
