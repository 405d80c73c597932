#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterPerspectiveTransform.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"

#include <benchmark/benchmark.h>

// A perspective warp of a 24-megapixel picture on the CPU: one homography divide and one bilinear sample a pixel.

namespace {

constexpr _KXRect k24Megapixels {0, 0, 6000, 4000};

void Geometry_PerspectiveWarp24Megapixels(benchmark::State& state)
{
    static const KXImagePtr picture = makeTestPicture(k24Megapixels);
    KXCoreFilterPerspectiveTransform filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(picture).get());
    filter.setVerticalAmount(0.6f);
    filter.setHorizontalAmount(-0.3f);
    const KXSharedPtrCpp<KXCoreImage> warped = filter.outputImage();
    for (auto _ : state) {
        if (!renderImage(warped, kOnCPU, KXRectToKXRectF(k24Megapixels)))
            return state.SkipWithError("the render failed");
    }
    state.SetLabel("target: at most 0.5 s");
}
BENCHMARK(Geometry_PerspectiveWarp24Megapixels)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
