/*
 * Checks the first stage of RAW development, its mosaic and map stages and their helpers, by
 * drawing a stage along separate routes and comparing the pictures: on the CPU, on the GPU as a
 * whole, and on the GPU in tiles. openChart writes a synthetic DNG, decodes it and returns the
 * handle, mosaic and proxy image that a test sets on the stage before it asks for outputImage. The
 * TEST_P cases run once for each of six colour patterns, while the others choose a pattern
 * themselves. Agreement alone could mean that neither path did anything, so several tests also
 * require the result to differ from its input.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBilateral.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDebayer.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWEdge.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGradientSmooth.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWHotPixel.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/StackSourceImages.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

/// A photo of the chart, and what the first stage is fed from it.
struct Photo {
    // Stays null when the decode fails. openChart then returns before it fills the three members
    // below, so a test asserts the members it needs before using them.
    KXSharedPtrCpp<IKXRawlixData> data;
    KXDocRawDataPtr handle;
    KXSharedPtrCpp<KXCoreImage> raw;
    KXSharedPtrCpp<KXCoreImage> proxy;
};

// Decodes inside the function because the temporary folder and the DNG in it are deleted on
// return. Failures are recorded with EXPECT, since gtest's ASSERT macros can't be used in a
// function that returns a value.
Photo openChart(const QByteArray& pattern, _KXSize size = {96, 72}, float noise = 0,
                const SyntheticDNG::Scene& scene = {})
{
    SyntheticDNG dng;
    dng.pattern = pattern;
    dng.scene = scene;
    dng.width = size.width;
    dng.height = size.height;
    dng.noise = noise;
    const QTemporaryDir folder;
    const QString path = folder.filePath("chart.dng");
    EXPECT_TRUE(dng.write(path));
    Photo photo;
    EXPECT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), photo.data.out()));
    // EXPECT_OK doesn't stop the function, so a failed decode has to be caught here, before the
    // handle and the images are made from the data.
    if (!photo.data)
        return photo;
    photo.handle = KXDocRawDataCreate(photo.data);
    photo.raw = StackSourceImages::rawImage(photo.data);
    photo.proxy = StackSourceImages::proxyImage(photo.data);
    return photo;
}

/// The mean difference of the colour channels, where 1 is full scale.
double meanDifference(const __KXImage* a, const __KXImage* b, int channels)
{
    // The sum pairs pixels by the rows and columns of a, so the result has a meaning only when
    // both pictures cover the same bounds.
    EXPECT_EQ(a->bounds(), b->bounds());
    double sum = 0;
    std::vector<_KXVec4F> rowA(a->width());
    std::vector<_KXVec4F> rowB(b->width());
    for (int y = a->bounds().y; y < a->bounds().bottom(); ++y) {
        KXImageReadRGBARow(a, y, a->bounds().x, a->width(), rowA.data());
        KXImageReadRGBARow(b, y, b->bounds().x, b->width(), rowB.data());
        for (int x = 0; x < a->width(); ++x) {
            // Alpha is left out, so channels may be 1 to 3. The tests pass 1 for maps, which they
            // compare by the first channel alone.
            const float difference[] {rowA[x].x - rowB[x].x, rowA[x].y - rowB[x].y, rowA[x].z - rowB[x].z};
            for (int c = 0; c < channels; ++c)
                sum += std::abs(difference[c]);
        }
    }
    // A 96 by 72 picture with 3 channels has 20736 samples, so a limit of 0.5 / 255 allows a
    // summed difference of about 40.7.
    return sum / (double(a->width()) * a->height() * channels);
}

// The parameter is the colour pattern that openChart writes. The TEST_F cases on this fixture run
// without a parameter, so they must not call GetParam.
class RawStage1 : public RenderTest, public testing::WithParamInterface<const char*> {};

} // namespace

// Renders the full chain three ways and compares the results, then checks the colour of the grey
// patches, and last puts the map and the edge map through the same comparisons.
TEST_P(RawStage1, DemosaicsAlikeOnBothPathsAndInTiles)
{
    const Photo photo = openChart(GetParam());
    ASSERT_TRUE(photo.raw && photo.proxy);
    const auto stage = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    stage->setRawDataRef(photo.handle);
    stage->setRawImage(photo.raw);
    stage->setProxyImage(photo.proxy);
    const KXSharedPtrCpp<KXCoreImage> demosaiced = stage->outputImage();
    ASSERT_TRUE(demosaiced && stage->mapImage() && stage->edgeMapImage() && stage->HRMapImage());
    EXPECT_EQ(demosaiced->extent(), photo.raw->extent());

    const KXImagePtr cpu = renderImage(demosaiced, kOnCPU);
    const KXImagePtr gpu = renderImage(demosaiced, kOnGPU);
    // The tile size puts seams inside the picture. A stage that asked the one before it for too
    // small a region would draw differently along them than in the whole render.
    const KXImagePtr tiles = renderInTiles(demosaiced, kOnGPU, {40, 28});
    ASSERT_TRUE(cpu && gpu && tiles);
    // The mean catches a drift over the whole picture and the maximum a single bad pixel. One
    // channel of one pixel that is off by full scale moves the mean of 20736 samples by only about
    // 0.00005, which this limit would let through.
    EXPECT_LT(meanDifference(cpu, gpu, 3), 0.5 / 255);
    EXPECT_LT(maxDifference(cpu, gpu), 0.002f) << "at the picture's edges too";
    EXPECT_LT(maxDifference(gpu, tiles), 0.002f);

    // Greys stay grey, once the demosaic is balanced as the camera saw it.
    const SyntheticDNG chart {.width = 96, .height = 72};
    for (const int patch : {18, 19, 20, 21}) {
        const _KXRect rect = chart.patchRect(patch);
        // Sums are enough here, with no division by the pixel count, because the checks below only
        // compare the channels of the same patch with each other.
        _KXVec4F color {};
        for (int y = rect.y; y < rect.bottom(); ++y) {
            for (int x = rect.x; x < rect.right(); ++x) {
                const _KXVec4F pixel = KXImageGetPixel(gpu, x, y);
                color = {color.x + pixel.x, color.y + pixel.y, color.z + pixel.z, 0};
            }
        }
        // The camera's answer to white differs by channel, so each sum is divided by it before
        // comparing. Red and blue may then be 3% away from green: with a balanced green of 100,
        // they must lie between 97 and 103.
        const _KXVec3F balance = SyntheticDNG::cameraColor({1, 1, 1});
        EXPECT_NEAR(color.x / balance.x, color.y / balance.y, 0.03f * color.y / balance.y) << patch;
        EXPECT_NEAR(color.z / balance.z, color.y / balance.y, 0.03f * color.y / balance.y) << patch;
    }

    for (KXCoreImage* map : {stage->mapImage(), stage->edgeMapImage()}) {
        // The stage hands out plain pointers to its maps, so a reference of the test's own keeps
        // each one alive while it is rendered.
        const KXSharedPtrCpp<KXCoreImage> held = KXRetain(map);
        const KXImagePtr mapCPU = renderImage(held, kOnCPU);
        const KXImagePtr mapGPU = renderImage(held, kOnGPU);
        ASSERT_TRUE(mapCPU && mapGPU);
        EXPECT_LT(meanDifference(mapCPU, mapGPU, 1), 0.5 / 255);
        const KXImagePtr mapTiles = renderInTiles(held, kOnGPU, {13, 11});
        EXPECT_LT(maxDifference(mapGPU, mapTiles), 0.002f);
    }
}

// Each mosaic stage drawn alone, over the photo's mosaic with a hot site in it, draws on the CPU as its kernel does; in
// the first stage's chain the chroma stage does their CPU work.
TEST_P(RawStage1, EachMosaicStageAloneDrawsAlikeOnBothPaths)
{
    // All three stages get the same altered mosaic instead of each other's output, so a difference
    // between the paths belongs to the stage named in the trace.
    const Photo photo = openChart(GetParam());
    ASSERT_TRUE(photo.raw);
    KXImagePtr mosaic;
    // The hot site is set in a copy, which leaves the photo's own mosaic as it was decoded.
    ASSERT_OK(KXImageCreateCopy(photo.raw->rootImage(), mosaic.out()));
    const _KXVec4F hot {1, 1, 1, 1};
    KXImageSetPixel(mosaic, 40, 30, hot);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(mosaic);
    // The order matters to the end of the test, which takes stages[0] to be the hot-pixel stage.
    const std::vector<KXSharedPtrCpp<KXCoreFilterRAWMosaicStage>> stages {
        KXMakeShared<KXCoreFilterRAWHotPixel>(), KXMakeShared<KXCoreFilterRAWDebayer>(),
        KXMakeShared<KXCoreFilterRAWGradientSmooth>()};
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage->name());
        stage->setRawDataRef(photo.handle);
        stage->setInputImage(input.get());
        const KXSharedPtrCpp<KXCoreImage> output = stage->outputImage();
        ASSERT_TRUE(output);
        const KXImagePtr cpu = renderImage(output, kOnCPU);
        const KXImagePtr gpu = renderImage(output, kOnGPU);
        ASSERT_TRUE(cpu && gpu);
        EXPECT_LT(maxDifference(cpu, gpu), 0.002f);
        // Without this check, two paths that both passed the mosaic through unchanged would count
        // as agreeing.
        EXPECT_GT(maxDifference(cpu, mosaic), 0.01f) << "the stage changed the mosaic";
        // Once its CPU work is marked as done by the chroma stage, a stage must still answer
        // success when it is called. The call goes to a copy, and only its error code is checked,
        // not its pixels.
        stage->setDrawnByChroma(true);
        EXPECT_TRUE(stage->makeCopy()->applyToCPUImage(cpu, {0, 0, 4, 4}, nullptr) == kKXNoError);
    }
    // The stage still holds the mosaic as its input, but it is now marked as drawn by the chroma
    // stage, so the repair is looked for on the GPU path. The site went in at 1 and has to come
    // out below 0.9.
    const KXImagePtr repaired = renderImage(stages[0]->outputImage(), kOnGPU);
    EXPECT_LT(KXImageGetPixel(repaired, 40, 30).x, 0.9f) << "the hot site is repaired";
}

// Each mosaic stage reaches far enough into the stage before it for the sites it reads, and for those that it folds
// back at the picture's edges, which may lie a period of the pattern away: in tiles smaller than a period the chain
// draws as it does whole.
TEST_P(RawStage1, MosaicStagesDrawAlikeInTilesSmallerThanThePattern)
{
    const Photo photo = openChart(GetParam(), {48, 36});
    ASSERT_TRUE(photo.raw);
    const std::vector<KXSharedPtrCpp<KXCoreFilterRAWMosaicStage>> stages {
        KXMakeShared<KXCoreFilterRAWHotPixel>(), KXMakeShared<KXCoreFilterRAWDebayer>(),
        KXMakeShared<KXCoreFilterRAWGradientSmooth>()};
    // Starts as the photo's mosaic and then becomes each stage's output in turn, so the last stage
    // is rendered through all three and their regions add up.
    KXSharedPtrCpp<KXCoreImage> input = photo.raw;
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage->name());
        stage->setRawDataRef(photo.handle);
        stage->setInputImage(input.get());
        input = stage->outputImage();
        ASSERT_TRUE(input);
        const KXImagePtr whole = renderImage(input, kOnGPU);
        // A 2 by 2 tile is one full Bayer period but only a ninth of the 6 by 6 X-Trans period. A
        // 48 by 36 picture takes 432 such tiles, which is a reason to keep the photo small.
        const KXImagePtr tiles = renderInTiles(input, kOnGPU, {2, 2});
        ASSERT_TRUE(whole && tiles);
        EXPECT_LT(maxDifference(whole, tiles), 0.002f);
    }
}

// Where the photo asks for hot sites to be repaired, the CPU path repairs them before its demosaic, as the GPU chain
// does.
TEST_P(RawStage1, HotSitesAreRepairedOnBothPaths)
{
    // The scene is an even grey of 0.3 with one full-scale site, so the hot site comes from the
    // photo itself and not from an edit of the decoded mosaic.
    const Photo photo = openChart(GetParam(), {96, 72}, 0, [](int x, int y) {
        const float v = x == 40 && y == 30 ? 1.0f : 0.3f;
        return _KXVec3F {v, v, v};
    });
    ASSERT_TRUE(photo.raw && photo.proxy);
    // Has to be set before outputImage is called below, so that the request is in place when the
    // stage is asked for its chain.
    photo.data->rawProxy()->setRemoveHotPixels(true);
    const auto stage = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    stage->setRawDataRef(photo.handle);
    stage->setRawImage(photo.raw);
    stage->setProxyImage(photo.proxy);
    const KXImagePtr cpu = renderImage(stage->outputImage(), kOnCPU);
    const KXImagePtr gpu = renderImage(stage->outputImage(), kOnGPU);
    ASSERT_TRUE(cpu && gpu);
    // If only one path made the repair, a site at 1 would stand against surroundings at 0.3 and
    // the difference would go far past this limit.
    EXPECT_LT(maxDifference(cpu, gpu), 0.01f);
}

// The hot-pixel stage weighs each site against sites of its own colour, in the sensor's own phase of the pattern: a
// field of one strong colour passes unchanged, and a hot site in it takes the value of its colour.
TEST_P(RawStage1, HotPixelsWeighEachSiteAgainstItsOwnColour)
{
    // Red is strong and the other two colours are nearly dark, so neighbouring sites differ widely
    // with nothing wrong. A stage that compared a site with neighbours of another colour, or read
    // the pattern in the wrong phase, would alter sites of this field.
    const Photo photo = openChart(GetParam(), {48, 36}, 0, [](int, int) { return _KXVec3F {1.0f, 0.02f, 0.02f}; });
    ASSERT_TRUE(photo.raw);
    const __KXImage* field = photo.raw->rootImage();
    KXImagePtr mosaic;
    ASSERT_OK(KXImageCreateCopy(field, mosaic.out()));
    // A site of the dim colour, well inside, turns hot.
    _KXPoint hot {20, 15};
    // Walks right along row 15 to the first site that isn't red. Columns 20 to 27 are eight sites,
    // more than the six of an X-Trans period, so the walk meets each column phase of that row; the
    // assertion after it fails if none was dim.
    while (hot.x < 28 && KXImageGetPixel(field, hot.x, hot.y).x > 0.3f)
        ++hot.x;
    ASSERT_LT(hot.x, 28);
    KXImageSetPixel(mosaic, hot.x, hot.y, {1, 1, 1, 1});
    const auto stage = KXMakeShared<KXCoreFilterRAWHotPixel>();
    stage->setRawDataRef(photo.handle);
    stage->setInputImage(KXCoreImage::imageFromKXImage(mosaic).get());
    const KXSharedPtrCpp<KXCoreImage> output = stage->outputImage();
    ASSERT_TRUE(output);
    for (const auto path : {kOnGPU, kOnCPU}) {
        SCOPED_TRACE(path == kOnCPU ? "on the CPU" : "on the GPU");
        const KXImagePtr fixed = renderImage(output, path);
        ASSERT_TRUE(fixed);
        // Counting against the field, not against the altered mosaic, covers both demands at once:
        // a good site that was changed counts, and so does the hot site if it isn't brought back
        // to within 0.002 of its old value.
        int changed = 0;
        for (int y = field->bounds().y; y < field->bounds().bottom(); ++y) {
            for (int x = field->bounds().x; x < field->bounds().right(); ++x) {
                if (std::abs(KXImageGetPixel(fixed, x, y).x - KXImageGetPixel(field, x, y).x) > 0.002f)
                    ++changed;
            }
        }
        EXPECT_EQ(changed, 0) << "sites that differ from the field";
    }
}

/// The X-Trans pattern of a sensor that starts two columns and a row into the standard one.
constexpr char kShiftedXTrans[] = "BGGRGGGRBGBRBGGRGGRGGBGGGBRGRBRGGBGG";

// The shifted X-Trans string is the same kind of 6 by 6 pattern in another phase, so a stage that
// assumed a fixed starting site would fail on it while passing on the standard one.
INSTANTIATE_TEST_SUITE_P(Patterns, RawStage1,
                         testing::Values("RGGB", "GRBG", "GBRG", "BGGR", SyntheticDNG::kXTrans, kShiftedXTrans));

// Adds the inputs one at a time, and the order is the point of the test: nothing without raw data,
// nothing without images, the map when there is only a proxy image, and the demosaiced picture
// once the mosaic is set too.
TEST(RawStage1Graph, ReusesItsStagesAndFollowsTheInputsItHas)
{
    const Photo photo = openChart("RGGB", {48, 36});
    ASSERT_TRUE(photo.data);
    const auto stage = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    EXPECT_FALSE(stage->outputImage()) << "no raw data";
    stage->setRawDataRef(photo.handle);
    EXPECT_FALSE(stage->outputImage()) << "no images";
    EXPECT_FALSE(stage->mapImage());

    stage->setProxyImage(photo.proxy);
    const KXSharedPtrCpp<KXCoreImage> map = stage->outputImage();
    // The pointers are compared, not the pixels: with no mosaic to develop, the output is the very
    // map image that the stage holds.
    EXPECT_EQ(map.get(), stage->mapImage());
    EXPECT_TRUE(stage->edgeMapImage() && stage->HRMapImage());

    stage->setRawImage(photo.raw);
    const KXSharedPtrCpp<KXCoreImage> first = stage->outputImage();
    const KXSharedPtrCpp<KXCoreImage> second = stage->outputImage();
    ASSERT_TRUE(first && second);
    // With a mosaic set, the output's last filter is the chroma stage, which shows that the output
    // is no longer the map. Asking twice must give the same extent.
    EXPECT_EQ(first->rootFilter()->name(), "RAWChroma");
    EXPECT_EQ(first->extent(), second->extent());
}

// Two cells of three values become six 16-bit samples. Out-of-range values are clamped and
// fractions cut off, not rounded: 70000 becomes 65535, -5 becomes 0 and 1.7 becomes 1.
TEST(RawStage1Graph, HRMapImageClampsToSixteenBits)
{
    KXRawPlaneOf<KXRawVec3> cells({0, 0, 2, 1});
    cells.data()[0] = {70000, -5, 1.7f};
    cells.data()[1] = {0, 65535, 12};
    const KXRawHRMap map(std::move(cells));
    KXImagePtr image;
    ASSERT_OK(KXCoreFilterRAWDecodeStage1::createHRMapImage(&map, image.out()));
    const uint16_t* samples = image->data<uint16_t>();
    EXPECT_EQ((std::vector<uint16_t>(samples, samples + 6)), (std::vector<uint16_t> {65535, 0, 1, 0, 65535, 12}));
    // A missing map counts as success with no image. The pointer still held the image made above,
    // so this also checks that the call clears it.
    EXPECT_OK(KXCoreFilterRAWDecodeStage1::createHRMapImage(nullptr, image.out()));
    EXPECT_FALSE(image);

    // A map the image can't be made of answers the creation's own code.
    const KXRawHRMap empty(KXRawPlaneOf<KXRawVec3>({0, 0, 0, 1}));
    // A map of no columns and one row still has a data pointer, which sets it apart from the null
    // map above: that one answered success, this one must answer an error, and the image is null
    // after both.
    ASSERT_TRUE(empty.data());
    EXPECT_EQ(KXCoreFilterRAWDecodeStage1::createHRMapImage(&empty, image.out()), kKXErrBadParam);
    EXPECT_FALSE(image);
}

TEST(RawStage1Graph, RegionsCoverWhatTheKernelsRead)
{
    const auto vertical = KXMakeShared<KXCoreFilterRAWBilateral>(true);
    const auto edge = KXMakeShared<KXCoreFilterRAWEdge>();
    // The edge stage reads one pixel beyond each side, so the origin moves from 10 to 9 and the
    // size grows from 100 to 102.
    EXPECT_EQ(edge->roiForRect(0, {10, 10, 100, 100}), (_KXRectF {9, 9, 102, 102}));
    // The edge taps interpolate the map, whose border colour stays as it was.
    KXGPUSamplerDesc sampler;
    // Given a value beforehand, so that the last sampler check can tell whether the call left this
    // field alone.
    sampler.borderColor = KXGPUSamplerDesc::BorderColor::OpaqueWhite;
    ASSERT_OK(edge->setSamplerAttributesForIndex(0, &sampler));
    EXPECT_EQ(sampler.magFilter, KXGPUSamplerDesc::Filter::Linear);
    EXPECT_EQ(sampler.minFilter, KXGPUSamplerDesc::Filter::Linear);
    EXPECT_EQ(sampler.addressModeU, KXGPUSamplerDesc::AddressMode::ClampToEdge);
    EXPECT_EQ(sampler.addressModeV, KXGPUSamplerDesc::AddressMode::ClampToEdge);
    EXPECT_EQ(sampler.borderColor, KXGPUSamplerDesc::BorderColor::OpaqueWhite);
    EXPECT_EQ(vertical->makeCopy()->name(), "RAWBilateral");
    // The direction is given to the constructor, so a copy has to carry it over. The cast is to a
    // reference and throws if the copy is of another class.
    EXPECT_TRUE(dynamic_cast<KXCoreFilterRAWBilateral&>(*vertical->makeCopy()).isVertical());
}

// Sets no mosaic, so the output is the smoothed map itself. The noise gives the smoothing
// something to remove: both paths must agree closely, and the result must also be at least 1 / 255
// away, on average, from the proxy image that went in.
TEST_F(RawStage1, SmoothsANoisyMapAsTheProxyBuilderDoes)
{
    const Photo photo = openChart("RGGB", {160, 120}, 0.03f);
    ASSERT_TRUE(photo.proxy);
    const auto stage = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    stage->setRawDataRef(photo.handle);
    stage->setProxyImage(photo.proxy);
    const KXSharedPtrCpp<KXCoreImage> map = stage->outputImage();
    ASSERT_TRUE(map);
    const KXImagePtr cpu = renderImage(map, kOnCPU);
    const KXImagePtr gpu = renderImage(map, kOnGPU);
    const KXImagePtr proxy = renderImage(photo.proxy, kOnCPU);
    ASSERT_TRUE(cpu && gpu && proxy);
    EXPECT_LT(meanDifference(cpu, gpu, 1), 0.3 / 255);
    EXPECT_GT(meanDifference(proxy, gpu, 1), 1.0 / 255) << "the noise is smoothed away";
}

// The map stages copy the proxy builder's 16-bit maps into the destination's first channel: without a photo there is
// no map (1001), and a destination that is missing or of another depth is refused the same way rather than written
// past its end. The horizontal bilateral pass writes nothing at all.
TEST_F(RawStage1, MapStagesRefuseWhatTheyCannotCopyInto)
{
    const Photo photo = openChart("RGGB", {32, 24}, 0);
    ASSERT_TRUE(photo.handle);
    const _KXRect bounds {0, 0, 8, 8};
    // Each refused row lacks just one thing, and the last row has everything, which shows that the
    // refusals come from what is missing and not from the setup.
    const struct {
        const char* name;
        bool withPhoto;
        int depth;
        bool withDestination;
        int expected;
    } cases[] {
        {"no photo", false, 16, true, kKXErrGeneric},
        {"no destination", true, 16, false, kKXErrGeneric},
        {"an 8-bit destination", true, 8, true, kKXErrGeneric},
        {"a 16-bit destination", true, 16, true, kKXNoError},
    };
    for (const bool useEdge : {false, true}) {
        for (const auto& row : cases) {
            SCOPED_TRACE(testing::Message() << (useEdge ? "edge, " : "bilateral, ") << row.name);
            // A new stage is made for each row, so a photo set for one row can't carry over into
            // the next.
            KXSharedPtrCpp<KXCoreFilterRAWBase> stage;
            if (useEdge)
                stage = KXMakeShared<KXCoreFilterRAWEdge>();
            else
                stage = KXMakeShared<KXCoreFilterRAWBilateral>(true);
            if (row.withPhoto)
                stage->setRawDataRef(photo.handle);
            const KXImagePtr destination = KXImageMake(bounds, row.depth, 4);
            ASSERT_OK(KXImageFill(destination.get(), 77));
            // A twin with the same fill shows whether a refused call wrote anything. The row that
            // succeeds isn't compared, since its destination is meant to change.
            const KXImagePtr untouched = KXImageMake(bounds, row.depth, 4);
            ASSERT_OK(KXImageFill(untouched.get(), 77));
            EXPECT_EQ(stage->applyToCPUImage(row.withDestination ? destination.get() : nullptr, KXRectToKXRectF(bounds),
                                             nullptr),
                      row.expected);
            if (row.expected != kKXNoError)
                EXPECT_TRUE(picturesMatch(destination, untouched, 0));
        }
    }
    // Nor are the edge stage's sampler settings written through a null.
    EXPECT_EQ(KXCoreFilterRAWEdge().setSamplerAttributesForIndex(0, nullptr), kKXErrBadParam);

    // Unlike the refusals above, this call has a photo and a 16-bit destination and answers
    // success, so the twin is the only proof that nothing was written.
    const auto horizontal = KXMakeShared<KXCoreFilterRAWBilateral>(false);
    horizontal->setRawDataRef(photo.handle);
    const KXImagePtr destination = KXImageMake(bounds, 16, 4);
    ASSERT_OK(KXImageFill(destination.get(), 77));
    const KXImagePtr untouched = KXImageMake(bounds, 16, 4);
    ASSERT_OK(KXImageFill(untouched.get(), 77));
    EXPECT_OK(horizontal->applyToCPUImage(destination.get(), KXRectToKXRectF(bounds), nullptr));
    EXPECT_TRUE(picturesMatch(destination, untouched, 0));
}
