#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImage.h"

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

void* KXRawFilterKXImage::readFloats(int x, int y, int width, int height, float scale, float offset)
{
    Buffer<float> pixels = makeBuffer<float>({x, y, width, height}, 3);
    std::fill_n(pixels.get(), size_t(width) * height * 3, 0.0f);
    if (mImage && offsetByBounds) {
        x += mImage->bounds().x;
        y += mImage->bounds().y;
    }
    for (int row = 0; mImage && row < height && !cancelled(); ++row) {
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
