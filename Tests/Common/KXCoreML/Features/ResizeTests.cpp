/*
 * Follows a resize from its parameters down to pixels: how parameters compare and select a model,
 * how an output tracks pending and done regions, and how a job cuts the source into overlapping
 * tiles, runs a model on them and blends the results. Tests that drive a job by hand schedule the
 * region with updateParams, look up a model through the parameters' selector, initialize the
 * provider with the same parameters and then run the job. Models are registered with a shared
 * service, so a test picks its own by version.
 */
#include "Common/KXCoreML/Features/KXCoreMLResize.h"
#include "Common/KXCoreML/Features/KXCoreMLResizeOutput.h"
#include "Common/KXCoreML/Features/KXCoreMLResizeParams.h"
#include "Common/KXCoreML/Features/KXCoreMLResizeSource.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Effects/KXEffectsBlendTiles.h"
#include "Tests/Common/KXCoreML/Features/GuardedTensor.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <random>

namespace {

// The change is applied to default parameters, so a case spells out just the fields in which it
// departs from them.
KXCoreMLResizeParams paramsWith(std::function<void(KXCoreMLResizeParams&)> change)
{
    KXCoreMLResizeParams params;
    change(params);
    return params;
}

std::vector<KXCoreMLProblemID> problems(std::vector<std::pair<const char*, int>> list)
{
    std::vector<KXCoreMLProblemID> ids;
    for (const auto& [name, version] : list)
        ids.emplace_back(CFString::make(QString::fromUtf8(name)), version);
    return ids;
}

/// Random samples, so that a pixel taken from the wrong place shows.
KXImagePtr noiseImage(_KXRect bounds, int depth, int planes, unsigned seed)
{
    KXImagePtr image = KXImageMake(bounds, depth, planes);
    // The generator's sequence is fixed by its seed, so two calls with equal arguments give equal
    // pixels. The cancellation check below relies on this to get a second copy of an image.
    std::mt19937 random(seed);
    for (int y = bounds.y; y < bounds.bottom(); ++y) {
        // Samples are counted across all planes, so alpha is random too where there are four
        // planes.
        for (int i = 0; i < bounds.width * planes; ++i) {
            if (depth == 8)
                image->row<uint8_t>(y)[i] = uint8_t(random());
            else
                image->row<uint16_t>(y)[i] = uint16_t(random());
        }
    }
    return image;
}

/// An upscaling model whose input is `size` × `size`, registered as solving super resolution at `version`.
void registerUpscaler(const QString& folder, int version, int factor, int size, int overlap)
{
    // The overlap travels in the model's manifest, in pixels of the model's input. The parameters'
    // overlap factor multiplies it later: 16 with a factor of 3 gives 48.
    const QByteArray more = "<key>preprocessing</key><dict><key>tile_overlap</key><integer>"
                          + QByteArray::number(overlap) + "</integer></dict>";
    registerModelArchive(writeModelArchive(folder, "Upscale." + QString::number(version),
                                           problemManifest("image-super-resolution", version, more),
                                           OnnxWriter::upscale(3, factor, {{size}, {size}})));
}

// Registers two doubling models of 512 by 512 input once for the whole suite. Version 1000 is the
// one default parameters select; the refined one has to be asked for by its version.
class ResizeModel : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        registerUpscaler(sFolder->path(), 1000, 2, 512, 16);
        registerModelArchive(writeModelArchive(
            sFolder->path(), "Upscale.2100",
            problemManifest("image-super-resolution", kRefined,
                            "<key>preprocessing</key><dict><key>tile_overlap</key><integer>16</integer></dict>"),
            OnnxWriter::upscaleRefined(3, 2, {{512}, {512}})));
    }

    // Lies outside 1000 to 1999, the range that default parameters accept, so tests with default
    // parameters don't get this model. As it isn't a multiple of a thousand, asking for it selects
    // exactly this version.
    static constexpr int kRefined = 2100;

    /// Runs a job of `provider` over `roi` of `destination` on `threads` threads.
    static int runJob(const KXSharedPtrCpp<KXCoreMLResize>& provider, __KXImage* source, __KXImage* destination,
                      _KXRect roi, int threads, __KXProgress* progress = nullptr)
    {
        const auto from = std::make_shared<KXCoreMLResizeSource>();
        from->setPixels(source);
        const auto output = std::make_shared<KXCoreMLResizeOutput>();
        // The output gets the caller's image before the region is scheduled, because updateParams
        // clips the region to that image.
        output->setPixels(destination);
        KXCoreMLResizeParams params;
        params.setScaleFactor(2);
        params.setResizeID(kRefined);
        // True means that part of the region was neither done nor scheduled, so there is work for
        // the job. The source's pixel ID ties the schedule to these pixels; a job finishing for
        // another ID is ignored.
        EXPECT_TRUE(output->updateParams(params, from->sourceBounds(), roi, from->pixelsID()));
        std::vector<KXCoreMLProblemID> ids;
        KXString modelID;
        KX_TRY(KXCoreMLInferenceService::sharedInstance().latestModelIDForSelector(params.selector(), ids, modelID));
        // The provider must get the very parameters that scheduled the region, since an output has
        // nothing to do for parameters other than its own.
        provider->initialize(params, from, output, roi);
        KXCoreMLInferenceJob job;
        job.setProvider(provider.get());
        job.setModelID(modelID.toCFString());
        // One tile per batch.
        job.setMaxBatchSize(1);
        job.setMaxThreads(uint64_t(threads));
        if (progress)
            job.setProgress(progress);
        return KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
    }
    // Destroying the QTemporaryDir removes the directory with the archives in it. The exchange
    // leaves the pointer null, so nothing can use it after the deletion.
    static void TearDownTestSuite() { delete std::exchange(sFolder, nullptr); }

    static inline QTemporaryDir* sFolder = nullptr;
};

