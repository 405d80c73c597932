#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusion.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionMask.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionStage1.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionStage2.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/RenderTest.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kSide = 96;
constexpr int kBands = 3;
constexpr int kBand = kSide / kBands;

// Fine detail: a checker of 2-pixel squares with a diagonal ramp.
float detail(int x, int y)
{
    return ((x / 2 + y / 2) % 2 ? 0.8f : 0.2f) + 0.001f * float(x + y);
}

// The detail, sharp in band `sharpBand` of rows and smoothed over 9 x 9 elsewhere.
KXImagePtr shot(int sharpBand)
{
    const KXImagePtr pixels = KXImageMake({0, 0, kSide, kSide}, 8, 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            float value = 0;
            if (y / kBand == sharpBand) {
                value = detail(x, y);
            } else {
                for (int dy = -4; dy <= 4; ++dy)
                    for (int dx = -4; dx <= 4; ++dx)
                        value += detail(x + dx + 8, y + dy + 8) / 81;
            }
            KXImageSetPixel(pixels, x, y, {value, value * 0.9f, value * 0.8f, 1});
        }
    return pixels;
}

// The mean absolute difference of neighbouring red values over the rows of a band, away from its edges.
float sharpness(const __KXImage* image, int band)
{
    double sum = 0;
    int count = 0;
    for (int y = band * kBand + 6; y < (band + 1) * kBand - 6; ++y)
        for (int x = 6; x < kSide - 6; ++x) {
            const float here = KXImageGetPixel(image, x, y).x;
            sum += std::abs(here - KXImageGetPixel(image, x + 1, y).x)
                 + std::abs(here - KXImageGetPixel(image, x, y + 1).x);
            ++count;
        }
    return float(sum / count);
}

// A shot as an image at the table's place.
KXSharedPtrCpp<KXCoreImage> focusShot(int sharpBand)
{
    const KXImagePtr pixels = shot(sharpBand);
    const KXImagePtr placed = KXImageMake({37, -21, kSide, kSide}, 8, 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            KXImageSetPixel(placed, 37 + x, y - 21, KXImageGetPixel(pixels, x, y));
    return KXCoreImage::imageFromKXImage(placed);
}

} // namespace

INSTANTIATE_FILTER_TESTS(
    FocusFusion,
    filterCase<KXCoreFilterFocusFusionMask>("MaskOfTheMiddleSource", {}, {.outliers = 0.02f},
                                            [](KXCoreFilterFocusFusionMask& filter) {
                                                filter.setNumImages(3);
                                                filter.setMaskIndex(1);
                                            }),
    filterCase<KXCoreFilterFocusFusionStage1>("SelectsAmongThreeMaps", {}, {.inputs = 3, .outliers = 0.01f}),
    filterCase<KXCoreFilterFocusFusionStage2>("CompositesThreeSources", {}, {.inputs = 4, .outliers = 0.02f}),
    filterCase<KXCoreFilterFocusFusionStage2>("ShowsSegments", {}, {.inputs = 4, .outliers = 0.02f},
                                              [](KXCoreFilterFocusFusionStage2& filter) {
                                                  filter.setB(0.5f);
                                                  filter.showSegments(true);
                                              }),
    filterCase<KXCoreFilterFocusFusion>("StacksThreeSources", {}, {.inputs = 3, .tolerance = 0.01f, .outliers = 0.03f},
                                        [](KXCoreFilterFocusFusion& filter) {
                                            for (int k = 0; k < 3; ++k)
                                                filter.setInputImageAtIndex(k, focusShot(k).get());
                                        }));

using FocusFusionMask = RenderTest;

