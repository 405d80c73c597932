#include "Common/StructureShift/KXStructureShiftImageUtils.h"
#include "Common/StructureShift/KXStructureShiftPipeline.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsPoissonBlend.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace {

/// The full-resolution stages of a 500 by 500 hole: with the default context the run works on the 1500 by 1500
/// window around it, whatever the photo's size. The coarse labelling at 600 by 600 names two shifts that continue a
/// periodic texture; the refinement, the montage and the blend then run as in the pipeline.
struct HoleScene {
    KXImagePtr image, mask, coarseMap;
    KXStructureShiftLabelList coarseLabels = {{-60, 0, 1, 0}, {0, -60, 1, 1}, {0, 0, 0, -1}};

    HoleScene()
    {
        const int side = 1500, coarseSide = 600;
        image = KXImageMake({0, 0, side, side}, 8, 3);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                uint8_t* p = image->pixel(x, y);
                p[0] = uint8_t(x % 150);
                p[1] = uint8_t(y % 150);
                p[2] = uint8_t((x / 10 + y / 10) % 2 * 200);
            }
        KXImageCreateWithParams2({0, 0, side, side}, 8, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory,
                                 mask.out());
        KXImageFillRect(mask, {500, 500, 500, 500}, {1, 1, 1, 1});
        KXImageCreateWithParams2({0, 0, coarseSide, coarseSide}, 8, 1, kKXColorSpaceTypeGray, 0,
                                 kKXImageDataSourceMemory, coarseMap.out());
        for (int y = 200; y < 400; ++y)
            for (int x = 200; x < 400; ++x)
                *coarseMap->pixel(x, y) = x - 200 < y - 200 ? 1 : 2;
    }
};

void StructureShiftRefineMontageBlend(benchmark::State& state)
{
    static const HoleScene scene;
    for (auto _ : state) {
        KXStructureShiftLabelList labels;
        KXImagePtr map, montage, blended;
        if (KXStructureShiftRefineLabelMap(scene.image, scene.mask, scene.coarseMap, scene.coarseLabels, 0, 2, nullptr,
                                           labels, map)
                != kKXNoError
            || KXStructureShiftBuildMontage(scene.image, scene.mask, labels, map, montage) != kKXNoError
            || KXStructureShiftCreateBlankLike(scene.image, blended) != kKXNoError
            || KXEffectsPoissonBlend(scene.image, montage, scene.mask, map, 40, 0, 0, nullptr, blended) != kKXNoError) {
            state.SkipWithError("the stages failed");
            return;
        }
        benchmark::DoNotOptimize(blended.get());
    }
}
BENCHMARK(StructureShiftRefineMontageBlend)->Unit(benchmark::kMillisecond)->Iterations(2);

/// The whole fill of a 500 by 500 hole in a 24-megapixel picture of a texture with some variety.
void StructureShiftInpaint24Megapixels(benchmark::State& state)
{
    static const KXImagePtr picture = [] {
        KXImagePtr image = KXImageMake({0, 0, 6000, 4000}, 8, 3);
        for (int y = 0; y < 4000; ++y) {
            uint8_t* p = image->row(y);
            for (int x = 0; x < 6000; ++x, p += 3) {
                p[0] = uint8_t((x * 7 + y * 3) % 256);
                p[1] = uint8_t((x / 16 * 40 + y / 12 * 25) % 256);
                p[2] = uint8_t(((x ^ y) & 63) * 3);
            }
        }
        return image;
    }();
    static const KXImagePtr mask = [] {
        KXImagePtr m = KXImageMake({0, 0, 6000, 4000}, 8, 1);
        KXImageFillRect(m, {2700, 1700, 500, 500}, {1, 1, 1, 1});
        return m;
    }();
    for (auto _ : state) {
        KXImagePtr result;
        if (KXStructureShiftInpaint(picture, picture, mask, picture->bounds(), {}, nullptr, result) != kKXNoError) {
            state.SkipWithError("the fill failed");
            return;
        }
        benchmark::DoNotOptimize(result.get());
    }
}
BENCHMARK(StructureShiftInpaint24Megapixels)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

/// A hole of 90 by 110 in the middle of a 1000 by 750 texture that repeats every 12 pixels across and whose rows all
/// differ, so that only shifts by whole periods along a row continue it: the fill's mean error over the hole, in levels
/// of 255, against the texture it hides.
void StructureShift_HoleInPeriodicTexture(benchmark::State& state)
{
    constexpr int kWidth = 1000, kHeight = 750;
    const _KXRect hole {kWidth / 2 - 45, kHeight / 2 - 55, 90, 110};
    std::mt19937 random(9);
    std::uniform_int_distribution<int> level(26, 229);
    std::vector<uint8_t> tile(size_t(12 * kHeight * 3));
    for (uint8_t& sample : tile)
        sample = uint8_t(level(random));
    const KXImagePtr truth = KXImageMake({0, 0, kWidth, kHeight}, 8, 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            std::memcpy(truth->pixel(x, y), &tile[size_t(y * 12 + x % 12) * 3], 3);
    KXImagePtr damaged;
    KXImageCreateCopy(truth.get(), damaged.out());
    KXImageFillRect(damaged, hole, {1, 0, 1, 1});
    const KXImagePtr mask = KXImageMake({0, 0, kWidth, kHeight}, 8, 1);
    KXImageFill(mask.get(), 0);
    KXImageFillRect(mask, hole, {1, 1, 1, 1});
    double error = 0;
    for (auto _ : state) {
        KXImagePtr result;
        if (KXStructureShiftInpaint(damaged, damaged, mask, damaged->bounds(), {}, nullptr, result) != kKXNoError) {
            state.SkipWithError("the fill failed");
            return;
        }
        error = 0;
        for (int y = hole.y; y < hole.bottom(); ++y)
            for (int x = hole.x; x < hole.right(); ++x)
                for (int c = 0; c < 3; ++c)
                    error += std::abs(int(result->pixel(x, y)[c]) - int(truth->pixel(x, y)[c]));
        error /= 3.0 * hole.width * hole.height;
    }
    state.counters["mean error"] = error;
    state.SetLabel("target: a mean error of at most 3 levels");
}
BENCHMARK(StructureShift_HoleInPeriodicTexture)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

} // namespace