/// Cancels the job's progress when the model asks for the inputs of `batch`.
class CancellingResize : public KXCoreMLResize {
public:
    CancellingResize(__KXProgress* progress, int64_t batch)
        : mProgress(progress)
        , mBatch(batch)
    {
    }
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                          KXCoreMLTensor& tensor) override
    {
        // The base class still prepares the input after the cancel, so the provider reports no
        // error of its own and the job's kKXErrCancelled comes from the progress alone.
        if (batch == mBatch)
            KXProgressSetCancel(mProgress);
        return KXCoreMLResize::inputDataToTensor(params, name, batch, tensor);
    }

private:
    __KXProgress* mProgress;
    int64_t mBatch;
};

/// Cancels the job's progress once every tile but one has come back.
class LateCancellingResize : public KXCoreMLResize {
public:
    explicit LateCancellingResize(__KXProgress* progress)
        : mProgress(progress)
    {
    }
    int outputBatchTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLFeatureValue* values, uint64_t count,
                           int64_t batch) override
    {
        // The base class takes the tile before it is counted, so the cancel comes after that
        // result has been stored. With the six tiles of the test below, the fifth arrival cancels.
        const int status = KXCoreMLResize::outputBatchTensors(params, values, count, batch);
        if (++mArrived == batchCount() - 1)
            KXProgressSetCancel(mProgress);
        return status;
    }

private:
    __KXProgress* mProgress;
    int64_t mArrived = 0;
};

/// Raises every sample of a tile's result by an amount of its own, so that neighbouring tiles differ where they overlap
/// and their blend shows in every pixel there.
class OffsetResize : public KXCoreMLResize {
public:
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                             const KXCoreMLTensor& tensor) override
    {
        // The base class has to run first, as it fills the tile's image that is then changed in
        // place.
        KX_TRY(KXCoreMLResize::outputDataFromTensor(params, name, batch, tensor));
        __KXImage* image = tiles()[size_t(batch)].image;
        const _KXRect bounds = KXImageGetBounds(image);
        const int samples = bounds.width * image->planes();
        for (int y = bounds.y; y < bounds.bottom(); ++y) {
            for (int i = 0; i < samples; ++i) {
                // Batch 0 adds 11 and batch 1 adds 48 at 8 bits, so neighbours differ by 37. Sums
                // above the sample's range wrap around, which does no harm as the expected image
                // is blended from the same changed tiles.
                if (KXImageGetDepth(image) == 8)
                    image->row<uint8_t>(y)[i] += uint8_t(37 * batch + 11);
                else
                    image->row<uint16_t>(y)[i] += uint16_t(9001 * batch + 11);
            }
        }
        return kKXNoError;
    }
};

} // namespace

TEST(ResizeParams, ComparesWhatTheMethodUses)
{
    struct Case {
        const char* what;
        KXCoreMLResizeParams a, b;
        bool equal;
    };
    // Starts from parameters without a model. In that mode the bias counts and the denoise ID and
    // overlap factor don't, the reverse of what holds for bias and overlap with a model.
    const auto resizeID1 = [](std::function<void(KXCoreMLResizeParams&)> more) {
        return paramsWith([&](KXCoreMLResizeParams& p) {
            p.setResizeID(kKXCoreMLResizeIDNoModel);
            more(p);
        });
    };
    // The scale is compared with a tolerance: a difference of 0.0004 still counts as equal, one of
    // 0.01 doesn't. Without it, scales computed from rectangles could restart the bookkeeping over
    // a rounding difference.
    const Case cases[] = {
        {"bias alone, model", paramsWith([](auto& p) { p.setBiasYHx(9); }), {}, true},
        {"bias, no model", resizeID1([](auto& p) { p.setBiasYHx(9); }), resizeID1([](auto&) {}), false},
        {"denoise, no model", resizeID1([](auto& p) { p.setDenoiseID(4); }), resizeID1([](auto&) {}), true},
        {"overlap, no model", resizeID1([](auto& p) { p.setTileOverlapFactor(3); }), resizeID1([](auto&) {}), true},
        {"overlap, model", paramsWith([](auto& p) { p.setTileOverlapFactor(3); }), {}, false},
        {"scale within tolerance", paramsWith([](auto& p) { p.setScaleFactor(2.0); }),
         paramsWith([](auto& p) { p.setScaleFactor(2.0004); }), true},
        {"scale beyond", paramsWith([](auto& p) { p.setScaleFactor(2.0); }),
         paramsWith([](auto& p) { p.setScaleFactor(2.01); }), false},
        {"detail", paramsWith([](auto& p) { p.setNoiseDetail(0.5f); }), {}, false},
        {"one without a model", resizeID1([](auto&) {}), {}, false},
    };
    for (const Case& c : cases) {
        // Both operators are checked for every pair, so that they can't drift apart.
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
    }
    // A denoise ID isn't enough for hasDenoise: with a detail of 1 it stays false, while a colour
    // amount of 0.1 turns it on.
    EXPECT_FALSE(paramsWith([](auto& p) {
                     p.setDenoiseID(5);
                     p.setNoiseDetail(1);
                 }).hasDenoise());
    EXPECT_TRUE(paramsWith([](auto& p) {
                    p.setDenoiseID(5);
                    p.setNoiseColor(0.1f);
                }).hasDenoise());
}

