/*
 * Finds the RAW sliders that make a photo's development look like a reference picture. Loading
 * decodes the photo and shrinks the reference; setup develops the photo, locates the reference on
 * it and measures their first difference. Colour, tone and saturation are then matched in turn,
 * each starting from the sliders that the step before left. They share one pattern: move a slider
 * a little, develop again, estimate a step from the change, and keep it if the mean difference
 * over the overlap falls. The matching steps refuse to run until setup has produced a difference.
 */
#include "Platform/Rawlix/ImageMatch.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <QImage>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

/// The longer side of the pictures that are compared. A camera's preview is matched at about this size, so nothing
/// is gained from more.
constexpr int kWorkSide = 256;
/// The fewest features that must agree on where the reference lies, and the share of the picture that the two must
/// overlap by, before anything is solved from them.
constexpr int kFewestInliers = 8;
constexpr double kLeastOverlap = 0.05;
/// How far a slider is moved to see what it does, and how many rounds the white balance and exposure take.
constexpr float kProbe = 0.25f;
constexpr float kColorProbe = 0.1f;
constexpr int kColorRounds = 3;
constexpr int kExposureRounds = 3;
/// Encoded luminance percentiles that the tone sliders are fitted to: the black and white ends, the quarters and the
/// middle.
constexpr float kTonePercentiles[] = {0.02f, 0.10f, 0.25f, 0.50f, 0.75f, 0.90f, 0.98f};
constexpr double kGamma = 2.2;

// The weights sum to 1, so a grey keeps its value.
float luminance(const cv::Vec3f& rgb)
{
    // ProPhoto RGB's luminance weights.
    return 0.2880f * rgb[0] + 0.7119f * rgb[1] + 0.0001f * rgb[2];
}

// Undoes the encoding with a plain power curve: 0.5 becomes about 0.218. Negative input counts as
// 0, since a fractional power of it would be NaN.
float linear(float encoded)
{
    return float(std::pow(std::max(encoded, 0.0f), kGamma));
}

// The feature detector works on 8-bit grey; the cast rounds and holds values beyond 0 to 255 at
// the ends.
cv::Mat toGray8(const cv::Mat& rgb)
{
    cv::Mat gray(rgb.size(), CV_8U);
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; ++x)
            gray.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(luminance(rgb.at<cv::Vec3f>(y, x)) * 255.0f);
    return gray;
}

// Fits the longer side to the work size without enlarging: 6000 × 4000 becomes 256 × 171, and a
// smaller picture keeps its size. A very narrow one still gets one pixel across.
cv::Size workSize(cv::Size size)
{
    const double scale = std::min(1.0, double(kWorkSide) / std::max(size.width, size.height));
    return {std::max(1, int(std::lround(size.width * scale))), std::max(1, int(std::lround(size.height * scale)))};
}

// Returns a reference, so callers change the slider in place. The index is also the slider's
// column in the tone Jacobian, so the cases must cover 0 to kToneSliders - 1.
float& slider(KXRawProcessParams& params, int which)
{
    switch (which) {
    case 0: return params.blacks;
    case 1: return params.shadows;
    case 2: return params.midtones;
    case 3: return params.highlights;
    case 4: return params.whites;
    default: return params.contrast;
    }
}
constexpr int kToneSliders = 6;

} // namespace

// What the steps share. The sliders, the development and the residual describe the same picture
// and must change together, as tryParams does it. The warped reference and the overlap have the
// development's size, and the pixel loops index them by the same coordinates.
struct ImageMatch::State {
    KXSharedPtrCpp<IKXRawlixData> data;
    cv::Mat reference;   ///< Float RGB from 0 to 1, at most the work size.
    cv::Mat warped;      ///< The reference where it lies on the development.
    cv::Mat overlap;     ///< 8-bit: where the warped reference has pixels.
    cv::Mat development; ///< Float RGB at the work size, at `params`.
    KXRawProcessParams params;
    // Mean difference per channel over the overlap, in encoded values; negative until setup has
    // measured one.
    double residual = -1;