// Labels as an 8-bit segment image stores them, one column for each source of 14.
TEST_F(FocusFusionMask, DecodesEightBitLabelsToTheirSourceAndStaysOpaque)
{
    constexpr int kCount = 14;
    const KXImagePtr segments = KXImageMake({0, 0, kCount, 2}, 8, 4);
    for (int k = 0; k < kCount; ++k)
        for (int y = 0; y < 2; ++y)
            KXImageSetPixel(segments, k, y, {float(255 * k / kCount) / 255, 0, 0, 1});
    for (const int index : {-1, 0, 5, 13}) {
        KXCoreFilterFocusFusionMask filter;
        filter.setSegmentImage(KXCoreImage::imageFromKXImage(segments).get());
        filter.setNumImages(kCount);
        filter.setMaskIndex(index);
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr mask = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(mask);
            for (int k = 0; k < kCount; ++k) {
                const _KXVec4F pixel = KXImageGetPixel(mask, k, 1);
                EXPECT_EQ(pixel.x, k == index ? 1.0f : 0.0f) << "source " << k << " mask " << index;
                EXPECT_EQ(pixel.w, 1.0f);
            }
        }
    }
}

TEST_F(FocusFusionMask, NoSourcesMakeEveryLabelTheFirst)
{
    const KXImagePtr segments = KXImageMake({0, 0, 4, 4}, 32, 4);
    KXImageFillColor(segments, {0.9f, 0.9f, 0.9f, 1}, 0, 3);
    KXCoreFilterFocusFusionMask filter;
    filter.setSegmentImage(KXCoreImage::imageFromKXImage(segments).get());
    filter.setMaskIndex(0);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr mask = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(mask);
        EXPECT_EQ(KXImageGetPixel(mask, 2, 2).x, 1.0f);
    }
}

// Labels stored as floats decode to the same sources in a destination of 16-bit samples, as the engine gives one.
TEST_F(FocusFusionMask, DecodesFloatLabelsIntoSixteenBits)
{
    const KXImagePtr segments = KXImageMake({0, 0, 3, 2}, 32, 4);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 2; ++y)
            KXImageSetPixel(segments, k, y, {float(k) / 3, 0, 0, 1});
    KXCoreFilterFocusFusionMask filter;
    filter.setSegmentImage(KXCoreImage::imageFromKXImage(segments).get());
    filter.setNumImages(3);
    filter.setMaskIndex(1);
    const KXImagePtr destination = KXImageMake({0, 0, 3, 2}, 16, 4);
    ASSERT_OK(filter.applyToCPUImage(destination, {0, 0, 3, 2}, nullptr));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(KXImageGetPixel(destination, k, 1).x, k == 1 ? 1.0f : 0.0f) << "source " << k;
        EXPECT_EQ(KXImageGetPixel(destination, k, 1).w, 1.0f);
    }
}

TEST_F(FocusFusionMask, ACancelDuringTheCallIsReportedAsSuch)
{
    // Tall and narrow, so that the rows outlast the moment the other thread needs to see the first one written.
    constexpr int kRows = 1 << 20;
    const KXImagePtr segments = KXImageMake({0, 0, 1, kRows}, 8, 4);
    KXCoreFilterFocusFusionMask filter;
    filter.setSegmentImage(KXCoreImage::imageFromKXImage(segments).get());
    filter.setNumImages(2);
    filter.setMaskIndex(0);
    (void)filter.outputImage();
    const KXImagePtr destination = KXImageMake({0, 0, 1, kRows}, 8, 4);
    const auto progress = KXProgressCreate();
    auto* firstSample = static_cast<uint8_t*>(KXImageLockBuffer(destination.get()));
    std::atomic<bool> returned = false;
    std::thread canceller([&] {
        while (std::atomic_ref<uint8_t>(*firstSample).load() == 0 && !returned)
            std::this_thread::yield();
        KXProgressSetCancel(progress.get());
    });
    const int status = filter.applyToCPUImage(destination, {0, 0, 1, float(kRows)}, progress.get());
    returned = true;
    canceller.join();
    EXPECT_EQ(status, kKXErrCancelled);
    EXPECT_EQ(KXImageGetPixel(destination, 0, kRows - 1).w, 0.0f) << "the rows after the cancel stay unwritten";
}

using FocusFusion = RenderTest;