TEST(ResizeParams, SelectsModelsOfExactlyTheProblemsAsked)
{
    // Default parameters take super resolution from 1000 up to 1999. The set of problems must
    // match as a whole: a model that also denoises is turned down when no denoising was asked for.
    const KXCoreMLProblemIDSetSelector plain = KXCoreMLResizeParams().selector();
    EXPECT_TRUE(plain.matches(problems({{"image-super-resolution", 1000}})));
    EXPECT_TRUE(plain.matches(problems({{"image-super-resolution", 1999}})));
    EXPECT_FALSE(plain.matches(problems({{"image-super-resolution", 2000}})));
    EXPECT_FALSE(plain.matches(problems({{"image-super-resolution", 1000}, {"denoise", 3}})));
    // A multiple of a thousand stands for its whole thousand, so 2000 accepts 2500 but not 1999.
    // Other IDs, such as 1500 below, match that one version.
    const auto thousands = paramsWith([](auto& p) { p.setResizeID(2000); }).selector();
    EXPECT_TRUE(thousands.matches(problems({{"image-super-resolution", 2500}})));
    EXPECT_FALSE(thousands.matches(problems({{"image-super-resolution", 1999}})));
    const auto exact = paramsWith([](auto& p) { p.setResizeID(1500); }).selector();
    EXPECT_TRUE(exact.matches(problems({{"image-super-resolution", 1500}})));
    EXPECT_FALSE(exact.matches(problems({{"image-super-resolution", 1501}})));
    // "Any" leaves the denoise version open, 0 included, but the model must still solve the
    // denoise problem; one with super resolution alone doesn't match.
    const auto anyDenoise = paramsWith([](auto& p) { p.setDenoiseID(kKXCoreMLDenoiseIDAny); }).selector();
    EXPECT_TRUE(anyDenoise.matches(problems({{"image-super-resolution", 1000}, {"denoise", 0}})));
    EXPECT_FALSE(anyDenoise.matches(problems({{"image-super-resolution", 1000}})));
    const auto denoise7 = paramsWith([](auto& p) { p.setDenoiseID(7); }).selector();
    EXPECT_TRUE(denoise7.matches(problems({{"image-super-resolution", 1000}, {"denoise", 7}})));
    EXPECT_FALSE(denoise7.matches(problems({{"image-super-resolution", 1000}, {"denoise", 8}})));
}

