/*
 * Measures the engine at three levels: rendering a filter chain on the GPU within a memory budget,
 * compiling long chains without rendering them, and calling the exposure effect directly on
 * pixels. The first two build their input with chainOf.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageCompiler.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Tests/Support/RenderTest.h"

#include <benchmark/benchmark.h>

namespace {

constexpr _KXRect k24Megapixels {0, 0, 6000, 4000};

KXSharedPtrCpp<KXCoreImage> chainOf(KXSharedPtrCpp<KXCoreImage> image, int64_t filters)
{
    KXCoreFilterExposure exposure;
    for (int64_t index = 0; index < filters; ++index) {
        exposure.setInputImage(image);
        // The signs alternate from -0.5, so an even number of filters adds up to no change in
        // exposure.
        exposure.setAmount(index % 2 ? 0.5f : -0.5f);
        image = exposure.outputImage();
    }
    return image;
}

/// The argument is the budget in megabytes, or 0 for the device's own.
void Engine_TenFiltersOn24Megapixels(benchmark::State& state)
{
    if (startEngine(false) != kKXNoError)
        return state.SkipWithError("no GPU");
    KXGPUMemoryMgr* memory = KXGPUDeviceMgr::defaultDevice()->memoryMgr();
    const float share = memory->maxVRAMHintPercent();
    // Scales the share by wanted over current budget: a share of 0.5 that gives 1024 MB becomes
    // 0.125 for an argument of 256.
    if (state.range(0) > 0)
        memory->setMaxVRAMHintPercent(share * float(state.range(0)) / KXGPUMegabytes(memory->memoryBudgetBytes()));

    const auto image = chainOf(makeTestImage(k24Megapixels), 10);
    for (auto _ : state)
        renderImage(image, kOnGPU);
    // Read before the share is put back, so the budget reported is the one the render ran under.
    state.counters["peak MB"] = KXGPUMegabytes(memory->vramPeakBytes());
    state.counters["budget MB"] = KXGPUMegabytes(memory->memoryBudgetBytes());
    state.SetLabel("target: peak within budget");
    // The default device outlives this run, and the run with argument 0 expects its original
    // share.
    memory->setMaxVRAMHintPercent(share);
}
BENCHMARK(Engine_TenFiltersOn24Megapixels)
    ->Arg(256)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

/// A first compile, and another after an edit at the top.
void Engine_Compile(benchmark::State& state)
{
    const auto below = chainOf(makeTestImage({0, 0, 64, 64}), state.range(0));
    for (auto _ : state) {
        // A new compiler for each iteration makes edit 0 a first compile; edit 1 reuses it with
        // another top filter over the same `below`.
        KXCoreImageCompiler compiler;
        for (int edit = 0; edit < 2; ++edit) {
            KXCoreImageInstructionList list;
            compiler.compileImage(chainOf(below, 1).get(), below->extent(), &list);
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetLabel("target: about linear");
}
// Complexity() fits a growth curve to the times of the four lengths, using the N set above.
BENCHMARK(Engine_Compile)->Arg(500)->Arg(1000)->Arg(2500)->Arg(5000)->Complexity()->Unit(benchmark::kMillisecond);

void Effects_ExposureOn24Megapixels(benchmark::State& state)
{
    const KXImagePtr source = makeTestPicture(k24Megapixels);
    const KXImagePtr destination = KXImageMake(k24Megapixels, 16, 4);
    for (auto _ : state)
        KXEffectsExposure(source, destination, &k24Megapixels, 2);
    state.SetLabel("target: 250 ms");
}
BENCHMARK(Effects_ExposureOn24Megapixels)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace
