/*
 * Fills a masked hole with a smooth surface stretched between the known pixels around it. The mask
 * becomes a byte map in the image's frame, and the work is cut down to the box around its set
 * pixels. Each colour plane is then loaded as floats, seeded, relaxed in place and written back
 * into a copy of the image. Only hole pixels are ever changed, so the known ones act as fixed
 * boundary values throughout.
 */
#include "Platform/Effects/KXEffectsInpaint.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

#include <cmath>

namespace {

// Integer depths are scaled to 0 to 1. Any depth but 8 and 16 is read as float, so the caller must
// have checked the depth first.
float sampleOf(const __KXImage* image, int x, int y, int plane)
{
    const uint8_t* pixel = image->pixel<uint8_t>(x, y);
    switch (image->depth()) {
    case 8: return pixel[plane] / 255.0f;
    case 16: return reinterpret_cast<const uint16_t*>(pixel)[plane] / 65535.0f;
    default: return reinterpret_cast<const float*>(pixel)[plane];
    }
}

// The inverse of `sampleOf`: integer depths are clamped and rounded, so 0.5 in 8 bits is 127.5 and
// is stored as 128, while floats are stored as they are and may exceed 1.
void writeSample(__KXImage* image, int x, int y, int plane, float value)
{
    uint8_t* pixel = image->pixel<uint8_t>(x, y);
    switch (image->depth()) {
    case 8: pixel[plane] = uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); break;
    case 16:
        reinterpret_cast<uint16_t*>(pixel)[plane] = uint16_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535));
        break;
    default: reinterpret_cast<float*>(pixel)[plane] = value;
    }
}

} // namespace

int KXEffectsInpaintChroma(const __KXImage* image, const __KXImage* mask, bool applyGamma, __KXImage** out,
                           __KXProgress* progress)
{
    KX_REQUIRE(image && mask && out, kKXErrBadParam);
    *out = nullptr;
    const int depth = image->depth();
    KX_REQUIRE(depth == 8 || depth == 16 || depth == 32, kKXErrBadParam);
    if (progress && KXProgressGetCancel(progress))
        return kKXErrCancelled;

    const _KXRect bounds = image->bounds();
    const _KXRect maskBounds = mask->bounds();
    const int planeBytes = mask->planeBytes();
    cv::Mat hole(bounds.height, bounds.width, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x) {
            const int wx = bounds.x + x;
            const int wy = bounds.y + y;
            // Image pixels beyond the mask keep the 0 that `hole` was filled with, and so count as
            // known.
            if (wx < maskBounds.x || wy < maskBounds.y || wx >= maskBounds.right() || wy >= maskBounds.bottom())
                continue;
            const uint8_t* sample = mask->pixel<uint8_t>(wx, wy);
            bool set = false;
            // Looking at the bytes serves every mask depth alike. The mask isn't a weight: in 8
            // bits a value of 1 marks the hole as fully as 255.
            for (int b = 0; b < planeBytes; ++b)
                set = set || sample[b] != 0;
            hole.at<uint8_t>(y, x) = set ? 255 : 0;
        }
    }

    KXImagePtr result;
    // The copy brings along alpha and the known pixels. `out` stays null until the work is
    // complete, so a cancelled call hands over no image.
    KX_TRY(KXImageCreateCopy(image, result.out()));
    if (cv::countNonZero(hole) == 0) {
        *out = result.detach();
        return kKXNoError;
    }
    // The hole's box, grown by one pixel so that every hole pixel has its four neighbours in it.
    const cv::Rect box = cv::boundingRect(hole);
    // Cut off at the image's edge. A hole over columns 10 to 12 gives `left` 9 and an exclusive
    // `right` of 14, hence a width of 5.
    const int left = std::max(box.x - 1, 0);
    const int top = std::max(box.y - 1, 0);
    const int right = std::min(box.x + box.width + 1, bounds.width);
    const int bottom = std::min(box.y + box.height + 1, bounds.height);
    const int w = right - left;
    const int h = bottom - top;
    const float gamma = applyGamma ? 1 / 3.0f : 1.0f;
    std::vector<float> values(size_t(w) * size_t(h));
    for (int plane = 0; plane < image->colorPlanes(); ++plane) {
        double borderSum = 0;
        int borderCount = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Negative float samples are raised to 0 first, because a fractional power of a
                // negative number is not a number.
                const float value
                    = std::pow(std::max(sampleOf(image, bounds.x + left + x, bounds.y + top + y, plane), 0.0f), gamma);
                values[size_t(y) * w + x] = value;
                if (!hole.at<uint8_t>(top + y, left + x)) {
                    borderSum += value;
                    ++borderCount;
                }
            }
        }
        // Starting from the mean of the box's known pixels puts the hole near its solution and
        // saves sweeps. If the hole covers the whole image nothing is known, so it starts at 0, no
        // sweep changes it, and it comes out black.
        const float start = borderCount ? float(borderSum / borderCount) : 0.0f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (hole.at<uint8_t>(top + y, left + x))
                    values[size_t(y) * w + x] = start;
        // The membrane: the hole takes the smooth surface that meets the known pixels on its edge (the discrete
        // Laplace equation), solved by over-relaxed Gauss-Seidel sweeps until the largest change is below 1e-5.
        const float omega = 1.9f;
        // Each sweep uses values already updated in the same sweep. A factor between 1 and 2
        // overshoots on purpose to converge faster: with a neighbour mean of 0.5 and a value of
        // 0.3 the change is 1.9 x 0.2 = 0.38, giving 0.68. At 2 or above the iteration would not
        // converge. The sweep limit bounds the time for large holes.
        for (int sweep = 0; sweep < 4000; ++sweep) {
            float largest = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    if (!hole.at<uint8_t>(top + y, left + x))
                        continue;
                    float sum = 0;
                    int count = 0;
                    const int dx[] = {-1, 1, 0, 0};
                    const int dy[] = {0, 0, -1, 1};
                    for (int n = 0; n < 4; ++n) {
                        const int nx = x + dx[n];
                        const int ny = y + dy[n];
                        // Since the box has a margin, a neighbour is missing only at the image's
                        // own edge. Averaging just those present lets the surface run level into
                        // that edge instead of being pulled towards 0.
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        sum += values[size_t(ny) * w + nx];
                        ++count;
                    }
                    if (!count)
                        continue;
                    float& value = values[size_t(y) * w + x];
                    const float change = omega * (sum / count - value);
                    value += change;
                    largest = std::max(largest, std::abs(change));
                }
            }
            if (largest < 1e-5f)
                break;
            // Asks after sweeps 64, 128 and so on, which keeps the query out of most sweeps.
            if ((sweep & 63) == 63 && progress && KXProgressGetCancel(progress))
                return kKXErrCancelled;
        }
        // Undoes the power before storing; overshoot can leave a value slightly below 0, hence the
        // cut.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (hole.at<uint8_t>(top + y, left + x))
                    writeSample(result.get(), bounds.x + left + x, bounds.y + top + y, plane,
                                std::pow(std::max(values[size_t(y) * w + x], 0.0f), 1 / gamma));
    }
    *out = result.detach();
    return kKXNoError;
}