TEST(ResizeOutput, SchedulesOnlyWhatIsNeitherDoneNorScheduled)
{
    KXCoreMLResizeParams params;
    params.setScaleFactor(2);
    const _KXRect source {0, 0, 100, 50};
    // Regions are in output coordinates. At a scale of 2 the output is 200 by 100, so this is its
    // upper left quarter, although the numbers equal those of the source rectangle.
    const _KXRect r {0, 0, 100, 50};
    KXCoreMLResizeOutput output;
    EXPECT_TRUE(output.updateParams(params, source, r, 1));
    // The region is already pending, so asking for it again gives nothing new to run.
    EXPECT_FALSE(output.updateParams(params, source, r, 1));
    // Success moves the region from pending to done and raises the version.
    output.finalizeJob(params, r, {r}, 1, kKXNoError);
    EXPECT_EQ(output.version(), 1u);
    EXPECT_TRUE(output.pendingROIs().empty());
    // The left 100 columns are done, so just the remainder {100, 0, 100, 50} is scheduled.
    EXPECT_TRUE(output.updateParams(params, source, {0, 0, 200, 50}, 1));
    ASSERT_EQ(output.pendingROIs().size(), 1u);
    EXPECT_TRUE(KXRectEqual(output.pendingROIs()[0], {100, 0, 100, 50}));

    // A failed job leaves its region neither done nor scheduled; a job of an older source changes nothing.
    output.finalizeJob(params, {}, {{100, 0, 100, 50}}, 1, kKXErrFailed);
    EXPECT_TRUE(output.pendingROIs().empty());
    EXPECT_EQ(output.version(), 1u);
    EXPECT_TRUE(output.updateParams(params, source, {100, 0, 100, 50}, 1));
    // The pixel ID 0 is not the current 1, so even a successful status must leave the region
    // pending. Otherwise results from old pixels would pass for current ones.
    output.finalizeJob(params, {}, {{100, 0, 100, 50}}, 0, kKXNoError);
    EXPECT_EQ(output.pendingROIs().size(), 1u);
    // Without job regions, every pending one that touches the job's region goes.
    output.finalizeJob(params, {150, 10, 5, 5}, {}, 1, kKXErrCancelled);
    EXPECT_TRUE(output.pendingROIs().empty());

    // Another scale empties both lists; an image of the caller's stays, and the region is clipped to it.
    const KXImagePtr external = KXImageMake({0, 0, 50, 50}, 8, 3);
    KXCoreMLResizeOutput kept;
    kept.setPixels(external.get());
    bool changed = false;
    KXImagePtr image;
    // Starts at a value the call must overwrite, so that the 0 expected below can't be a leftover.
    uint64_t version = 9;
    EXPECT_TRUE(kept.updateParamsWithImageCopy(params, source, {0, 0, 200, 100}, 1, changed, image, version));
    EXPECT_TRUE(changed);
    EXPECT_EQ(image.get(), external.get());
    EXPECT_EQ(version, 0u);
    ASSERT_EQ(kept.pendingROIs().size(), 1u);
    EXPECT_TRUE(KXRectEqual(kept.pendingROIs()[0], {0, 0, 50, 50}));
}

TEST(ResizeOutput, MakesItsOwnImageAndDropsItWhenTheScaleChanges)
{
    const auto source = std::make_shared<KXCoreMLResizeSource>();
    EXPECT_TRUE(KXRectEqual(source->sourceBounds(), {0, 0, 0, 0}));
    KXCoreMLResizeOutput output;
    std::vector<_KXRect> jobROIs;
    KXImagePtr image;
    // The source has no pixels yet, which is reported as a missing object and not as an empty list
    // of work.
    EXPECT_EQ(output.setupFromSourceImageCopy({}, source, {0, 0, 4, 4}, jobROIs, image), kKXErrNoObject);
    const KXImagePtr pixels = noiseImage({0, 0, 40, 30}, 8, 3, 3);
    source->setPixels(pixels.get());
    KXCoreMLResizeParams params;
    params.setScaleFactor(2);
    ASSERT_TRUE(output.updateParams(params, source->sourceBounds(), {0, 0, 80, 60}, source->pixelsID()));
    // Parameters that aren't the output's have nothing to do.
    EXPECT_OK(output.setupFromSourceImageCopy({}, source, {0, 0, 80, 60}, jobROIs, image));
    EXPECT_TRUE(jobROIs.empty());
    EXPECT_FALSE(image);
    EXPECT_OK(output.setupFromSourceImageCopy(params, source, {0, 0, 80, 60}, jobROIs, image));
    ASSERT_TRUE(image);
    // The output had no image from a caller, so setup makes one of the scaled size: 40 by 30 at a
    // scale of 2 is 80 by 60.
    EXPECT_TRUE(KXRectEqual(KXImageGetBounds(image.get()), {0, 0, 80, 60}));
    EXPECT_EQ(jobROIs.size(), 1u);

    params.setScaleFactor(3);
    bool changed = false;
    KXImagePtr now;
    uint64_t version = 0;
    // The 80 by 60 image can't hold a scale of 3, so the output lets go of it and returns none. An
    // image set by the caller stays in the same situation, as the test above shows.
    EXPECT_TRUE(output.updateParamsWithImageCopy(params, source->sourceBounds(), {0, 0, 120, 90}, source->pixelsID(),
                                                 changed, now, version));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(now);
}

