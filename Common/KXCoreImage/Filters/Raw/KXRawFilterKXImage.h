#pragma once

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/KXRawFilter.h"

#include <algorithm>
#include <vector>

/// Lets the RAW library's CPU stages read an image: it answers a rectangle with three unsigned 16-bit samples a pixel,
/// the image's first three channels. An image of another depth is brought to 16 bits a row at a time. Beyond the
/// image's bounds its edge repeats.
///
/// It lives for one CPU call; the image must not change meanwhile. Its subclasses read the same pixels as floats.
class KXRawFilterKXImage : public KXRawFilter {
public:
    /// With `alpha`, each of the three samples is the image's fourth, its transparency, unconverted.
    KXRawFilterKXImage(__KXImage* image, bool alpha);

    void* rect(int x, int y, int width, int height) override;

    /// Requests are then relative to the origin of the image's bounds.
    bool offsetByBounds = false;

protected:
    /// Reads the rectangle as floats: `scale` times each sample, and `offset` added to the second and third.
    void* readFloats(int x, int y, int width, int height, float scale, float offset);
    /// The samples of one row of the rectangle, clamped to the image; `visit(x, samples)` sees each pixel.
    template <class Visit>
    void forEachPixel(int x, int y, int width, int row, const Visit& visit) const;

    const KXImagePtr mImage;
    const bool mAlpha;
};

template <class Visit>
inline void KXRawFilterKXImage::forEachPixel(int x, int y, int width, int row, const Visit& visit) const
{
    const _KXRect bounds = mImage->bounds();
    const int planes = mImage->planes();
    const int line = std::clamp(y + row, bounds.y, bounds.bottom() - 1);
    const auto read = [&](int column, const auto* samples) {
        const int pixel = std::clamp(column, bounds.x, bounds.right() - 1);
        visit(column - x, samples + size_t(pixel - bounds.x) * planes);
    };
    if (mImage->depth() == 16) {
        const uint16_t* samples = mImage->row<uint16_t>(line);
        for (int column = x; column < x + width; ++column)
            read(column, samples);
        return;
    }
    std::vector<uint16_t> converted(size_t(width) * planes);
    const KXImageLayout layout = KXImageLayout::interleaved(16, kKXImageDataTypeUnsigned, planes, width);
    if (KXImageReadWithConversion(mImage, {x, line, width, 1}, layout, 1, converted.data()) != kKXNoError)
        return;
    for (int i = 0; i < width; ++i)
        visit(i, converted.data() + size_t(i) * planes);
}