TEST_F(FocusFusion, ThreeShotsSharpInDifferentBandsStackSharpEverywhere)
{
    std::vector<KXImagePtr> shots;
    std::vector<KXSharedPtrCpp<KXCoreImage>> images;
    KXCoreFilterFocusFusion filter;
    for (int k = 0; k < kBands; ++k) {
        shots.push_back(shot(k));
        images.push_back(KXCoreImage::imageFromKXImage(shots.back()));
        filter.setInputImageAtIndex(k, images.back().get());
    }
    // The stack covers the shots, whatever the smoothing of the segment image added around them.
    EXPECT_EQ(filter.outputImage()->extent(), images.front()->extent());
    for (const auto path : {kOnGPU, kOnCPU}) {
        const KXImagePtr stacked = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(stacked);
        for (int band = 0; band < kBands; ++band) {
            float sharpest = 0;
            for (const KXImagePtr& input : shots)
                sharpest = std::max(sharpest, sharpness(input, band));
            EXPECT_GT(sharpness(stacked, band), 0.95f * sharpest) << "band " << band << " on path " << int(path);
            EXPECT_LT(sharpness(stacked, band), 1.05f * sharpest) << "band " << band;
        }
        QImage picture(kSide, kSide, QImage::Format_RGB32);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const _KXVec4F pixel = KXImageGetPixel(stacked, x, y);
                picture.setPixel(x, y, qRgb(int(pixel.x * 255), int(pixel.y * 255), int(pixel.z * 255)));
            }
        picture.save(QString::fromStdString(testing::TempDir()) + QString("focus-stack-%1.png").arg(int(path)));
    }
    EXPECT_EQ(filter.cachedFocusMapCount(), 3u) << "a second build takes the cached maps";
}

TEST_F(FocusFusion, EachNewSourceImageGetsAFocusMapOfItsOwn)
{
    KXCoreFilterFocusFusion filter;
    const KXImagePtr pixels = shot(0);
    {
        const KXSharedPtrCpp<KXCoreImage> source = KXCoreImage::imageFromKXImage(pixels);
        filter.setInputImageAtIndex(0, source.get());
        ASSERT_TRUE(filter.outputImage());
        filter.clearInputImages();
    }
    // The map's graph holds its source, so a later image object can't take the address of a cached one.
    const KXImagePtr nextPixels = shot(1);
    const KXSharedPtrCpp<KXCoreImage> next = KXCoreImage::imageFromKXImage(nextPixels);
    filter.setInputImageAtIndex(0, next.get());
    ASSERT_TRUE(filter.outputImage());
    EXPECT_EQ(filter.cachedFocusMapCount(), 2u);
}

TEST_F(FocusFusion, StageTwoNeverReadsPastItsLastSource)
{
    // Labels of 1.0 name source N, one past the last; they take no source.
    const KXImagePtr segments = KXImageMake({0, 0, 8, 8}, 32, 4);
    KXImageFillColor(segments, {1, 1, 1, 1}, 0, 3);
    const KXImagePtr source = KXImageMake({0, 0, 8, 8}, 32, 4);
    KXImageFillColor(source, {0.3f, 0.6f, 0.9f, 1}, 0, 3);
    KXCoreFilterFocusFusionStage2 filter;
    filter.setSegmentImage(KXCoreImage::imageFromKXImage(segments).get());
    filter.setInputImageAtIndex(1, KXCoreImage::imageFromKXImage(source).get());
    filter.setInputImageAtIndex(2, KXCoreImage::imageFromKXImage(source).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_EQ(KXImageGetPixel(result, 3, 3).w, 0.0f);
    }
    // With the segment image alone every label names a source that isn't there.
    KXCoreFilterFocusFusionStage2 alone;
    alone.setSegmentImage(KXCoreImage::imageFromKXImage(segments).get());
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 32, 4);
    EXPECT_EQ(alone.applyToCPUImage(destination, {0, 0, 8, 8}, nullptr), kKXErrUnexpected);
    EXPECT_EQ(KXImageGetPixel(destination, 3, 3).w, 0.0f);
}