TEST_F(ResizeModel, TwiceAsLargeEqualsNearestNeighbourAtEveryPixel)
{
    const KXImagePtr source = noiseImage({0, 0, 3000, 2000}, 8, 3, 7);
    const KXImagePtr destination = KXImageMake({0, 0, 6000, 4000}, 8, 3);
    // The source is far larger than one 512-pixel tile, so most of what is compared was put
    // together from several tiles. Where they overlap they hold equal pixels, and the blend must
    // return those unchanged.
    ASSERT_OK(
        KXCoreMLResize::blit(source.get(), {0, 0, 3000, 2000}, destination.get(), {0, 0, 6000, 4000}, 4, nullptr));
    int64_t wrong = 0;
    for (int y = 0; y < 4000; ++y) {
        const uint8_t* out = destination->row<uint8_t>(y);
        // Integer halves give the source pixel: output columns 5998 and 5999 both come from column
        // 2999.
        const uint8_t* in = source->row<uint8_t>(y / 2);
        for (int x = 0; x < 6000; ++x)
            for (int p = 0; p < 3; ++p)
                wrong += out[3 * x + p] != in[3 * (x / 2) + p];
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ResizeModel, TheOutputIsTheBlendOfTheJobsTilesOverItsRegionAndOnlyOnceTheJobSucceeds)
{
    struct Case {
        const char* what;
        int depth, planes;
        _KXRect roi;
        int threads;
    };
    const Case cases[] = {
        {"8 bits, the whole image", 8, 3, {0, 0, 2000, 1400}, 4},
        {"16 bits with alpha", 16, 4, {0, 0, 2000, 1400}, 2},
        {"a region across tiles, the rest kept", 8, 3, {333, 250, 1100, 900}, 3},
        {"one thread", 8, 3, {0, 0, 2000, 1400}, 1},
    };
    for (const Case& c : cases) {
        const KXImagePtr source = noiseImage({0, 0, 1000, 700}, c.depth, c.planes, 4);
        const KXImagePtr destination = noiseImage({0, 0, 2000, 1400}, c.depth, c.planes, 6);
        const KXImagePtr expected = KXImageMake(KXImageGetBounds(destination.get()), c.depth, c.planes);
        // The expected image starts as a copy of the destination's noise. The comparison at the
        // end covers the whole image, so it also shows a pixel changed outside the region.
        std::memcpy(expected->row<uint8_t>(0), destination->row<uint8_t>(0), destination->byteCount());
        const auto resize = KXMakeShared<OffsetResize>();
        ASSERT_OK(runJob(resize, source.get(), destination.get(), c.roi, c.threads)) << c.what;

        // The job's tiles blended over the region under a mask of the largest tile, as the tile blend makes it.
        std::vector<__KXImage*> tiles;
        int width = 0;
        int height = 0;
        for (const KXCoreMLResizeTile& tile : resize->tiles()) {
            // The tiles must still hold their images after the job, as the expected result is
            // blended from them.
            ASSERT_TRUE(tile.image) << c.what;
            tiles.push_back(tile.image);
            // Tiles may differ in size, so the mask takes the largest width and the largest
            // height, each on its own.
            width = std::max(width, KXImageGetWidth(tile.image));
            height = std::max(height, KXImageGetHeight(tile.image));
        }
        KXImagePtr mask;
        ASSERT_OK(KXImageCreateWithParams2({0, 0, width, height}, c.depth, 1, kKXColorSpaceTypeGray, 0,
                                           kKXImageDataSourceMemory, mask.out()));
        // The overlap is in pixels of the model's input and the tiles are twice as large, so 16
        // becomes a feather of 32.
        ASSERT_OK(KXCoreMLResize::fillTileBlendMask(mask.get(), float(resize->tileOverlap() * 2)));
        ASSERT_OK(KXEffectsBlendTiles(tiles.data(), int64_t(tiles.size()), mask.get(), c.roi, 1, expected.get()));
        EXPECT_EQ(std::memcmp(destination->row<uint8_t>(0), expected->row<uint8_t>(0), destination->byteCount()), 0)
            << c.what;
    }

    // A job cancelled when all its tiles but one have come back leaves the caller's image as it was.
    const KXImagePtr source = noiseImage({0, 0, 1000, 700}, 8, 3, 4);
    const KXImagePtr destination = noiseImage({0, 0, 2000, 1400}, 8, 3, 6);
    // Same arguments and seed as the destination, hence the same pixels before the job runs.
    const KXImagePtr before = noiseImage({0, 0, 2000, 1400}, 8, 3, 6);
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    const auto cancelling = KXMakeShared<LateCancellingResize>(progress.get());
    EXPECT_EQ(runJob(cancelling, source.get(), destination.get(), {0, 0, 2000, 1400}, 2, progress.get()),
              kKXErrCancelled);
    // The blend must wait for the job's success. Writing each tile as it arrived would have
    // changed the image by the time of the cancel.
    EXPECT_EQ(std::memcmp(destination->row<uint8_t>(0), before->row<uint8_t>(0), destination->byteCount()), 0);
}

TEST_F(ResizeModel, ResamplesTheModelsScaleAndCarriesTheAlphaOutsideIt)
{
    // A model that doubles, asked for three times; a 16-bit source with transparency.
    KXImagePtr source = noiseImage({0, 0, 300, 200}, 16, 4, 11);
    // Colour blocks of 20 pixels, so that the resampling is seen away from their edges.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            // Each pixel copies the colour of its block's upper left corner. The corner copies
            // itself, so it keeps its value while the rest of the block is filled in place.
            uint16_t* pixel = source->pixel<uint16_t>(x, y);
            for (int p = 0; p < 3; ++p)
                pixel[p] = source->pixel<uint16_t>(x / 20 * 20, y / 20 * 20)[p];
            // Alpha switches between opaque and transparent at column 150, which is column 450 of
            // the output.
            pixel[3] = x < 150 ? 65535 : 0;
        }
    }
    const KXImagePtr destination = KXImageMake({0, 0, 900, 600}, 16, 4);
    ASSERT_OK(KXCoreMLResize::blit(source.get(), {0, 0, 300, 200}, destination.get(), {0, 0, 900, 600}, 2, nullptr));
    // The points lie 10 pixels into their blocks in both directions, so the nearest edge of
    // another colour is far away. All are left of column 150, in the opaque half.
    for (const _KXPoint at : {_KXPoint {50, 50}, _KXPoint {110, 130}, _KXPoint {130, 190}}) {
        const uint16_t* in = source->pixel<uint16_t>(at.x, at.y);
        // Source pixel 50 covers output pixels 150 to 152; adding 1 takes the middle one. The
        // tolerance of 1 leaves room for rounding in the resampling.
        const uint16_t* out = destination->pixel<uint16_t>(3 * at.x + 1, 3 * at.y + 1);
        for (int p = 0; p < 3; ++p)
            EXPECT_NEAR(out[p], in[p], 1) << at.x << "," << at.y << " " << p;
    }
    // Output column 100 falls on source column 33, in the opaque half, and column 800 on 266, in
    // the transparent one.
    EXPECT_EQ(destination->pixel<uint16_t>(100, 300)[3], 65535);
    EXPECT_EQ(destination->pixel<uint16_t>(800, 300)[3], 0);
}