    /// Develops the photo at the sliders and brings it to the work size.
    int develop(const KXRawProcessParams& sliders, cv::Mat& out)
    {
        __KXImage* raw = nullptr;
        KX_TRY(KXRawlixDevelopWithSliders(data, &sliders, nullptr, &raw));
        // Takes ownership at once, so the image is released on the error path too.
        const KXImagePtr pixels = KXAdoptC(raw);
        KX_REQUIRE(pixels->depth() == 16 && pixels->planes() >= 3 && pixels->planes() <= 4, kKXErrBadFormat);
        // The rows are contiguous, `rowBytes` apart.
        const _KXRect bounds = pixels->bounds();
        // Wraps the image's memory without copying, so `pixels` must stay alive until the
        // conversion to float below has made its own copy.
        const cv::Mat samples(bounds.height, bounds.width, CV_16UC(pixels->planes()), pixels->row(bounds.y),
                              size_t(pixels->rowBytes()));
        cv::Mat floats;
        samples.convertTo(floats, CV_32F, 1.0 / 65535.0);
        cv::Mat rgb;
        // Alpha is dropped because the comparisons read pixels as three floats; four channels
        // would put them out of step.
        if (floats.channels() > 3)
            cv::cvtColor(floats, rgb, cv::COLOR_RGBA2RGB);
        else
            rgb = floats;
        // Area averaging takes in the source pixels under each output pixel, which keeps fine
        // detail from aliasing in a strong reduction.
        cv::resize(rgb, out, workSize(rgb.size()), 0, 0, cv::INTER_AREA);
        return kKXNoError;
    }

    /// Develops at the sliders and keeps them and the development when they bring the two pictures closer.
    bool tryParams(const KXRawProcessParams& sliders)
    {
        cv::Mat candidate;
        if (develop(sliders, candidate) != kKXNoError)
            return false;
        const double distance = difference(candidate);
        // A tie is rejected, so an accepted step strictly lowers the residual. A negative residual
        // means there is nothing to beat yet.
        if (residual >= 0 && distance >= residual)
            return false;
        params = sliders;
        development = candidate;
        residual = distance;
        return true;
    }

    /// Leaves the builder with the sliders found so far, after the probes that moved them.
    bool commit()
    {
        // Changing the builder's sliders needs the photo's mutex.
        const StMutexLocker lock(data->mutex());
        data->rawProxy()->processParams() = params;
        return true;
    }

    // Mean absolute difference per channel. `image` must have the development's size. Off by 0.1
    // in one channel everywhere gives about 0.033; an empty overlap gives 0.
    double difference(const cv::Mat& image) const
    {
        double sum = 0;
        long count = 0;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x)
                if (overlap.at<uint8_t>(y, x)) {
                    const cv::Vec3f a = image.at<cv::Vec3f>(y, x);
                    const cv::Vec3f b = warped.at<cv::Vec3f>(y, x);
                    sum += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
                    ++count;
                }
        return count ? sum / (3.0 * double(count)) : 0;
    }

    /// Calls `use` with the pixel pairs of the overlap that are neither near black nor clipped in either picture.
    template <class Use>
    void forEachMidPair(const cv::Mat& image, Use&& use) const
    {
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                if (!overlap.at<uint8_t>(y, x))
                    continue;
                const cv::Vec3f a = image.at<cv::Vec3f>(y, x);
                const cv::Vec3f b = warped.at<cv::Vec3f>(y, x);
                const float most = std::max({a[0], a[1], a[2], b[0], b[1], b[2]});
                // A clipped channel no longer tells how bright or what colour the light was, and
                // near black the ratios are mostly noise. One channel at 0.98 in either picture is
                // enough to drop the pair.
                if (most < 0.98f && luminance(a) > 0.05f && luminance(b) > 0.05f)
                    use(a, b);
            }
    }

    // Luminance at the fixed shares of the overlap, in rising order. Comparing distributions
    // instead of pixel pairs makes the result less sensitive to small misalignments.
    std::vector<float> tonePercentiles(const cv::Mat& image) const
    {
        std::vector<float> values;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x)
                if (overlap.at<uint8_t>(y, x))
                    values.push_back(luminance(image.at<cv::Vec3f>(y, x)));
        std::sort(values.begin(), values.end());
        std::vector<float> result;
        // The index is rounded down: of 1001 values, the 0.50 share picks number 500, counting
        // from 0. An empty overlap gives zeros, so the result keeps its length.
        for (const float share : kTonePercentiles)
            result.push_back(values.empty() ? 0 : values[size_t(share * float(values.size() - 1))]);
        return result;
    }

    // Mean spread between the largest and smallest channel: grey counts 0, and (0.8, 0.5, 0.4)
    // counts 0.4.
    double chroma(const cv::Mat& image) const
    {
        double sum = 0;
        long count = 0;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x)
                if (overlap.at<uint8_t>(y, x)) {
                    const cv::Vec3f a = image.at<cv::Vec3f>(y, x);
                    sum += std::max({a[0], a[1], a[2]}) - std::min({a[0], a[1], a[2]});
                    ++count;
                }
        return count ? sum / double(count) : 0;
    }
};

