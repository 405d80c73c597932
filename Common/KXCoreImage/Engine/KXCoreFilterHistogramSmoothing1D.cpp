/*
 * Averages each histogram bin with its neighbours along x, on the GPU with a fragment kernel and
 * on the CPU with a neighbourhood map. Both paths repeat the end bins: the sampler set up in the
 * constructor does it for the kernel, the clamped input for the CPU.
 */
#include "Common/KXCoreImage/Engine/KXCoreFilterHistogramSmoothing1D.h"

#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsDriver.h"

namespace {

/// Half of the smoothing box.
constexpr int kSmoothingReach = 4;

std::string describeHistogram(const char* format, const KXCoreFilter* filter, const KXCoreImage* input)
{
    // An absent input is described with an empty extent, so the text can be built at any time.
    const _KXRectF e = input ? input->extent() : _KXRectF {};
    return KXUtilsFormat(format, filter, input, e.x, e.y, e.width, e.height);
}

} // namespace

const KXFilterDefinition KXCoreFilterHistogramSmoothing1D::kDefinition {
    .className = "KXCoreFilterHistogramSmoothing1D",
    .displayName = "HistogramSmoothing1D",
    .name = "HistogramSmoothing-1D",
    .fragment = KX_KERNEL(HistogramSmoothing1D_frag),
};

KXCoreFilterHistogramSmoothing1D::KXCoreFilterHistogramSmoothing1D()
{
    // Clamping answers reads past either end with the end bin, and nearest filtering returns a
    // bin's own value, not a blend of two.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    setSamplerMagFilter(KXGPUSamplerDesc::Filter::Nearest);
    setSamplerMinFilter(KXGPUSamplerDesc::Filter::Nearest);
}

std::string KXCoreFilterHistogramSmoothing1D::description() const
{
    return describeHistogram("HISTOGRAM SMOOTHING 1D filter<%p, inputImage:<%p, extent:(%.2f %.2f %.2f %.2f)>>", this,
                             inputImage());
}

int KXCoreFilterHistogramSmoothing1D::applyToCPUImage(__KXImage* destination, _KXRectF rect,
                                                      __KXProgress* progress) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source, kKXErrNoObject);
    // The reach given as the last argument has to cover the loop's widest read: four bins to each
    // side, and no other row.
    return KX_LOGGED(KXEffectsMapNeighbourhoods(destination, KXRectFToKXRectISQ(rect), progress,
                                                [](const KXEffectsTile& tile, int x, int y) {
                                                    KXPixel sum(0);
                                                    // At bin 0 the offsets -4 to 0 all read bin 0, so it
                                                    // counts five times and bins 1 to 4 once each.
                                                    for (int i = -kSmoothingReach; i <= kSmoothingReach; ++i)
                                                        sum += tile.at(x + i, y);
                                                    // The divisor is nine at the ends too, since
                                                    // repeated bins count as samples; a flat histogram
                                                    // therefore keeps its level.
                                                    return sum / float(2 * kSmoothingReach + 1);
                                                },
                                                KXEffectsInput::clampedToEdge(source), {kSmoothingReach, 0}));
}
