#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/RenderTest.h"

#include <benchmark/benchmark.h>

#include <cmath>

// A brush stroke of 1,000 dabs over a mask of 4096 × 4096, on each path: what a frame of painting costs. The target
// is the CPU's; the GPU figure on a software device mostly measures the download.

namespace {

constexpr _KXRect kCanvas {0, 0, 4096, 4096};

void Mask_BrushStroke1000Dabs4096(benchmark::State& state)
{
    const auto path = state.range(0) ? kOnGPU : kOnCPU;
    if (startEngine(false) != kKXNoError)
        return state.SkipWithError("no engine");
    const KXImagePtr black = KXImageMake(kCanvas, 16, 1);
    KXImageFillColor(black, {0, 0, 0, 1}, 0, 0);
    KXCoreFilterBrushMask mask;
    mask.setMaskImage(KXCoreImage::imageFromKXImage(black).get());
    KXCoreFilterBrushMaskParams params;
    params.paintMode = kKXCorePaintModePaint;
    params.opacity = 0.8f;
    mask.beginStroke(params);
    for (int i = 0; i < 1000; ++i) {
        const float t = float(i) / 999;
        mask.addToStroke({.center = {100 + 3900 * t, 2048 + 1500 * std::sin(t * 6.28f)},
                          .innerRadius = 20,
                          .outerRadius = 60,
                          .opacity = 0.8f,
                          .modifiers = StrokeElement::kPlaceExactly});
    }
    mask.endStroke();
    const KXSharedPtrCpp<KXCoreImage> image = mask.outputImage();
    for (auto _ : state) {
        if (!renderImage(image, path, KXRectToKXRectF(kCanvas)))
            return state.SkipWithError("the render failed");
    }
    state.SetLabel("target: at most 100 ms");
}
BENCHMARK(Mask_BrushStroke1000Dabs4096)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