ImageMatch::ImageMatch()
    : mState(std::make_unique<State>())
{
}

ImageMatch::~ImageMatch() = default;

// Null until a photo has been loaded.
KXRawProxyBuilder* ImageMatch::rawProxyBuilder() const
{
    return mState->data ? mState->data->rawProxy() : nullptr;
}

double ImageMatch::residual() const
{
    return mState->residual;
}

bool ImageMatch::load(const QString& rawFile, const QImage& reference, int)
{
    const KXParallelLimitScope limit(threadCount);
    if (rawFile.isEmpty() || reference.isNull()) {
        KX_LOGGED(kKXErrBadParam);
        return false;
    }
    // Kept in a local until decoding and the maps have succeeded, so a failed load leaves the
    // earlier photo and reference in place.
    KXSharedPtrCpp<IKXRawlixData> data;
    if (KX_LOGGED(KXRawlixDecodeForGPU(CFURL::fromPath(rawFile).get(), data.out())) != kKXNoError
        || KX_LOGGED(data->finishSetup()) != kKXNoError || !data->rawProxy())
        return false;

    const QImage rgb = reference.convertToFormat(QImage::Format_RGB888);
    // QImage pads its rows, so the stride has to be passed. The matrix borrows the pixels of
    // `rgb`, and the cast is there because cv::Mat takes a mutable pointer; they are just read.
    const cv::Mat bytes(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                        size_t(rgb.bytesPerLine()));
    cv::Mat floats;
    bytes.convertTo(floats, CV_32F, 1.0 / 255.0);
    cv::resize(floats, mState->reference, workSize(floats.size()), 0, 0, cv::INTER_AREA);
    mState->data = std::move(data);
    mState->params = mState->data->rawProxy()->processParams();
    // A difference measured for an earlier photo doesn't hold for this one, so the matching steps
    // are blocked until setup runs again.
    mState->residual = -1;
    return true;
}

bool ImageMatch::setup(bool keepSettings)
{
    const KXParallelLimitScope limit(threadCount);
    State& state = *mState;
    if (!state.data)
        return false;
    // Resets the sliders that the matching steps solve for; other settings of the photo stay. With
    // the settings kept, the search starts from them instead.
    if (!keepSettings) {
        KXRawProcessParams& params = state.params;
        params.temperature = params.tint = params.exposure = params.whites = params.blacks = 0;
        params.saturation = params.shadows = params.highlights = params.midtones = params.contrast = 0;
        params.pick = false;
    }
    if (state.develop(state.params, state.development) != kKXNoError)
        return false;

    // Where the reference lies on the development: features of both, matched and fitted by a turn, a scale and a
    // shift that most of them agree on.
    const cv::Mat referenceGray = toGray8(state.reference);
    const cv::Mat developmentGray = toGray8(state.development);
    // Patches and margins of 15 pixels, about half of ORB's defaults, leave room for features in
    // pictures this small, above all on the reduced pyramid levels. The low corner threshold of 5
    // also admits faint corners.
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(2000, 1.2f, 8, 15, 0, 2, cv::ORB::HARRIS_SCORE, 15, 5);
    std::vector<cv::KeyPoint> referencePoints;
    std::vector<cv::KeyPoint> developmentPoints;
    cv::Mat referenceFeatures;
    cv::Mat developmentFeatures;
    orb->detectAndCompute(referenceGray, cv::noArray(), referencePoints, referenceFeatures);
    orb->detectAndCompute(developmentGray, cv::noArray(), developmentPoints, developmentFeatures);
    // A picture without detail yields no descriptors, and there is then nothing to match.
    if (referenceFeatures.empty() || developmentFeatures.empty())
        return false;

    std::vector<std::vector<cv::DMatch>> candidates;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(referenceFeatures, developmentFeatures, candidates, 2);
    std::vector<cv::Point2f> from;
    std::vector<cv::Point2f> to;
    for (const std::vector<cv::DMatch>& pair : candidates)
        if (pair.size() == 2 && pair[0].distance < 0.8f * pair[1].distance) {
            from.push_back(referencePoints[size_t(pair[0].queryIdx)].pt);
            to.push_back(developmentPoints[size_t(pair[0].trainIdx)].pt);
        }
    if (int(from.size()) < kFewestInliers)
        return false;
    std::vector<uint8_t> inliers;
    // Maps reference points to development points. RANSAC counts a pair as agreeing when it lands
    // within 3 pixels, so wrong matches that remain don't bend the fit.
    const cv::Mat transform = cv::estimateAffinePartial2D(from, to, inliers, cv::RANSAC, 3.0);
    if (transform.empty() || std::count(inliers.begin(), inliers.end(), 1) < kFewestInliers)
        return false;

    const cv::Size size = state.development.size();
    cv::warpAffine(state.reference, state.warped, transform, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    // A solid mask sent through the same transform marks where the warped reference has real
    // pixels instead of the black border fill.
    const cv::Mat covered(state.reference.size(), CV_8U, cv::Scalar(255));
    cv::warpAffine(covered, state.overlap, transform, size, cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    // Trims two pixels off the mask's edge, where linear interpolation has blended the reference
    // with the black fill and would count as a false difference.
    cv::erode(state.overlap, state.overlap, cv::Mat(), cv::Point(-1, -1), 2);
    // For a 256 × 171 development, at least 2189 pixels must overlap.
    if (cv::countNonZero(state.overlap) < kLeastOverlap * size.area())
        return false;
    state.residual = state.difference(state.development);
    return state.commit();
}

bool ImageMatch::matchColor()
{
    const KXParallelLimitScope limit(threadCount);
    State& state = *mState;
    if (state.residual < 0)
        return false;
    // Temperature and tint by Newton's method on the colour of the pixels that both pictures show well: how far the
    // development's mean red and blue lie from the reference's, against green, and how the two sliders move them.
    const auto measure = [&state](const cv::Mat& image, cv::Vec2d& cast) {
        // Both sums run over the same pixels, so their ratios equal the ratios of the means and no
        // count is needed.
        cv::Vec3d reference {};
        cv::Vec3d developed {};
        state.forEachMidPair(image, [&](const cv::Vec3f& a, const cv::Vec3f& b) {
            for (int c = 0; c < 3; ++c) {
                developed[c] += linear(a[c]);
                reference[c] += linear(b[c]);
            }
        });
        for (int c = 0; c < 3; ++c)
            if (developed[c] <= 0 || reference[c] <= 0)
                return false;
        // Dividing by green takes brightness out, so exposure needn't match yet. If the
        // development's red to green is 1.2 and the reference's 1.0, the red cast is ln 1.2, about
        // 0.18.
        cast = {std::log(developed[0] / developed[1]) - std::log(reference[0] / reference[1]),
                std::log(developed[2] / developed[1]) - std::log(reference[2] / reference[1])};
        return true;
    };
    for (int round = 0; round < kColorRounds; ++round) {
        cv::Vec2d cast;
        if (!measure(state.development, cast))
            return false;
        // A cast of 0.002 is a ratio off by about 0.2 %.
        if (std::abs(cast[0]) < 0.002 && std::abs(cast[1]) < 0.002)
            break;
        cv::Matx22d jacobian;
        for (int j = 0; j < 2; ++j) {
            KXRawProcessParams probe = state.params;
            float& value = j == 0 ? probe.temperature : probe.tint;
            // Probes downwards near the top of the range: from 0.95 the step is -0.1, as 1.05
            // would lie outside it. Dividing by the signed step keeps the slope's sign right.
            const float step = value + kColorProbe > 1 ? -kColorProbe : kColorProbe;
            value += step;
            cv::Mat probed;
            cv::Vec2d moved;
            if (state.develop(probe, probed) != kKXNoError || !measure(probed, moved)) {
                // The failed probe may have left its sliders in the builder; this puts the
                // accepted ones back.
                state.commit();
                return false;
            }
            jacobian(0, j) = (moved[0] - cast[0]) / step;
            jacobian(1, j) = (moved[1] - cast[1]) / step;
        }
        // Newton step: the slider change that would cancel the cast if the response were linear.
        // SVD still gives an answer when the two sliders' effects are nearly parallel.
        const cv::Vec2d delta = jacobian.solve(-cast, cv::DECOMP_SVD);
        bool moved = false;
        // The response isn't linear, so a full step can overshoot; shorter ones are tried until
        // one lowers the residual. If none does, further rounds would repeat the same step, so the
        // loop ends.
        for (const double fraction : {1.0, 0.5, 0.25}) {
            KXRawProcessParams next = state.params;
            next.temperature = std::clamp(next.temperature + float(fraction * delta[0]), -1.0f, 1.0f);
            next.tint = std::clamp(next.tint + float(fraction * delta[1]), -1.0f, 1.0f);
            if ((moved = state.tryParams(next)))
                break;
        }
        if (!moved)
            break;
    }
    return state.commit();
}

bool ImageMatch::matchTone()
{
    const KXParallelLimitScope limit(threadCount);
    State& state = *mState;
    if (state.residual < 0)
        return false;
    for (int round = 0; round < kExposureRounds; ++round) {
        double reference = 0;
        double developed = 0;
        state.forEachMidPair(state.development, [&](const cv::Vec3f& a, const cv::Vec3f& b) {
            developed += linear(luminance(a));
            reference += linear(luminance(b));
        });
        if (developed <= 0 || reference <= 0)
            return false;
        // Light is compared in linear values, where exposure is a plain factor: a reference twice
        // as bright asks for 1 stop. The slider runs from -1 to 1, hence the division by
        // kExposureStops below.
        const double stops = std::log2(reference / developed);
        if (std::abs(stops) < 0.01)
            break;
        KXRawProcessParams next = state.params;
        next.exposure = std::clamp(next.exposure + float(stops) / KXRawProcessParams::kExposureStops, -1.0f, 1.0f);
        if (!state.tryParams(next))
            break;
    }

    // The six tone sliders at once: how each moves the luminance percentiles, then the least-squares step that
    // brings the development's percentiles to the reference's.
    const std::vector<float> target = state.tonePercentiles(state.warped);
    // The baseline for both the miss and the slopes. It is taken after the exposure rounds, and
    // the sliders stay put until the step is tried, so the columns share one starting point.
    const std::vector<float> now = state.tonePercentiles(state.development);
    const int rows = int(target.size());
    cv::Mat jacobian(rows, kToneSliders, CV_64F);
    cv::Mat miss(rows, 1, CV_64F);
    for (int i = 0; i < rows; ++i)
        miss.at<double>(i) = target[size_t(i)] - now[size_t(i)];
    for (int j = 0; j < kToneSliders; ++j) {
        KXRawProcessParams probe = state.params;
        float& value = slider(probe, j);
        const float step = value + kProbe > 1 ? -kProbe : kProbe;
        value += step;
        cv::Mat probed;
        if (state.develop(probe, probed) != kKXNoError) {
            state.commit();
            return false;
        }
        const std::vector<float> moved = state.tonePercentiles(probed);
        // Column j holds the change of the seven percentiles per unit of slider j.
        for (int i = 0; i < rows; ++i)
            jacobian.at<double>(i, j) = (moved[size_t(i)] - now[size_t(i)]) / step;
    }
    const cv::Mat normal = jacobian.t() * jacobian;
    // The sliders overlap in effect, and one may have none, which would make the normal matrix
    // singular. Adding a thousandth of its mean diagonal holds back large opposing moves, and the
    // constant keeps it invertible even when no slider has an effect.
    const double damping = 1e-3 * cv::trace(normal)[0] / kToneSliders + 1e-6;
    cv::Mat delta;
    if (!cv::solve(normal + damping * cv::Mat::eye(kToneSliders, kToneSliders, CV_64F), jacobian.t() * miss, delta,
                   cv::DECOMP_SVD))
        return false;
    // One solve with a full and a half step. If neither lowers the residual, the sliders stay as
    // they were, which isn't a failure.
    for (const double fraction : {1.0, 0.5}) {
        KXRawProcessParams next = state.params;
        for (int j = 0; j < kToneSliders; ++j)
            slider(next, j) = std::clamp(slider(next, j) + float(fraction * delta.at<double>(j)), -1.0f, 1.0f);
        if (state.tryParams(next))
            break;
    }
    return state.commit();
}

bool ImageMatch::matchSaturation()
{
    const KXParallelLimitScope limit(threadCount);
    State& state = *mState;
    if (state.residual < 0)
        return false;
    const double target = state.chroma(state.warped);
    const double now = state.chroma(state.development);
    KXRawProcessParams probe = state.params;
    const float step = probe.saturation + kProbe > 1 ? -kProbe : kProbe;
    probe.saturation += step;
    cv::Mat probed;
    if (state.develop(probe, probed) != kKXNoError)
        return false;
    const double slope = (state.chroma(probed) - now) / step;
    // Saturation hardly moves a nearly grey picture, and dividing by so small a slope would throw
    // the slider to an end. That counts as done.
    if (std::abs(slope) < 1e-4)
        return state.commit();
    for (const double fraction : {1.0, 0.5}) {
        KXRawProcessParams next = state.params;
        // Straight-line estimate: with chroma 0.15 now, 0.20 wanted and 0.175 after a probe of
        // +0.25, the slope is 0.1 and the full step 0.5.
        next.saturation = std::clamp(next.saturation + float(fraction * (target - now) / slope), -1.0f, 1.0f);
        if (state.tryParams(next))
            break;
    }
    return state.commit();
}

bool ImageMatch::solve(KXRAWPARAMETERS* parameters, bool keepSettings)
{
    // Short-circuiting runs the steps in order and stops at the first failure, before the caller's
    // parameters are written.
    if (!parameters || !setup(keepSettings) || !matchColor() || !matchTone() || !matchSaturation())
        return false;
    const KXRawProxyBuilder* builder = rawProxyBuilder();
    // The last step has committed the accepted sliders to the builder, so the settings and the
    // kelvin values read here belong together.
    parameters->process = builder->processParams();
    builder->wbToKelvinTint(parameters->temperatureKelvin, parameters->tintKelvin);
    return true;
}