TEST_F(ResizeModel, TilesFollowTheOverlapAndARegionAskedForAgain)
{
    const KXImagePtr pixels = noiseImage({0, 0, 1000, 700}, 8, 3, 5);
    const auto source = std::make_shared<KXCoreMLResizeSource>();
    source->setPixels(pixels.get());
    const auto output = std::make_shared<KXCoreMLResizeOutput>();
    KXCoreMLResizeParams params;
    params.setScaleFactor(1);
    const _KXRect roi {0, 0, 1000, 700};
    ASSERT_TRUE(output->updateParams(params, source->sourceBounds(), roi, source->pixelsID()));
    std::vector<KXCoreMLProblemID> ids;
    KXString modelID;
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().latestModelIDForSelector(params.selector(), ids, modelID));

    // A cancel at the third tile ends the job with its regions back off the schedule.
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    // Batches count from 0, so 2 is the third tile.
    const auto cancelling = KXMakeShared<CancellingResize>(progress.get(), 2);
    cancelling->initialize(params, source, output, roi);
    KXCoreMLInferenceJob job;
    job.setProvider(cancelling.get());
    job.setModelID(modelID.toCFString());
    job.setProgress(progress.get());
    EXPECT_EQ(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job), kKXErrCancelled);
    EXPECT_EQ(cancelling->tileOverlap(), 16);
    // Neighbouring tiles advance by 512 - 2 * 16 = 480 pixels. 1000 columns need three steps and
    // 700 rows two, which makes six tiles.
    ASSERT_EQ(cancelling->tiles().size(), 6u);
    // The first tile begins 16 pixels outside the source, so that its margin lies beyond the image
    // and the part it contributes starts at 0.
    EXPECT_TRUE(KXRectEqual(cancelling->tiles()[0].rect, {-16, -16, 512, 512}));
    // The cancelled region is in neither list and the version stays 0. If it stayed pending, it
    // would never be scheduled again.
    EXPECT_TRUE(output->pendingROIs().empty());
    EXPECT_TRUE(output->doneROIs().empty());
    EXPECT_EQ(output->version(), 0u);

    // The next run schedules exactly that region again, and finishes it.
    ASSERT_TRUE(output->updateParams(params, source->sourceBounds(), roi, source->pixelsID()));
    ASSERT_EQ(output->pendingROIs().size(), 1u);
    EXPECT_TRUE(KXRectEqual(output->pendingROIs()[0], roi));
    const auto resize = KXMakeShared<KXCoreMLResize>();
    params.setTileOverlapFactor(3);
    // Other parameters start the bookkeeping over.
    ASSERT_TRUE(output->updateParams(params, source->sourceBounds(), roi, source->pixelsID()));
    resize->initialize(params, source, output, roi);
    KXCoreMLInferenceJob again;
    again.setProvider(resize.get());
    again.setModelID(modelID.toCFString());
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(again));
    EXPECT_EQ(resize->tileOverlap(), 48);
    // The factor of 3 makes the overlap 3 * 16 = 48 and the step 512 - 96 = 416, so the second
    // tile starts at 416 - 48 = 368.
    EXPECT_TRUE(KXRectEqual(resize->tiles()[1].rect, {416 - 48, -48, 512, 512}));
    EXPECT_EQ(output->version(), 1u);
    ASSERT_EQ(output->doneROIs().size(), 1u);
    // The whole region is done for these parameters and pixels, so there is nothing left to
    // schedule.
    EXPECT_FALSE(output->updateParams(params, source->sourceBounds(), roi, source->pixelsID()));
}

