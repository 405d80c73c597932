#include "Common/PatchMatch/Inpainting.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/GPUTest.h"
#include "Tests/Support/TestPictures.h"

#include <benchmark/benchmark.h>

namespace {

/// A window of 640 by 480 pixels around a hole of 120 by 80, as a photo's fill sees it, rebuilt on the GPU.
void PatchMatch_Fill640x480(benchmark::State& state)
{
    if (startGPU(false) != kKXNoError)
        return state.SkipWithError("no GPU");
    const _KXRect bounds {0, 0, 640, 480};
    const KXImagePtr reference = makeTestPicture(bounds, {.depth = 16, .planes = 4});
    KXImagePtr bytes;
    if (KXImageCreateConverted(reference.get(), 8, 4, bytes.out()) != kKXNoError)
        return state.SkipWithError("no picture");
    const cv::Mat image(480, 640, CV_8UC4, bytes->data());
    cv::Mat mask = cv::Mat::zeros(480, 640, CV_8UC1);
    mask(cv::Rect(260, 200, 120, 80)).setTo(255);
    const PatchSSDDistanceMetric metric(3);
    for (auto _ : state) {
        Inpainting inpainting(image.clone(), mask.clone(), &metric);
        KXImagePtr out;
        if (inpainting.build_pyramid() != kKXNoError
            || inpainting.inpaint(nullptr, reference.get(), true, out.out(), false, false, 1212) != kKXNoError)
            return state.SkipWithError("inpainting failed");
    }
    state.SetLabel("target: 5 s on a software device");
}
BENCHMARK(PatchMatch_Fill640x480)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);

} // namespace
