/*
 * Tests the later stages of RAW development, and some of the first ones, one at a time with small
 * pictures whose right answers can be worked out by hand. The inputs are either made directly in
 * memory, which needs no photo, or come from chartData, whose settings a test changes through
 * rawProxy before it runs a stage. Results are read in two ways: by rendering a stage's
 * outputImage, or by calling applyToCPUImage, which also returns an error code. Tests of refused
 * calls fill the destination with a known value first and compare it afterwards, so that a partial
 * write shows up.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBilateral.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWChroma.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDebayer.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecode.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDistortion.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWEdge.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWHotPixel.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWOutput.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWProxyFromChroma.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWSharpen.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawBilateralSpec.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Platform/Rawlix/Stages/KXRawDefringe.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/StackSourceImages.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

/// A mosaic of one value, with some sites of others.
KXSharedPtrCpp<KXCoreImage> mosaic(float value, std::initializer_list<std::tuple<int, int, float>> sites = {})
{
    // A 16 by 16 picture with one 16-bit channel. Values run from 0 to 1 and are rounded to the
    // nearest step: 0.5 becomes 32768 and 1 becomes 65535, while a value above 1 wouldn't fit.
    KXImagePtr image = KXImageMake({0, 0, 16, 16}, 16, 1);
    std::fill_n(image->data<uint16_t>(), 16 * 16, uint16_t(value * 65535 + 0.5f));
    // Sites are given as column, row and value, and are written over the even field in list order,
    // so the later of two entries for one site wins.
    for (const auto& [x, y, v] : sites)
        *image->pixel<uint16_t>(x, y) = uint16_t(v * 65535 + 0.5f);
    return KXCoreImage::imageFromKXImage(image);
}

// Renders a region of a single pixel on the GPU, so a stage has to fetch the neighbours it needs
// through its own region. The pixel is then read at its place in the picture, not at 0, 0.
// Channels 0 and 1 are red and green, and any other number gives blue.
float sampleAt(const KXSharedPtrCpp<KXCoreImage>& image, int x, int y, int channel = 0)
{
    const KXImagePtr pixels = renderImage(image, kOnGPU, {float(x), float(y), 1, 1});
    const _KXVec4F pixel = KXImageGetPixel(pixels, x, y);
    return channel == 0 ? pixel.x : channel == 1 ? pixel.y : pixel.z;
}

// The DNG exists only while this function runs, so the decode has to happen here. The result is
// null if the decode fails, and the failure is recorded with EXPECT because the function returns a
// value.
KXSharedPtrCpp<IKXRawlixData> chartData(const QByteArray& pattern)
{
    SyntheticDNG dng;
    dng.pattern = pattern;
    dng.width = 48;
    dng.height = 36;
    const QTemporaryDir folder;
    const QString path = folder.filePath("chart.dng");
    EXPECT_TRUE(dng.write(path));
    KXSharedPtrCpp<IKXRawlixData> data;
    EXPECT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()));
    return data;
}

class RawStages : public RenderTest {};

} // namespace

// No photo is set, so the stage works on the mosaic as a Bayer pattern by itself. The three
// altered sites all have even coordinates and therefore share a colour. Being 0.4 away from the
// neighbours is enough for a repair, while 0.2 is not, so the site at 0.7 must keep its value.
TEST_F(RawStages, BayerHotPixelsTakeTheirNeighboursOnlyWhenFarOff)
{
    const auto stage = KXMakeShared<KXCoreFilterRAWHotPixel>();
    // Hot, dead and ordinary sites among neighbours of their colour at 0.5.
    const KXSharedPtrCpp<KXCoreImage> sites = mosaic(0.5f, {{6, 6, 0.9f}, {8, 10, 0.1f}, {10, 6, 0.7f}});
    stage->setInputImage(sites);
    const KXSharedPtrCpp<KXCoreImage> fixed = stage->outputImage();
    EXPECT_NEAR(sampleAt(fixed, 6, 6), 0.5f, 0.002f);
    EXPECT_NEAR(sampleAt(fixed, 8, 10), 0.5f, 0.002f);
    EXPECT_NEAR(sampleAt(fixed, 10, 6), 0.7f, 0.002f);
}

// An even mosaic has no gradients, so any way of interpolating has to return the value that went
// in. The corners 0, 0 and 15, 15 are sampled too, because there some neighbours lie outside the
// picture.
TEST_F(RawStages, FlatMosaicsDemosaicToTheirValue)
{
    const KXSharedPtrCpp<KXCoreImage> flat = mosaic(0.3f);
    const auto green = KXMakeShared<KXCoreFilterRAWDebayer>();
    green->setInputImage(flat);
    const KXSharedPtrCpp<KXCoreImage> greens = green->outputImage();
    const auto chroma = KXMakeShared<KXCoreFilterRAWChroma>();
    // The chroma stage takes two pictures: the greens from the debayer stage as its input and the
    // untouched mosaic as its raw image.
    chroma->setInputImage(greens);
    chroma->setRawImage(flat);
    const KXSharedPtrCpp<KXCoreImage> rgb = chroma->outputImage();
    for (const auto& [x, y] : {std::pair {0, 0}, std::pair {5, 8}, std::pair {15, 15}}) {
        EXPECT_NEAR(sampleAt(greens, x, y), 0.3f, 0.002f);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(sampleAt(rgb, x, y, channel), 0.3f, 0.002f);
    }
    // The green of a blue site stays within its four green neighbours.
    const auto bounded = KXMakeShared<KXCoreFilterRAWDebayer>();
    // The neighbours run from 0.2 on the left to 0.5 below, while the site itself is 0.9 in a
    // field of 0.3. A correction drawn from that peak could push the green above 0.5 if it weren't
    // held to the range of the neighbours.
    const KXSharedPtrCpp<KXCoreImage> mixed
        = mosaic(0.3f, {{7, 8, 0.2f}, {9, 8, 0.3f}, {8, 7, 0.4f}, {8, 9, 0.5f}, {8, 8, 0.9f}});
    bounded->setInputImage(mixed);
    const float result = sampleAt(bounded->outputImage(), 8, 8);
    EXPECT_GE(result, 0.2f - 0.002f);
    EXPECT_LE(result, 0.5f + 0.002f);
}

// Only the photo's data is set, with no input picture, because on the CPU this stage works from
// the photo.
TEST_F(RawStages, ChromaOnTheCPUStopsWhenCancelledAndWritesNothing)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData("RGGB");
    const KXDocRawDataPtr handle = KXDocRawDataCreate(data);
    const auto chroma = KXMakeShared<KXCoreFilterRAWChroma>();
    chroma->setRawDataRef(handle);
    const KXImagePtr destination = KXImageMake({0, 0, 48, 36}, 16, 4);
    // The fill counts 16-bit samples, hence the byte count divided by two. The value 123 marks the
    // destination as unwritten.
    std::fill_n(destination->data<uint16_t>(), destination->byteCount() / 2, 123);
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    // Cancelled before the call starts, so the stage must notice it without any work having been
    // finished.
    KXProgressSetCancel(progress);
    EXPECT_EQ(chroma->applyToCPUImage(destination, {0, 0, 48, 36}, progress), kKXErrCancelled);
    EXPECT_EQ(*destination->data<uint16_t>(), 123);
    // The same call without a progress object has to succeed, which shows that the cancellation
    // alone stopped the one before.
    ASSERT_OK(chroma->applyToCPUImage(destination, {0, 0, 48, 36}, nullptr));
    EXPECT_EQ(destination->pixel<uint16_t>(10, 10)[3], 65535) << "opaque";

    const auto stage = KXMakeShared<KXCoreFilterRAWChroma>();
    EXPECT_EQ(stage->applyToCPUImage(destination, {0, 0, 4, 4}, nullptr), kKXErrGeneric) << "no raw data";
}

// Smoothing along one axis needs more of the map along that axis only. For a tile 100 high, the
// vertical pass asks for 90 rows above and 90 below: y goes from 0 to -90 and the height from 100
// to 280, while x and the width stay the same.
TEST_F(RawStages, OldBilateralReachesAlongItsAxis)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData("RGGB");
    // The version is chosen through the photo's proxy builder, so it is set before the stage is
    // asked for its output, and isOldVersion then confirms that the choice arrived.
    data->rawProxy()->setUseOldBilateral(true);
    const KXDocRawDataPtr handle = KXDocRawDataCreate(data);
    const KXSharedPtrCpp<KXCoreImage> map = StackSourceImages::proxyImage(data);
    ASSERT_TRUE(map);
    const auto vertical = KXMakeShared<KXCoreFilterRAWBilateral>(true);
    vertical->setRawDataRef(handle);
    vertical->setInputImage(map);
    ASSERT_TRUE(vertical->outputImage());
    EXPECT_TRUE(vertical->isOldVersion());
    EXPECT_EQ(vertical->roiForRect(0, {0, 0, 100, 100}), (_KXRectF {0, -90, 100, 280}));
}

// The new version's vertical pass reads the map around each pixel as far as its points reach: a tile needs the map
// that far beyond its edges, or the picture changes along them.
TEST_F(RawStages, NewBilateralTilesMatchTheWhole)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData("RGGB");
    data->rawProxy()->setUseOldBilateral(false);
    const KXDocRawDataPtr handle = KXDocRawDataCreate(data);
    const KXSharedPtrCpp<KXCoreImage> map = StackSourceImages::proxyImage(data);
    ASSERT_TRUE(map);
    // The two passes as the first stage chains them: the vertical one reads what the horizontal one renders.
    const auto horizontal = KXMakeShared<KXCoreFilterRAWBilateral>(false);
    horizontal->setRawDataRef(handle);
    horizontal->setInputImage(map);
    const KXSharedPtrCpp<KXCoreImage> across = horizontal->outputImage();
    const auto vertical = KXMakeShared<KXCoreFilterRAWBilateral>(true);
    vertical->setRawDataRef(handle);
    vertical->setInputImage(across);
    const KXSharedPtrCpp<KXCoreImage> smoothed = vertical->outputImage();
    ASSERT_TRUE(smoothed);
    // The version is checked first, since a match in tiles by the old version would prove nothing
    // about the new one.
    ASSERT_FALSE(vertical->isOldVersion());
    const KXImagePtr whole = renderImage(smoothed, kOnGPU);
    // Tiles of 7 by 5 are small, so much of the picture lies next to a seam, where a reach that is
    // too short would show.
    const KXImagePtr tiled = renderInTiles(smoothed, kOnGPU, {7, 5});
    ASSERT_TRUE(whole && tiled);
    // The tolerance is about 16 steps of a 16-bit channel, which leaves room for rounding but not
    // for a visible seam.
    EXPECT_TRUE(picturesMatch(whole, tiled, 1.0f / 4096));
}

// Without a photo there is no proxy builder to ask for the old version or for the map's size: the vertical pass
// takes the new version, with its points at their least reach, rather than reading through a null.
TEST(RawMapStages, TheVerticalPassWithoutItsPhotoTakesTheNewVersionAtItsLeastReach)
{
    const auto vertical = KXMakeShared<KXCoreFilterRAWBilateral>(true);
    const KXSharedPtrCpp<KXCoreImage> map = makeTestImage({0, 0, 40, 30});
    vertical->setInputImage(map.get());
    ASSERT_TRUE(vertical->outputImage());
    EXPECT_FALSE(vertical->isOldVersion());
    EXPECT_GT(vertical->sampleCount(), 0);
    KXRawBilateralSpec least;
    // The expected reach is taken from the spec class, set up with zero sizes, instead of a number
    // written here, so the test follows the class if its least radius changes.
    least.setup(0, 0, 1);
    const auto reach = float(least.radius());
    // The new version reaches out on all four sides, unlike the old one. With a reach of 3, for
    // example, a region of 10 by 10 at the origin would become one of 16 by 16 at -3, -3.
    EXPECT_EQ(vertical->roiForRect(0, {0, 0, 10, 10}), (_KXRectF {-reach, -reach, 10 + 2 * reach, 10 + 2 * reach}));
}

// The map stages copy the photo's 16-bit map and edge map on the CPU: without the photo, or into a destination of
// another depth, they answer 1001 without a log line and write nothing; with it the map is built once for the photo.
TEST_F(RawStages, TheMapStagesOnTheCPUCopyOnlyThePhotosMapsInto16Bits)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData("RGGB");
    const KXDocRawDataPtr handle = KXDocRawDataCreate(data);
    const auto vertical = KXMakeShared<KXCoreFilterRAWBilateral>(true);
    const auto edge = KXMakeShared<KXCoreFilterRAWEdge>();
    // An 8-bit destination has half the bytes of the 16-bit one, so 16-bit samples copied into it
    // would run past its end.
    const KXImagePtr narrow = KXImageMake({0, 0, 8, 8}, 8, 4);
    ASSERT_OK(KXImageFill(narrow.get(), 77));
    const KXImagePtr untouched = KXImageMake({0, 0, 8, 8}, 8, 4);
    ASSERT_OK(KXImageFill(untouched.get(), 77));
    const KXImagePtr wide = KXImageMake({0, 0, 8, 8}, 16, 4);
    for (KXCoreFilterRAWBase* stage : std::initializer_list<KXCoreFilterRAWBase*> {vertical.get(), edge.get()}) {
        SCOPED_TRACE(stage->name());
        // Made anew for each stage and alive through both refused calls, so the empty text at the
        // end stands for the two of them.
        const LogCapture log;
        EXPECT_EQ(stage->applyToCPUImage(wide.get(), {0, 0, 8, 8}, nullptr), kKXErrGeneric) << "without the photo";
        stage->setRawDataRef(handle);
        EXPECT_EQ(stage->applyToCPUImage(narrow.get(), {0, 0, 8, 8}, nullptr), kKXErrGeneric) << "8 bits";
        EXPECT_TRUE(picturesMatch(narrow, untouched, 0));
        EXPECT_EQ(log.text(), "");
    }
    // Has to come before the call that succeeds. It shows that the refused calls didn't set off
    // the building of the map, which the next copy does.
    EXPECT_FALSE(data->isMapBuilt());
    EXPECT_OK(vertical->applyToCPUImage(wide.get(), {0, 0, 8, 8}, nullptr));
    EXPECT_TRUE(data->isMapBuilt());
    // The edge map goes into the first channel only.
    std::fill_n(wide->data<uint16_t>(), wide->byteCount() / 2, 4321);
    EXPECT_OK(edge->applyToCPUImage(wide.get(), {0, 0, 8, 8}, nullptr));
    const KXRawPlane& edges = data->rawProxy()->smoothedMaps()->edges;
    for (const auto& [x, y] : {std::pair {0, 0}, std::pair {3, 5}, std::pair {7, 7}}) {
        const uint16_t* pixel = wide->pixel<uint16_t>(x, y);
        // Works out the expected sample from the edge map itself: clamped to the range 0 to 1,
        // scaled and rounded, so an edge of 0.5 becomes 32768 and anything above 1 becomes 65535.
        EXPECT_EQ(pixel[0], uint16_t(std::clamp(*edges.at(x, y), 0.0f, 1.0f) * 65535 + 0.5f));
        // The other three channels must still hold the 4321 that filled the picture before the
        // copy.
        EXPECT_EQ(pixel[1], 4321);
        EXPECT_EQ(pixel[2], 4321);
        EXPECT_EQ(pixel[3], 4321);
    }
}

// Both stages share one photo, set to colour negative and a sharpness of 0.75 before the handle is
// made.
TEST_F(RawStages, OutputTurnsNegativesAndSharpenLeavesFlatAreas)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData("RGGB");
    data->rawProxy()->processParams().decodeMode = kRawDecodeModeColorNegative;
    data->rawProxy()->processParams().sharpness = 0.75f;
    const KXDocRawDataPtr handle = KXDocRawDataCreate(data);
    KXImagePtr white = KXImageMake({0, 0, 8, 8}, 16, 4);
    std::fill_n(white->data<uint16_t>(), white->byteCount() / 2, 65535);
    const KXSharedPtrCpp<KXCoreImage> whiteImage = KXCoreImage::imageFromKXImage(white);
    const auto output = KXMakeShared<KXCoreFilterRAWOutput>(true);
    output->setRawDataRef(handle);
    output->setInputImage(whiteImage);
    // The output stage draws from two pictures, and here the same white one serves as both.
    output->setChromaImage(whiteImage);
    const KXSharedPtrCpp<KXCoreImage> negative = output->outputImage();
    // A negative turns full white into black, so 1 has to come out as 0.
    EXPECT_NEAR(sampleAt(negative, 3, 3), 0, 0.002f);
    KXImagePtr onCPU = KXImageMake({0, 0, 8, 8}, 16, 4);
    ASSERT_OK(output->applyToCPUImage(onCPU, {0, 0, 8, 8}, nullptr));
    EXPECT_EQ(onCPU->pixel<uint16_t>(3, 3)[0], 0);
    // Only the colours are inverted. Alpha stays at its full value, or a white negative would come
    // out transparent.
    EXPECT_EQ(onCPU->pixel<uint16_t>(3, 3)[3], 65535);

    // Flat YCbCr: nothing to sharpen, so only the conversion to RGB.
    KXImagePtr flat = KXImageMake({0, 0, 8, 8}, 16, 4);
    for (int i = 0; i < 64; ++i) {
        uint16_t* pixel = flat->data<uint16_t>() + 4 * i;
        // Half luma with both chroma channels at zero. The render reads chroma as signed, so zero
        // means no colour, and the conversion to RGB has to give 0.5 in each channel.
        pixel[0] = 32768;
        pixel[1] = pixel[2] = 0;
        pixel[3] = 65535;
    }
    const KXSharedPtrCpp<KXCoreImage> flatImage = KXCoreImage::imageFromKXImage(flat);
    const auto sharpen = KXMakeShared<KXCoreFilterRAWSharpen>();
    sharpen->setRawDataRef(handle);
    sharpen->setInputImage(flatImage);
    const KXSharedPtrCpp<KXCoreImage> sharpened = sharpen->outputImage();
    // The sharpness set above is still in force, so a result of exactly half shows that sharpening
    // adds nothing where there is no detail.
    EXPECT_NEAR(sampleAt(sharpened, 4, 4, 0), 0.5f, 0.002f);
    EXPECT_NEAR(sampleAt(sharpened, 4, 4, 1), 0.5f, 0.002f);
}

TEST_F(RawStages, OutputTakesAlphaFromChromaOnlyWhereChromaHasIt)
{
    // Input 0 holds RGB with an alpha of its own; the chroma image has none. The kernel samples an opaque chroma alpha,
    // so the CPU path makes the destination opaque.
    KXImagePtr rgb = KXImageMake({0, 0, 8, 8}, 16, 4);
    for (int i = 0; i < 64; ++i) {
        uint16_t* pixel = rgb->data<uint16_t>() + 4 * i;
        // Red rises by 1000 with each pixel, up to 63000, which still fits 16 bits, so a swapped
        // or shifted pixel is noticed. The alpha of 123 is a marker that must not reach the
        // destination.
        pixel[0] = uint16_t(1000 * i), pixel[1] = 20000, pixel[2] = 40000, pixel[3] = 123;
    }
    const KXImagePtr chroma = KXImageMake({0, 0, 8, 8}, 16, 3);
    const auto output = KXMakeShared<KXCoreFilterRAWOutput>(true);
    output->setInputImage(KXCoreImage::imageFromKXImage(rgb).get());
    output->setChromaImage(KXCoreImage::imageFromKXImage(chroma).get());

    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 16, 4);
    // The fill of 7 is not an expected value anywhere, so a sample that the stage leaves unwritten
    // fails the checks below.
    std::fill_n(destination->data<uint16_t>(), destination->byteCount() / 2, 7);
    ASSERT_OK(output->applyToCPUImage(destination, {0, 0, 8, 8}, nullptr));
    for (int i = 0; i < 64; ++i) {
        const uint16_t* pixel = destination->data<uint16_t>() + 4 * i;
        ASSERT_EQ(pixel[0], 1000 * i) << i;
        ASSERT_EQ(pixel[1], 20000) << i;
        ASSERT_EQ(pixel[2], 40000) << i;
        ASSERT_EQ(pixel[3], 65535) << i;
    }

    // And a 3-plane destination under a 4-plane chroma image takes the colour alone.
    const KXImagePtr opaque = KXImageMake({0, 0, 8, 8}, 16, 3);
    // The source now has four samples a pixel and the destination three. Copying alpha as well
    // would run into the next pixel, so the sixth pixel of the first row is checked: its red must
    // be 5 times 1000.
    output->setChromaImage(KXCoreImage::imageFromKXImage(rgb).get());
    ASSERT_OK(output->applyToCPUImage(opaque, {0, 0, 8, 8}, nullptr));
    EXPECT_EQ(opaque->pixel<uint16_t>(5, 0)[0], 5000);
    EXPECT_EQ(opaque->pixel<uint16_t>(5, 0)[2], 40000);
}

// The render is split into bands, and an error in them has to come back as the result of the whole
// job instead of leaving a half-drawn picture that counts as success.
TEST_F(RawStages, AFailingBandFailsTheRender)
{
    // An 8-bit input 0 is one that the output stage refuses in every band.
    const KXImagePtr eight = KXImageMake({0, 0, 64, 64}, 8, 4);
    const KXImagePtr chroma = KXImageMake({0, 0, 64, 64}, 16, 4);
    const auto output = KXMakeShared<KXCoreFilterRAWOutput>(true);
    output->setInputImage(KXCoreImage::imageFromKXImage(eight).get());
    output->setChromaImage(KXCoreImage::imageFromKXImage(chroma).get());
    const KXSharedPtrCpp<KXCoreImage> image = output->outputImage();
    // The stage still gives an image for an input it can't read; the error appears only when that
    // image is rendered.
    ASSERT_TRUE(image);
    KXCorePixelJob job(image, kOnCPU);
    job.setPixelOriginToZero(false);
    EXPECT_EQ(KXCorePixelCreator::sharedInstance()->renderJobSync(&job), kKXErrBadParam);
}

// The second amount is 0.1 in each row, so the first is the larger and decides. The expected
// sensitivities lie on 2 times (1 - amount), held to at most 1: 0.3 gives 1, 0.75 gives 0.5 and 1
// gives 0.
TEST(RawStageSettings, DefringeRangesFollowTheLargerAmount)
{
    const struct {
        float amount;
        int range;
        float sensitivity;
    } cases[] {{0.3f, 4, 1}, {0.75f, 8, 0.5f}, {1, 12, 0}};
    for (const auto& row : cases) {
        const KXRawDefringe::Ranges ranges = KXRawDefringe::Ranges::from(row.amount, 0.1f);
        EXPECT_EQ(ranges.range, row.range) << row.amount;
        EXPECT_FLOAT_EQ(ranges.sensitivity, row.sensitivity) << row.amount;
        // Only a range above 8 is walked in steps of two, so of these rows just the last one, with
        // a range of 12, has a step of 2.
        EXPECT_EQ(ranges.step(), row.range > 8 ? 2 : 1);
    }
}

TEST(RawStageSettings, DistortionWithoutALensMapsPointsToThemselves)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData("RGGB");
    // The mapping is checked against the raw size and not the picture's: the point 40, 30 lies
    // within 48 by 36 but outside the 16 by 16 mosaic.
    data->rawProxy()->setRawSize({48, 36});
    const KXDocRawDataPtr handle = KXDocRawDataCreate(data);
    const KXSharedPtrCpp<KXCoreImage> picture = mosaic(0.5f);
    const auto distortion = KXMakeShared<KXCoreFilterRAWDistortion>();
    // Asked before the photo is set, since the stage can give no image without a proxy builder.
    EXPECT_FALSE(distortion->outputImage()) << "no proxy builder";
    distortion->setRawDataRef(handle);
    distortion->setInputImage(picture);
    ASSERT_TRUE(distortion->outputImage());
    for (const _KXPointF point : {_KXPointF {3, 4}, _KXPointF {40, 30}}) {
        // Both directions are tried at each point, backward by its x and forward by its y, and
        // both must give the point back to within a thousandth of a pixel.
        const _KXPointF back = distortion->mapPointBackward(0, point);
        const _KXPointF forward = distortion->mapPointForward(0, point);
        EXPECT_NEAR(back.x, point.x, 1e-3f);
        EXPECT_NEAR(forward.y, point.y, 1e-3f);
    }
}

TEST(RawStageSettings, TheDecodeFilterHasTwelveSettingsAtZeroAndNoImageWithoutItsSample)
{
    const auto decode = KXMakeShared<KXCoreFilterRAWDecode>();
    const CFMutableDictionaryPtr attributes = decode->attributes();
    EXPECT_EQ(attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams).size(), 12u);
    EXPECT_EQ(decode->exposure(), 0);
    decode->setExposure(1.5f);
    // Reads the value back by its key, so the setter and the parameter list have to agree on that
    // exact name.
    EXPECT_EQ(decode->paramFloat(CFSTR("ToneEnhancerExposure")), 1.5f);
    EXPECT_FALSE(decode->outputImage()) << "the sample isn't there";
}

// The map's coefficients are listed with their range and no default: a new filter balances nothing, and a reset keeps
// the photo's coefficients.
TEST(RawStageSettings, TheMapsCoefficientsHaveARangeAndNoListedDefault)
{
    const auto proxy = KXMakeShared<KXCoreFilterRAWProxyFromChroma>();
    const auto attributes = proxy->attributes();
    const auto records = attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams);
    ASSERT_EQ(records.size(), 1u);
    // The count and the missing default are checked together, so a default added to the record
    // would fail both.
    EXPECT_EQ(CFDictionaryGetCount(records[0]), 5);
    EXPECT_FALSE(CFDictionaryGetValue(records[0], kKXFilterParameterDefault));
    EXPECT_EQ(proxy->wbCoef(), (_KXVec3F {1, 1, 1}));
    proxy->setWBCoef({0.5f, 1, 0.25f});
    // The reset has no listed default to go back to, so it must succeed and leave the coefficients
    // set just above in place.
    ASSERT_OK(proxy->resetParameters());
    EXPECT_EQ(proxy->wbCoef(), (_KXVec3F {0.5f, 1, 0.25f}));
}

// Without an input the map's CPU path draws nothing and answers success, as every filter's does.
TEST(RawStageSettings, TheMapWithoutAnInputLeavesTheDestinationAlone)
{
    const auto proxy = KXMakeShared<KXCoreFilterRAWProxyFromChroma>();
    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 16, 1);
    ASSERT_OK(KXImageFill(destination.get(), 77));
    const KXImagePtr untouched = KXImageMake({0, 0, 4, 4}, 16, 1);
    ASSERT_OK(KXImageFill(untouched.get(), 77));
    // Success alone wouldn't show that nothing was drawn, so the destination is also compared with
    // a twin of the same fill.
    EXPECT_OK(proxy->applyToCPUImage(destination.get(), {0, 0, 4, 4}, nullptr));
    EXPECT_TRUE(picturesMatch(destination, untouched, 0));
}

// The CPU development needs a source, a destination of at least three 16-bit samples a pixel and a photo with its
// proxy, whose settings it develops by: without one of them it answers 1005 and writes nothing. The output stage's own
// CPU path refuses a source or destination of fewer than three samples a pixel, whose colour it would read or write
// past each pixel, the same way.
TEST_F(RawStages, TheCPUDevelopmentRefusesWhatItCannotDevelop)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData("RGGB");
    ASSERT_TRUE(data && data->rawProxy());
    // A data object made directly, without decoding a file, stands for a photo that has no proxy
    // builder.
    const KXSharedPtrCpp<IKXRawlixData> noProxy = KXMakeShared<IKXRawlixData>();
    constexpr _KXRect kFull {0, 0, 48, 36};
    const KXImagePtr source = KXImageMake(kFull, 16, 4);
    ASSERT_OK(KXImageFill(source.get(), 80));
    // Each row takes away or spoils one thing and keeps the rest usable, so the refusal can only
    // come from the condition that the row names.
    const struct {
        const char* name;
        bool withSource;
        bool withDestination;
        IKXRawlixData* data;
        int depth;
        int planes;
    } cases[] {
        {"no source", false, true, data.get(), 16, 4},
        {"no destination", true, false, data.get(), 16, 4},
        {"no photo", true, true, nullptr, 16, 4},
        {"a photo without its proxy", true, true, noProxy.get(), 16, 4},
        {"an 8-bit destination", true, true, data.get(), 8, 4},
        {"a destination of two samples a pixel", true, true, data.get(), 16, 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const KXImagePtr destination = KXImageMake(kFull, row.depth, row.planes);
        ASSERT_OK(KXImageFill(destination.get(), 77));
        const KXImagePtr untouched = KXImageMake(kFull, row.depth, row.planes);
        ASSERT_OK(KXImageFill(untouched.get(), 77));
        // This is the static form, which takes the source, the destination and the photo's data as
        // arguments instead of reading them from a filter's inputs.
        EXPECT_EQ(KXCoreFilterRAWOutput::applyToCPUImage(row.withSource ? source.get() : nullptr,
                                                         row.withDestination ? destination.get() : nullptr,
                                                         KXRectToKXRectF(kFull), kFull, row.data),
                  kKXErrBadParam);
        EXPECT_TRUE(picturesMatch(destination, untouched, 0));
    }

    const auto output = KXMakeShared<KXCoreFilterRAWOutput>(true);
    // The first pair has a source that is too narrow and the second a destination that is too
    // narrow, each with a good four-sample partner.
    for (const auto& [sourcePlanes, destinationPlanes] : {std::pair(2, 4), {4, 2}}) {
        SCOPED_TRACE(testing::Message() << sourcePlanes << " samples a pixel to " << destinationPlanes);
        const KXImagePtr from = KXImageMake(kFull, 16, sourcePlanes);
        // No photo and no chroma image are set here, so the number of samples is what the two
        // pairs vary.
        output->setInputImage(KXCoreImage::imageFromKXImage(from).get());
        const KXImagePtr destination = KXImageMake(kFull, 16, destinationPlanes);
        ASSERT_OK(KXImageFill(destination.get(), 77));
        const KXImagePtr untouched = KXImageMake(kFull, 16, destinationPlanes);
        ASSERT_OK(KXImageFill(untouched.get(), 77));
        EXPECT_EQ(output->applyToCPUImage(destination, KXRectToKXRectF(kFull), nullptr), kKXErrBadParam);
        EXPECT_TRUE(picturesMatch(destination, untouched, 0));
    }
}

// The CPU development's transparency: an opaque photo gives an opaque result, a transparent one keeps its alpha, and
// with lens correction the alpha bends as the colours do, so that what was transparent stays transparent.
TEST_F(RawStages, TheStaticCPUPipelineKeepsTheSourcesTransparencyThroughTheDistortionStage)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData("RGGB");
    ASSERT_TRUE(data && data->rawProxy());
    constexpr _KXRect kFull {0, 0, 48, 36};
    const KXImagePtr source = KXImageMake(kFull, 16, 4);
    for (int y = 0; y < kFull.height; ++y) {
        for (int x = 0; x < kFull.width; ++x) {
            uint16_t* pixel = source->pixel<uint16_t>(x, y);
            pixel[0] = pixel[1] = pixel[2] = 20000;
            // The halves meet at column 24. The columns checked later, 10 and 40, lie well to
            // either side, so the bending of the picture doesn't carry the border across them.
            pixel[3] = x < kFull.width / 2 ? 0 : 65535; // The left half is transparent.
        }
    }
    const KXImagePtr opaqueSource = KXImageMake(kFull, 16, 3);
    // Writes the distortion into the photo's shared settings, where it stays until the next call,
    // so each use passes its own amount.
    const auto develop = [&](const KXImagePtr& from, float distortion) {
        data->rawProxy()->processParams().distortion = distortion;
        KXImagePtr out = KXImageMake(kFull, 16, 4);
        EXPECT_OK(KXCoreFilterRAWOutput::applyToCPUImage(from, out, KXRectToKXRectF(kFull), kFull, data.get()));
        return out;
    };
    const auto alphaAt = [](const KXImagePtr& image, int x, int y) { return image->pixel<uint16_t>(x, y)[3]; };

    const KXImagePtr opaque = develop(opaqueSource, 0);
    // The three-sample source has no alpha to copy, so the result has to be made opaque.
    EXPECT_EQ(alphaAt(opaque, 3, 3), 65535);
    const KXImagePtr straight = develop(source, 0);
    EXPECT_EQ(alphaAt(straight, 10, 18), 0);
    EXPECT_EQ(alphaAt(straight, 40, 18), 65535);
    const KXImagePtr bent = develop(source, 0.5f);
    // Confirms that the amount of 0.5 really turns the lens correction on; otherwise the checks
    // below would only repeat the straight case.
    ASSERT_TRUE(data->rawProxy()->correctsDistortion());
    // The bent alpha is allowed to be 1000 steps off at either end, about 1.5% of the scale,
    // whereas the straight copy has to match exactly.
    EXPECT_LT(alphaAt(bent, 10, 18), 1000) << "the transparent half stays transparent";
    EXPECT_GT(alphaAt(bent, 40, 18), 64535);
    EXPECT_GT(bent->pixel<uint16_t>(10, 18)[1], 0) << "the colour is still written";
    // Puts the photo's settings back to no distortion, since develop left the last amount in them.
    data->rawProxy()->processParams().distortion = 0;
}
