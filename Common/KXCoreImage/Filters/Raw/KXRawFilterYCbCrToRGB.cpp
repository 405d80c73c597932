/*
 * Pulls float YCbCr from the source stage and converts it pixel by pixel; a failed pull is passed
 * on as null.
 */
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterYCbCrToRGB.h"

#include <cmath>

void* KXRawFilterYCbCrToRGB::rect(int x, int y, int width, int height)
{
    const Buffer<float> ycbcr = pullSource<float>({x, y, width, height});
    if (!ycbcr)
        return nullptr;
    Buffer<uint16_t> rgb = makeBuffer<uint16_t>({x, y, width, height}, 3);
    // Clipping before the cast keeps values from wrapping: 1.2 gives 65535, -0.1 gives 0 and 0.5
    // gives 32768.
    const auto sample = [](float v) { return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535)); };
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const float* in = &ycbcr[3 * i];
        rgb[3 * i] = sample(in[0] + 1.402f * in[2]);
        rgb[3 * i + 1] = sample(in[0] - 0.34414f * in[1] - 0.71414f * in[2]);
        rgb[3 * i + 2] = sample(in[0] + 1.772f * in[1]);
    }
    return rgb.release();
}