TEST_F(ResizeModel, AJobWithoutAnOutputFailsWithoutTouchingOne)
{
    const KXImagePtr pixels = noiseImage({0, 0, 30, 20}, 8, 3, 2);
    const auto source = std::make_shared<KXCoreMLResizeSource>();
    source->setPixels(pixels.get());
    KXCoreMLResizeParams params;
    params.setScaleFactor(2);
    std::vector<KXCoreMLProblemID> ids;
    KXString modelID;
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().latestModelIDForSelector(params.selector(), ids, modelID));
    const auto resize = KXMakeShared<KXCoreMLResize>();
    // A model is found and the job is complete but for the output, so the error can be put down to
    // the null output alone.
    resize->initialize(params, source, nullptr, {0, 0, 60, 40});
    KXCoreMLInferenceJob job;
    job.setProvider(resize.get());
    job.setModelID(modelID.toCFString());
    EXPECT_EQ(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job), kKXErrNoObject);
}

TEST_F(ResizeModel, RefusesEmptyRectanglesAndFillsNothingOutsideTheDestination)
{
    const KXImagePtr source = noiseImage({0, 0, 30, 20}, 8, 3, 1);
    const KXImagePtr destination = KXImageMake({0, 0, 60, 40}, 8, 3);
    // The source rectangle has no width, so no scale can be derived from it.
    EXPECT_EQ(KXCoreMLResize::blit(source.get(), {0, 0, 0, 20}, destination.get(), {0, 0, 60, 40}, 1, nullptr),
              kKXErrBadParam);
    // A region beyond the caller's image is clipped away: nothing to run.
    KXCoreMLInferenceJob job;
    // Having nothing to run is a success, not an error. Callers therefore have to ask valid()
    // before they schedule the job, as the status doesn't tell the two cases apart.
    EXPECT_OK(
        KXCoreMLResize::prepareBlit(source.get(), {0, 0, 30, 20}, destination.get(), {100, 100, 60, 40}, {}, job));
    EXPECT_FALSE(job.valid());
    // No model of the thousand asked for.
    KXCoreMLResizeParams params;
    // Asks for any version from 5000 to 5999, and none is registered.
    params.setResizeID(5000);
    EXPECT_EQ(KXCoreMLResize::prepareBlit(source.get(), {0, 0, 30, 20}, destination.get(), {0, 0, 60, 40}, params, job),
              kKXErrNotFound);
}

TEST(ResizeModelSize, AModelOfFreeSizeIsRefusedRatherThanTiledByZero)
{
    // This test doesn't use the fixture, so it starts the service itself. Startup must also
    // succeed when another test in the same process has already done it.
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    QTemporaryDir folder;
    registerModelArchive(writeModelArchive(folder.path(), "Upscale.free",
                                           problemManifest("image-super-resolution", 3000),
                                           OnnxWriter::upscale(3, 2, {{0, "H"}, {0, "W"}})));
    const KXImagePtr source = noiseImage({0, 0, 30, 20}, 8, 3, 1);
    const KXImagePtr destination = KXImageMake({0, 0, 60, 40}, 8, 3);
    KXCoreMLResizeParams params;
    params.setResizeID(3000);
    EXPECT_EQ(KXCoreMLResize::blit(source.get(), {0, 0, 30, 20}, destination.get(), {0, 0, 60, 40}, params, 1, nullptr),
              kKXErrNotFound);
}

TEST_F(ResizeModel, AnyOverlapFactorGivesTheSameEnlargement)
{
    // 0: tiles that touch, under a mask of full weight; 100: a quarter of the input, a step of 256.
    const KXImagePtr pixels = noiseImage({0, 0, 1000, 700}, 8, 3, 9);
    // With a factor of 0 the step is 512, giving 2 by 2 tiles. A factor of 100 would ask for an
    // overlap of 1600; it is held at 512 / 4 = 128, and the step of 256 gives 4 by 3 tiles.
    for (const auto& [factor, overlap, tiles] : {std::tuple {0, 0, 4}, std::tuple {100, 128, 12}}) {
        const auto source = std::make_shared<KXCoreMLResizeSource>();
        source->setPixels(pixels.get());
        const KXImagePtr destination = KXImageMake({0, 0, 2000, 1400}, 8, 3);
        const auto output = std::make_shared<KXCoreMLResizeOutput>();
        output->setPixels(destination.get());
        KXCoreMLResizeParams params;
        params.setScaleFactor(2);
        params.setTileOverlapFactor(factor);
        const _KXRect roi {0, 0, 2000, 1400};
        ASSERT_TRUE(output->updateParams(params, source->sourceBounds(), roi, source->pixelsID()));
        std::vector<KXCoreMLProblemID> ids;
        KXString modelID;
        ASSERT_OK(KXCoreMLInferenceService::sharedInstance().latestModelIDForSelector(params.selector(), ids, modelID));
        const auto resize = KXMakeShared<KXCoreMLResize>();
        resize->initialize(params, source, output, roi);
        KXCoreMLInferenceJob job;
        job.setProvider(resize.get());
        job.setModelID(modelID.toCFString());
        ASSERT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
        EXPECT_EQ(resize->tileOverlap(), overlap) << factor;
        EXPECT_EQ(resize->tiles().size(), size_t(tiles)) << factor;
        int64_t wrong = 0;
        for (int y = 0; y < 1400; ++y)
            for (int x = 0; x < 2000; ++x)
                for (int p = 0; p < 3; ++p)
                    wrong += destination->pixel<uint8_t>(x, y)[p] != pixels->pixel<uint8_t>(x / 2, y / 2)[p];
        EXPECT_EQ(wrong, 0) << factor;
    }
}

