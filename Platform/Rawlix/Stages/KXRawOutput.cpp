/*
 * Pulls an area of float YCbCr from the source, multiplies each pixel by the matrix to RGB and
 * stores the three channels as 16-bit samples. Without source pixels the result is null; otherwise
 * the caller takes over the released buffer.
 */
#include "Platform/Rawlix/Stages/KXRawOutput.h"

#include "Platform/Rawlix/KXRawMath.h"

using namespace KXRawMath;

namespace {

KX_RAW_ROW_LOOP void convertToRGBSamples(const float* pixels, size_t count, uint16_t* __restrict samples)
{
    for (size_t index = 0; index < count; ++index) {
        const Color color = kYCbCrToRGB * load(pixels + 3 * index, 0);
        samples[3 * index] = toSample(color.r);
        samples[3 * index + 1] = toSample(color.g);
        samples[3 * index + 2] = toSample(color.b);
    }
}

} // namespace

void* KXRawOutput::rect(int x, int y, int width, int height)
{
    const _KXRect area {x, y, width, height};
    const Buffer<float> pixels = pullSource<float>(area);
    if (!pixels)
        return nullptr;
    Buffer<uint16_t> samples = makeBuffer<uint16_t>(area, 3);
    convertToRGBSamples(pixels.get(), size_t(width) * height, samples.get());
    return samples.release();
}
