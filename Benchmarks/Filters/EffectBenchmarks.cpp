#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSky.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"

#include <benchmark/benchmark.h>

// The effects that have time targets of their own.

namespace {

/// A sky replacement of a 2048-pixel preview on the GPU, as the sky group renders it: the foreground lit and
/// reflecting, then the sky role over it with the same texture.
void Effects_SkyPreview2048(benchmark::State& state)
{
    constexpr _KXRect kPreview {0, 0, 2048, 1365};
    if (startEngine(false) != kKXNoError)
        return state.SkipWithError("no GPU");
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(makeTestPicture(kPreview).get());
    const KXSharedPtrCpp<KXCoreImage> texture = KXCoreImage::imageFromKXImage(makeTestPicture({0, 0, 1600, 900}).get());
    KXCoreFilterSky sky;
    sky.setHorizon(0.45f);
    sky.setReflectionEnable(true);
    sky.setWarmth(0.3f);
    sky.setSkyImage(texture.get());
    sky.setInputImage(photo.get());
    const KXSharedPtrCpp<KXCoreFilter> foreground = sky.makeCopy();
    auto* lit = static_cast<KXCoreFilterSky*>(foreground.get());
    lit->setForeground(true);
    lit->setSkyMask(photo.get());
    const KXSharedPtrCpp<KXCoreImage> below = lit->outputImage();
    sky.setInputImage(below.get());
    const KXSharedPtrCpp<KXCoreImage> result = sky.outputImage();
    // The first render builds the pipelines; a preview that follows a change of settings finds them built.
    if (!renderImage(result, kOnGPU, KXRectToKXRectF(kPreview)))
        return state.SkipWithError("the render failed");
    for (auto _ : state) {
        if (!renderImage(result, kOnGPU, KXRectToKXRectF(kPreview)))
            return state.SkipWithError("the render failed");
    }
    state.SetLabel("target: at most 300 ms");
}
BENCHMARK(Effects_SkyPreview2048)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A lens blur of radius 100, the largest, over 24 megapixels on the CPU: the whole photo out of focus.
void Effects_LensBlur24MegapixelsCPU(benchmark::State& state)
{
    constexpr _KXRect k24Megapixels {0, 0, 6000, 4000};
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(makeTestPicture(k24Megapixels).get());
    KXCoreFilterLensBlur blur;
    blur.setRadius(100);
    blur.setInputImage(photo.get());
    const KXSharedPtrCpp<KXCoreImage> result = blur.outputImage();
    for (auto _ : state) {
        if (!renderImage(result, kOnCPU, KXRectToKXRectF(k24Megapixels)))
            return state.SkipWithError("the render failed");
    }
    state.SetLabel("target: at most 10 s");
}
BENCHMARK(Effects_LensBlur24MegapixelsCPU)->UseRealTime()->Unit(benchmark::kSecond)->Repetitions(1);

} // namespace
