#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImage.h"

#include <algorithm>
#include <cstring>

KXRawFilterKXImage::KXRawFilterKXImage(__KXImage* image, bool alpha)
    : mImage(KXRetainC(image))
    , mAlpha(alpha)
{
}

void* KXRawFilterKXImage::rect(int x, int y, int width, int height)
{
    Buffer<uint16_t> pixels = makeBuffer<uint16_t>({x, y, width, height}, 3);
    std::memset(pixels.get(), 0, size_t(width) * height * 3 * sizeof(uint16_t));
    if (mImage && offsetByBounds) {
        x += mImage->bounds().x;
        y += mImage->bounds().y;
    }
    for (int row = 0; mImage && row < height && !cancelled(); ++row) {
        uint16_t* out = &pixels[size_t(row) * width * 3];
        const bool color = mImage->colorPlanes() >= 3;
        forEachPixel(x, y, width, row, [&](int i, const uint16_t* s) {
            if (mAlpha && mImage->hasAlpha())
                std::fill_n(out + 3 * i, 3, s[mImage->planes() - 1]);
            else
                for (int c = 0; c < 3; ++c)
                    out[3 * i + c] = s[color ? c : 0];
        });
    }
    return cancelled() ? nullptr : pixels.release();
}

namespace {

/// A row of `count` pixels of `planes` 16-bit samples, the first three of which are red, green and blue, as floats:
/// what the general loop does for each pixel of such a row, in a loop of its own that the compiler makes vector code
/// of.
template <int planes>
inline void readColorRow(const uint16_t* __restrict in, float* __restrict out, int count, float scale, float offset)
{
    for (int i = 0; i < count; ++i) {
        out[3 * i] = float(in[planes * i]) * scale;
        out[3 * i + 1] = float(in[planes * i + 1]) * scale + offset;
        out[3 * i + 2] = float(in[planes * i + 2]) * scale + offset;
    }
}

} // namespace

void* KXRawFilterKXImage::readFloats(int x, int y, int width, int height, float scale, float offset)
{
    Buffer<float> pixels = makeBuffer<float>({x, y, width, height}, 3);
    if (mImage && offsetByBounds) {
        x += mImage->bounds().x;
        y += mImage->bounds().y;
    }
    const int planes = mImage ? mImage->planes() : 0;
    // Rows of colour pixels wholly inside the image, as a band of a picture gives them, are read directly; the rest
    // pixel by pixel, the nearest inside for one outside, and a row that can't be converted is left black.
    const bool direct = mImage && mImage->depth() == 16 && mImage->colorPlanes() >= 3 && (planes == 3 || planes == 4)
                     && !(mAlpha && mImage->hasAlpha()) && x >= mImage->bounds().x
                     && x + width <= mImage->bounds().right();
    if (!direct)
        std::fill_n(pixels.get(), size_t(width) * height * 3, 0.0f);
    for (int row = 0; direct && row < height && !cancelled(); ++row) {
        const int line = std::clamp(y + row, mImage->bounds().y, mImage->bounds().bottom() - 1);
        const uint16_t* in = mImage->row<uint16_t>(line) + size_t(x - mImage->bounds().x) * planes;
        float* out = &pixels[size_t(row) * width * 3];
        if (planes == 3)
            readColorRow<3>(in, out, width, scale, offset);
        else
            readColorRow<4>(in, out, width, scale, offset);
    }
    for (int row = 0; !direct && mImage && row < height && !cancelled(); ++row) {
        float* out = &pixels[size_t(row) * width * 3];
        const bool color = mImage->colorPlanes() >= 3;
        forEachPixel(x, y, width, row, [&](int i, const uint16_t* s) {
            if (mAlpha && mImage->hasAlpha()) {
                std::fill_n(out + 3 * i, 3, float(s[mImage->planes() - 1]));
                return;
            }
            out[3 * i] = float(s[0]) * scale;
            out[3 * i + 1] = float(s[color ? 1 : 0]) * scale + offset;
            out[3 * i + 2] = float(s[color ? 2 : 0]) * scale + offset;
        });
    }
    return cancelled() ? nullptr : pixels.release();
}
