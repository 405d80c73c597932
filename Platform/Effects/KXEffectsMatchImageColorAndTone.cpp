/*
 * Fits a gain and an offset per colour channel and applies them to the image in place. A first
 * pass over the rows gathers the sums of both images into two `Moments`, from which the gains and
 * offsets follow. A second pass rewrites the image, so the statistics must be complete before the
 * first row is written.
 */
#include "Platform/Effects/KXEffectsMatchImageColorAndTone.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Running sums from which the mean and standard deviation come without a second look at the
// samples. They are doubles, so that adding millions of small floats loses little.
struct Moments {
    std::array<double, 3> sum {};
    std::array<double, 3> squares {};
    double count = 0;

    double mean(int c) const { return count > 0 ? sum[size_t(c)] / count : 0; }
    double spread(int c) const
    {
        if (count <= 0)
            return 0;
        const double m = mean(c);
        // The variance is the mean of the squares minus the square of the mean. Rounding can push
        // it just below 0 for a flat channel, and the square root would then give NaN.
        return std::sqrt(std::max(0.0, squares[size_t(c)] / count - m * m));
    }
};

} // namespace

int KXEffectsMatchImageColorAndTone(const __KXImage* reference, const __KXImage* mask, __KXImage* image)
{
    KX_REQUIRE(reference && mask && image, kKXErrBadParam);
    const _KXRect bounds = KXImageGetBounds(image);
    // Sizes must agree but origins may differ, which is why each image is read from its own bounds
    // below.
    KX_REQUIRE(KXRectEqual(KXRectMake(0, 0, bounds.width, bounds.height),
                           KXRectMake(0, 0, KXImageGetWidth(reference), KXImageGetHeight(reference)))
                   && KXImageGetWidth(mask) == bounds.width && KXImageGetHeight(mask) == bounds.height,
               kKXErrSizeMismatch);
    KX_REQUIRE(KXImageGetNumPlanes(image) - KXImageGetTransparency(image) >= 3
                   && KXImageGetNumPlanes(reference) - KXImageGetTransparency(reference) >= 3,
               kKXErrBadFormat);
    const _KXRect referenceBounds = KXImageGetBounds(reference);
    const _KXRect maskBounds = KXImageGetBounds(mask);
    std::vector<_KXVec4F> referenceRow(size_t(bounds.width));
    std::vector<_KXVec4F> imageRow(size_t(bounds.width));
    std::vector<_KXVec4F> maskRow(size_t(bounds.width));
    Moments wanted;
    Moments present;
    for (int y = 0; y < bounds.height; ++y) {
        KXImageReadRGBARow(reference, referenceBounds.y + y, referenceBounds.x, bounds.width, referenceRow.data());
        KXImageReadRGBARow(image, bounds.y + y, bounds.x, bounds.width, imageRow.data());
        KXImageReadRGBARow(mask, maskBounds.y + y, maskBounds.x, bounds.width, maskRow.data());
        for (int x = 0; x < bounds.width; ++x) {
            if (maskRow[size_t(x)].x >= 0.5f)
                continue;
            const float r[3] {referenceRow[size_t(x)].x, referenceRow[size_t(x)].y, referenceRow[size_t(x)].z};
            const float i[3] {imageRow[size_t(x)].x, imageRow[size_t(x)].y, imageRow[size_t(x)].z};
            for (size_t c = 0; c < 3; ++c) {
                wanted.sum[c] += r[c];
                wanted.squares[c] += double(r[c]) * r[c];
                present.sum[c] += i[c];
                present.squares[c] += double(i[c]) * i[c];
            }
            wanted.count += 1;
            present.count += 1;
        }
    }
    if (present.count <= 0)
        return kKXNoError;
    std::array<float, 3> gain {};
    std::array<float, 3> offset {};
    for (int c = 0; c < 3; ++c) {
        const double spread = present.spread(c);
        // With a mean of 0.4 and spread of 0.1 to be brought to 0.5 and 0.2, the gain is 2 and the
        // offset 0.5 - 2 * 0.4 = -0.3, so 0.5 becomes 0.7. A nearly flat channel keeps a gain of
        // 1, as dividing by its spread would blow up noise.
        const double g = spread > 1e-6 ? wanted.spread(c) / spread : 1.0;
        gain[size_t(c)] = float(g);
        offset[size_t(c)] = float(wanted.mean(c) - g * present.mean(c));
    }
    // The mask chose the pixels to measure, but the change applies to every pixel, marked ones
    // too.
    for (int y = 0; y < bounds.height; ++y) {
        KXImageReadRGBARow(image, bounds.y + y, bounds.x, bounds.width, imageRow.data());
        for (_KXVec4F& pixel : imageRow) {
            pixel.x = std::clamp(pixel.x * gain[0] + offset[0], 0.0f, 1.0f);
            pixel.y = std::clamp(pixel.y * gain[1] + offset[1], 0.0f, 1.0f);
            pixel.z = std::clamp(pixel.z * gain[2] + offset[2], 0.0f, 1.0f);
        }
        KXImageWriteRGBARow(image, bounds.y + y, bounds.x, bounds.width, imageRow.data());
    }
    return kKXNoError;
}