TEST_F(FocusFusion, SimplifyThresholdsTheFocusValueInTheDestinationsUnits)
{
    // Two faint maps, 5 and 8 levels of 255: above a threshold of 0.04 levels, below 0.04 of the float range.
    KXCoreFilterFocusFusionStage1 filter;
    for (const int k : {0, 1}) {
        const KXImagePtr map = KXImageMake({0, 0, 8, 8}, 8, 4);
        const float value = float(k ? 8 : 5) / 255;
        KXImageFillColor(map, {value, value, value, 1}, 0, 3);
        filter.setInputImageAtIndex(k, KXCoreImage::imageFromKXImage(map).get());
    }
    filter.setSimplify(1);
    (void)filter.outputImage();
    // At 8 bits both maps count and the brighter one wins (index 1 of 2); in float both fall to 0 and the first
    // keeps the pixel.
    for (const auto& [depth, expected] : {std::pair {8, 0.5f}, std::pair {32, 0.0f}}) {
        const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, depth, 4);
        ASSERT_EQ(filter.applyToCPUImage(destination, {0, 0, 8, 8}, KXProgressCreate().get()), 0);
        EXPECT_NEAR(KXImageGetPixel(destination, 1, 1).x, expected, 0.01f) << "depth " << depth;
    }
}

TEST_F(FocusFusion, TheLevelsQuarterTakesAMapOnlyWhereItHasContrastOnBothPaths)
{
    // Whole renders only: the kernel lays the level's quarters over the texture it is given, so a tile of a render
    // has quarters of its own.
    std::vector<KXImagePtr> shots;
    std::vector<KXSharedPtrCpp<KXCoreImage>> images;
    KXCoreFilterFocusFusionStage1 stage1;
    for (int k = 0; k < kBands; ++k) {
        shots.push_back(shot(k));
        images.push_back(KXCoreImage::imageFromKXImage(shots.back()));
        stage1.setInputImageAtIndex(k, images.back().get());
    }
    stage1.setA(0.6f);
    stage1.setInputImageLevel(1);
    const KXImagePtr gpu = renderImage(stage1.outputImage(), kOnGPU);
    const KXImagePtr cpu = renderImage(stage1.outputImage(), kOnCPU);
    ASSERT_TRUE(gpu && cpu);
    int differing = 0;
    int zeroedInTheQuarter = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float onGPU = KXImageGetPixel(gpu, x, y).x;
            differing += std::abs(onGPU - KXImageGetPixel(cpu, x, y).x) > 0.01f;
            zeroedInTheQuarter += x < kSide / 2 && y < kSide / 2 && y / kBand != 0 && onGPU == 0;
        }
    EXPECT_LE(differing, kSide * kSide / 100);
    EXPECT_GT(zeroedInTheQuarter, 0) << "smooth parts of the quarter fall back to the first map";
}