TEST(ResizeModelOutputs, OutputsThatAreNoImageOfTheTileAreRefused)
{
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    QTemporaryDir folder;
    struct Case {
        int version;
        std::vector<int64_t> shape;
        int status;
    };
    // The input is 64 by 64. An output of 128 rows by 100 columns would be a scale of 2 one way
    // and about 1.56 the other, which no single factor describes.
    const Case cases[] = {
        {4001, {1, 12}, kKXErrBadParam},          // not an image
        {4002, {1, 3, 128, 100}, kKXErrBadParam}, // rows and columns of two scales
        {4003, {0, 3, 128, 128}, kKXErrBadParam}, // no batch
    };
    for (const Case& c : cases) {
        // The values must fill the shape exactly. A batch dimension of 0 makes the product 0, so
        // that output carries no data at all.
        size_t count = 1;
        for (const int64_t d : c.shape)
            count *= size_t(d);
        registerModelArchive(writeModelArchive(
            folder.path(), "Upscale." + QString::number(c.version),
            problemManifest("image-super-resolution", c.version),
            OnnxWriter::constants("X", {{1}, {3}, {64}, {64}}, {{"Y", c.shape, std::vector<float>(count, 0.5f)}})));
        const KXImagePtr source = noiseImage({0, 0, 30, 20}, 8, 3, 1);
        const KXImagePtr destination = KXImageMake({0, 0, 60, 40}, 8, 3);
        KXCoreMLResizeParams params;
        // None of these versions is a multiple of a thousand, so each case gets exactly its own
        // model even though the earlier ones are still registered.
        params.setResizeID(c.version);
        EXPECT_EQ(
            KXCoreMLResize::blit(source.get(), {0, 0, 30, 20}, destination.get(), {0, 0, 60, 40}, params, 1, nullptr),
            c.status)
            << c.version;
    }
}

TEST(ResizeModelOutputs, PlanesThatTheOutputHasNoChannelForAreBlack)
{
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    QTemporaryDir folder;
    // The output has one channel where the destination has three planes. Its value of 0.5 becomes
    // 127 at 8 bits, as 127.5 is cut off.
    registerModelArchive(
        writeModelArchive(folder.path(), "Upscale.4010", problemManifest("image-super-resolution", 4010),
                          OnnxWriter::constants("X", {{1}, {3}, {64}, {64}},
                                                {{"Y", {1, 1, 128, 128}, std::vector<float>(128 * 128, 0.5f)}})));
    // A resize of noise with tiles of the same size first, so that the memory the next tiles are made in has held
    // pixels.
    registerUpscaler(folder.path(), 4011, 2, 64, 8);
    const KXImagePtr source = noiseImage({0, 0, 300, 200}, 8, 3, 3);
    // The order matters: 4011 runs first to leave pixels in memory, and its result isn't compared.
    // Without it, planes left unwritten could happen to be zero and pass.
    for (const int version : {4011, 4010}) {
        KXCoreMLResizeParams params;
        params.setResizeID(version);
        // The destination starts as noise, so a pixel that the resize leaves out would show as
        // well.
        const KXImagePtr destination = noiseImage({0, 0, 600, 400}, 8, 3, 4);
        ASSERT_OK(KXCoreMLResize::blit(source.get(), {0, 0, 300, 200}, destination.get(), {0, 0, 600, 400}, params, 2,
                                       nullptr));
        if (version == 4011)
            continue;
        int64_t wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x) {
                const uint8_t* pixel = destination->pixel<uint8_t>(x, y);
                wrong += pixel[0] != 127 || pixel[1] != 0 || pixel[2] != 0;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ResizeModelInputs, ANoiseInputOfFewerThanThreeFloatsIsNotWrittenPastItsEnd)
{
    KXCoreMLResize resize;
    // One shape has too few elements and the other the right number but in half precision, so
    // neither has room for three 32-bit floats. A check of the element count alone would let the
    // second through.
    for (const auto& [shape, type] : {std::pair {KXCoreMLShape {1, 2}, kKXCoreMLTensorFloat32},
                                      std::pair {KXCoreMLShape {1, 3}, kKXCoreMLTensorFloat16}}) {
        const GuardedTensor noise(shape, type);
        KXCoreMLTensor tensor = noise.tensor;
        // The provider hasn't been initialized, so the refusal has to come from the tensor's own
        // shape and type.
        EXPECT_EQ(resize.inputDataToTensor({}, CFSTR("noise_reduction"), 0, tensor), kKXErrBadFormat);
    }
}
