/*
 * Resamples a 16-bit RGB picture through a lens model with a round Lanczos filter. The model is
 * set first, either by setupTransforms, which builds one and hands it to setModel, or by setModel
 * directly. For an output area, rect asks the model which source pixels are needed, pulls them,
 * widens them to one vector per pixel and lets resample read each output pixel at its mapped
 * position. The weights come from a table that is built on first use and shared by later calls.
 */
#include "Platform/Rawlix/Stages/KXRawDistortion.h"

#include "Platform/Rawlix/KXRawProxyBuilder.h"

#include <numbers>

using namespace KXRawMath;

namespace {

constexpr int kRadius = KXRawDistort::kFilterRadius;
constexpr int kWindow = 2 * kRadius;
/// The positions between two pixels for which the filter is tabulated.
constexpr int kPhases = 32;

/// A pixel in one vector register.
using Pixel = float __attribute__((vector_size(16)));
using Weights = std::array<float, kWindow * kWindow>;

// A distance of 0 is answered apart because the formula would divide 0 by 0 there. Taps in the
// window's corners that lie kRadius or farther away add nothing.
float radialLanczos(float distance)
{
    const float angle = std::numbers::pi_v<float> * distance;
    return distance == 0      ? 1
         : distance < kRadius ? kRadius * std::sin(angle) * std::sin(angle / kRadius) / square(angle)
                              : 0;
}

/// The weights, which sum to 1, of the window that starts two pixels before the one that a position follows.
const Weights& weightsFor(int phaseX, int phaseY)
{
    static const std::vector<Weights> table = [] {
        std::vector<Weights> all(kPhases * kPhases);
        for (int phase = 0; phase < kPhases * kPhases; ++phase) {
            const float x = kRadius - 1 + float(phase % kPhases) / kPhases;
            const float y = kRadius - 1 + float(phase / kPhases) / kPhases;
            float total = 0;
            for (int tap = 0; tap < kWindow * kWindow; ++tap) {
                all[phase][tap] = radialLanczos(std::hypot(x - float(tap % kWindow), y - float(tap / kWindow)));
                total += all[phase][tap];
            }
            // The sampled filter need not sum to 1 at each phase; without this step, flat areas
            // would change brightness with the position.
            for (float& weight : all[phase])
                weight /= total;
        }
        return all;
    }();
    return table[phaseY * kPhases + phaseX];
}

/// `position` counts from the centre of the plane's first pixel, and is held where the window fits.
Pixel resample(const KXRawPlaneOf<Pixel>& plane, _KXPointF position)
{
    // Rounds to the nearest 1/32 of a pixel. With a radius of 3, position 10.3 gives int(329.6 +
    // 0.5) = 330, so pixel 10 and phase 10, and a window over pixels 8 to 13. The upper limit,
    // width - 4, ends the window on the last pixel.
    const int x = int(limit(position.x, kRadius - 1, float(plane.width() - kRadius - 1)) * kPhases + 0.5f);
    const int y = int(limit(position.y, kRadius - 1, float(plane.height() - kRadius - 1)) * kPhases + 0.5f);
    const float* weights = weightsFor(x % kPhases, y % kPhases).data();
    const Pixel* row = plane.data() + (y / kPhases - kRadius + 1) * plane.stride() + (x / kPhases - kRadius + 1);
    Pixel sum {};
    for (int line = 0; line < kWindow; ++line, row += plane.stride(), weights += kWindow) {
        // Written out for six taps, so kFilterRadius must stay 3; another radius would resize the
        // table but not this sum.
        sum += (row[0] * weights[0] + row[1] * weights[1] + row[2] * weights[2])
             + (row[3] * weights[3] + row[4] * weights[4] + row[5] * weights[5]);
    }
    return sum;
}

} // namespace

void KXRawDistortion::setupTransforms(const KXRawProxyBuilder& proxy, int width, int height)
{
    KXRawDistort model;
    model.width = width;
    model.height = height;
    model.buildGeometricMap(proxy.setupLensParams(), KXRawDistort::kDefaultRange);
    setModel(model, {width, height});
}

void KXRawDistortion::setModel(const KXRawDistort& model, _KXSize size)
{
    mModel = model;
    mSize = KXSizeToKXSizeF(size);
}

void* KXRawDistortion::rect(int x, int y, int width, int height)
{
    const _KXRect area {x, y, width, height};
    const _KXRect sourceArea = mModel.findSourceRect(area, mSize);
    const Buffer<uint16_t> samples = pullSource<uint16_t>(sourceArea);
    if (!samples)
        return nullptr;
    KXRawPlaneOf<Pixel> plane(sourceArea);
    for (size_t index = 0; index < plane.size(); ++index)
        plane.data()[index] = Pixel {fromSample(samples[3 * index]), fromSample(samples[3 * index + 1]),
                                     fromSample(samples[3 * index + 2]), 0};

    // As in the kernel, a pixel's position is that of its lower right corner.
    const _KXPointF firstPixel {float(sourceArea.x + 1), float(sourceArea.y + 1)};
    Buffer<uint16_t> pixels = makeBuffer<uint16_t>(area, 3);
    uint16_t* out = pixels.get();
    for (int row = y; row < area.bottom(); ++row) {
        for (int column = x; column < area.right(); ++column) {
            // Subtracting firstPixel turns a position in the picture into one in the plane. Where
            // there is no distortion, column 10 maps to 11; if the source starts at column 8, 11 -
            // 9 = 2 is the plane's pixel 2, which is column 10 again.
            const Pixel pixel
                = resample(plane, mModel.fgetCoord({float(column + 1), float(row + 1)}, mSize, true) - firstPixel);
            for (int channel = 0; channel < 3; ++channel)
                *out++ = toSample(pixel[channel]);
        }
    }
    return pixels.release();
}
