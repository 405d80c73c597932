#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

// The Gaussian blur on the CPU at 24 megapixels, against OpenCV's on the same pixels. Large radii run on a reduced
// copy, so radius 100 takes no longer than radius 25.

namespace {

constexpr _KXRect k24Megapixels {0, 0, 6000, 4000};

const KXImagePtr& photo()
{
    static const KXImagePtr picture = makeTestPicture(k24Megapixels);
    return picture;
}

void Filters_GaussianBlurCPU(benchmark::State& state)
{
    const auto radius = float(state.range(0));
    KXCoreFilterGaussianBlur filter;
    filter.setRadius(radius);
    filter.setInputImage(KXCoreImage::imageFromKXImage(photo()).get());
    const KXSharedPtrCpp<KXCoreImage> blurred = filter.outputImage();
    for (auto _ : state) {
        if (!renderImage(blurred, kOnCPU, KXRectToKXRectF(k24Megapixels)))
            return state.SkipWithError("the render failed");
    }
    state.SetLabel("target: at most twice OpenCV's at radius 25, and radius 100 no slower than 25");
}
BENCHMARK(Filters_GaussianBlurCPU)->Arg(25)->Arg(100)->UseRealTime()->Unit(benchmark::kSecond);

/// OpenCV's blur of the same pixels, as four floats a pixel, with the kernel that reaches as far as ours.
void Filters_GaussianBlurOpenCV(benchmark::State& state)
{
    const auto sigma = double(state.range(0));
    const _KXRect bounds = k24Megapixels;
    cv::Mat source(bounds.height, bounds.width, CV_32FC4);
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x) {
            const _KXVec4F p = KXImageGetPixel(photo(), x, y);
            source.at<cv::Vec4f>(y, x) = {p.x, p.y, p.z, p.w};
        }
    }
    cv::Mat blurred;
    const int size = 2 * int(sigma * 2.5 + 0.5) + 1;
    for (auto _ : state)
        cv::GaussianBlur(source, blurred, cv::Size(size, size), sigma, sigma, cv::BORDER_REPLICATE);
    state.SetLabel("reference");
}
BENCHMARK(Filters_GaussianBlurOpenCV)->Arg(25)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
