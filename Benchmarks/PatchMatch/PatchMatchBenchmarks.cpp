#include "Common/PatchMatch/Inpainting.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/GPUTest.h"
#include "Tests/Support/TestPictures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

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

/// The hole of the structure-shift benchmark of the same name, 90 by 110 in a 1000 by 750 texture that repeats every 12
/// pixels across and whose rows all differ, filled as kxhost inpaint --patchmatch fills it: the whole picture is the
/// window, and the reference is copied along the final field. The fill's mean error over the hole is in levels of 255.
void PatchMatch_HoleInPeriodicTexture(benchmark::State& state)
{
    if (startGPU(false) != kKXNoError)
        return state.SkipWithError("no GPU");
    constexpr int kWidth = 1000, kHeight = 750;
    const cv::Rect hole(kWidth / 2 - 45, kHeight / 2 - 55, 90, 110);
    std::mt19937 random(9);
    std::uniform_int_distribution<int> level(26, 229);
    std::vector<cv::Vec4b> tile(size_t(12 * kHeight));
    for (cv::Vec4b& colour : tile)
        colour = {uint8_t(level(random)), uint8_t(level(random)), uint8_t(level(random)), 255};
    cv::Mat truth(kHeight, kWidth, CV_8UC4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            truth.at<cv::Vec4b>(y, x) = tile[size_t(y * 12 + x % 12)];
    cv::Mat damaged = truth.clone();
    damaged(hole).setTo(cv::Scalar(255, 0, 255, 255));
    cv::Mat mask = cv::Mat::zeros(kHeight, kWidth, CV_8UC1);
    mask(hole).setTo(255);
    const KXImagePtr reference = KXImageMake({0, 0, kWidth, kHeight}, 8, 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
                reference->pixel<uint8_t>(x, y)[c * reference->planeBytes()] = damaged.at<cv::Vec4b>(y, x)[c];
    const PatchSSDDistanceMetric metric(3);
    double error = 0;
    for (auto _ : state) {
        Inpainting inpainting(damaged.clone(), mask.clone(), &metric);
        KXImagePtr out;
        if (inpainting.build_pyramid() != kKXNoError
            || inpainting.inpaint(nullptr, reference.get(), false, out.out(), false, false, 1212) != kKXNoError)
            return state.SkipWithError("inpainting failed");
        error = 0;
        for (int y = hole.y; y < hole.br().y; ++y)
            for (int x = hole.x; x < hole.br().x; ++x)
                for (int c = 0; c < 3; ++c)
                    error += std::abs(int(out->pixel<uint8_t>(x, y)[c * out->planeBytes()])
                                      - int(truth.at<cv::Vec4b>(y, x)[c]));
        error /= 3.0 * hole.area();
    }
    state.counters["mean error"] = error;
    state.SetLabel("target: a mean error of at most 10.78 levels");
}
BENCHMARK(PatchMatch_HoleInPeriodicTexture)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2);

} // namespace