TEST_F(FocusFusion, StagesReportACancelDuringTheCall)
{
    // Tall and narrow, so that the rows outlast the moment the other thread needs to see the first one written.
    constexpr int kRows = 1 << 20;
    const _KXRect bounds {0, 0, 1, kRows};
    const KXImagePtr pixels = KXImageMake(bounds, 8, 4);
    ASSERT_OK(KXImageFillColor(pixels, {1, 1, 1, 1}, 0, 3));
    const auto image = KXCoreImage::imageFromKXImage(pixels);
    // Label 0 everywhere: every pixel is the first source's, opaque white.
    const KXImagePtr labels = KXImageMake(bounds, 8, 4);
    const auto segments = KXCoreImage::imageFromKXImage(labels);
    KXCoreFilterFocusFusionStage1 stage1;
    stage1.setInputImageAtIndex(0, image.get());
    KXCoreFilterFocusFusionStage2 stage2;
    stage2.setSegmentImage(segments.get());
    stage2.setInputImageAtIndex(1, image.get());
    (void)stage1.outputImage();
    (void)stage2.outputImage();
    for (const KXCoreFilter* stage : std::initializer_list<const KXCoreFilter*> {&stage1, &stage2}) {
        int status = kKXNoError;
        KXImagePtr destination;
        // On a busy machine the call may end before the other thread is scheduled at all: such a run shows
        // nothing, and is run again.
        for (int attempt = 0; attempt < 50; ++attempt) {
            destination = KXImageMake(bounds, 8, 4);
            const auto progress = KXProgressCreate();
            // The alpha of the first pixel: both stages write it opaque.
            auto* firstAlpha = static_cast<uint8_t*>(KXImageLockBuffer(destination.get())) + 3;
            std::atomic<bool> returned = false;
            std::thread canceller([&] {
                while (std::atomic_ref<uint8_t>(*firstAlpha).load() == 0 && !returned)
                    std::this_thread::yield();
                KXProgressSetCancel(progress.get());
            });
            status = stage->applyToCPUImage(destination, KXRectToKXRectF(bounds), progress.get());
            returned = true;
            canceller.join();
            if (status != kKXNoError || KXImageGetPixel(destination, 0, kRows - 1).w == 0.0f)
                break;
        }
        EXPECT_EQ(status, kKXErrCancelled) << stage->description();
        EXPECT_EQ(KXImageGetPixel(destination, 0, kRows - 1).w, 0.0f) << "the rows after the cancel stay unwritten";
    }
    // A cancel ends its own call only: the next call, with a progress of its own, runs to the end and ends the
    // stage of its caller's progress.
    const KXImagePtr destination = KXImageMake(bounds, 8, 4);
    const auto progress = KXProgressCreate();
    int endedStages = 0;
    KXProgressAddCB(
        progress.get(),
        [](__KXProgress*, KXProgressCmdType command, void* count) {
            *static_cast<int*>(count) += command == kKXProgressCmdEndStage;
            return int(kKXNoError);
        },
        &endedStages);
    EXPECT_EQ(stage1.applyToCPUImage(destination, KXRectToKXRectF(bounds), progress.get()), kKXNoError);
    EXPECT_EQ(KXImageGetPixel(destination, 0, kRows - 1).w, 1.0f);
    EXPECT_EQ(endedStages, 1);
    const KXImagePtr composite = KXImageMake(bounds, 8, 4);
    const auto another = KXProgressCreate();
    EXPECT_EQ(stage2.applyToCPUImage(composite, KXRectToKXRectF(bounds), another.get()), kKXNoError);
    EXPECT_EQ(KXImageGetPixel(composite, 0, kRows - 1).w, 1.0f);
}

TEST_F(FocusFusion, TheContrastWindowKeepsInsideThePictureAtItsEdges)
{
    // Two flat maps: no pixel of the level's quarter has contrast, so the first map keeps every one of them, the
    // pixels beside the picture's edges, whose window reaches past them, included.
    constexpr int kSize = 8;
    KXCoreFilterFocusFusionStage1 filter;
    std::vector<KXSharedPtrCpp<KXCoreImage>> maps;
    for (const float value : {0.3f, 0.6f}) {
        const KXImagePtr map = KXImageMake({0, 0, kSize, kSize}, 8, 4);
        KXImageFillColor(map, {value, value, value, 1}, 0, 3);
        maps.push_back(KXCoreImage::imageFromKXImage(map));
        filter.setInputImageAtIndex(int(maps.size()) - 1, maps.back().get());
    }
    filter.setA(1);
    filter.setInputImageLevel(1);
    for (const auto path : {kOnGPU, kOnCPU}) {
        const KXImagePtr out = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(out);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const float expected = x < kSize / 2 && y < kSize / 2 ? 0.0f : 0.5f;
                EXPECT_NEAR(KXImageGetPixel(out, x, y).x, expected, 0.01f)
                    << (path == kOnGPU ? "GPU " : "CPU ") << x << "," << y;
            }
    }
}
