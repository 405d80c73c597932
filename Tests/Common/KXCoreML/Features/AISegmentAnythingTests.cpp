/*
 * Tests how a prompt on a photo becomes a 16-bit mask, using small generated models whose decoder
 * selects a disk around a point. A test controller renders the photo, the service turns it into an
 * encoder job, and running that job leaves the image features in the service. A decoder job then
 * takes a mask state, decodes the prompts that have no cached mask yet and leaves the merged mask
 * in the decoder's own state. The fixture registers the models once for the whole suite, and
 * decoding needs a service whose encoder job has run. Later tests cover the mask kinds that store
 * such a state, the configuration switch and the decoder's tensor checks.
 */
#include "Common/Config/KXConfig.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSegmentAnything.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingDecoder.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingEncoder.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreML/Features/GuardedTensor.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <cmath>

namespace {

// A photo of 64 × 48 works at 16 times its size: 1024 × 768.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr float kScale = 16.0f;
constexpr int kWorkingWidth = 1024;
constexpr int kWorkingHeight = 768;
/// The decoder models' disk around a prompt, in working pixels: 10 pixels of the photo.
constexpr float kRadius = 160.0f;

/// The model versions of the fixtures: one mask channel, three, and logits that don't cover the working rectangle.
constexpr int kVersion = 1;
constexpr int kThreeChannelVersion = 2;
constexpr int kShortVersion = 3;

// Plays the stack controller: it renders a plain photo, hands out a service the test has put in,
// and counts what it is asked for. The refinement photo and the quick mask are refused on purpose,
// so a kKXErrBadData in a test shows that the code got as far as asking for one of them.
class SegmentCtrlr final : public IKXCoreStackCtrlr {
public:
    _KXRectF origImageRectAt100() override { return rect; }
    // Comes back as the priority of the encoder job, where the encoder test expects the same 7.
    int inferencePriorityBias() const override { return 7; }
    int maxCPUs() override { return 2; }
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        out = nullptr;
        // Only the original image under this render ID is known. A service that asked under
        // another name would fail in initialize() instead of getting a wrong picture.
        if (name != "original_image" || params.renderID() != "SegmentAnything")
            return kKXErrNotFound;
        ++renders;
        // Kept so that a test can read which scale the service chose. At 16 the 64 × 48 rectangle
        // below becomes 1024 × 768.
        scale = params.scaleFactor();
        const _KXRect scaled = KXRectFToKXRectISQ(KXRectFScale(rect, scale));
        KXImagePtr photo = KXImageMake(scaled, 16, 3);
        KXImageFillColor(photo.get(), {0.5f, 0.25f, 0.75f, 1.0f}, 0, 2);
        // The reference is detached because the result leaves through a raw pointer: from here on
        // the caller owns it and has to release it.
        out = KXCoreImage::imageFromKXImage(photo.get()).detach();
        return kKXNoError;
    }
    int makeSegmentAnything(__KXProgress*, int version, KXCoreMLSegmentAnything*& service) override
    {
        service = nullptr;
        ++serviceRequests;
        // The version has to match that of the held service. With version 1 held, a state of
        // version 3 ends here with kKXErrNotFound, before any decoding.
        if (!held || held->versionID() != version)
            return kKXErrNotFound;
        // Takes a second reference for the caller, so the controller's own one in held stays valid
        // after the caller releases the service.
        service = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(held.get()).detach();
        return kKXNoError;
    }
    int refineMaskOriginalImagePixelsCopy(int, __KXImage*& pixels) override
    {
        pixels = nullptr;
        // Counted before the refusal, so the request shows even though the call fails.
        ++refineRequests;
        return kKXErrBadData;
    }
    int makeAIQuickMask(__KXProgress*, KXAIQuickMask*& mask) override
    {
        mask = nullptr;
        ++quickMaskRequests;
        return kKXErrBadData;
    }

    // In photo pixels at scale 1. A test that wants another photo size has to change it before it
    // calls initialize().
    _KXRectF rect {0, 0, kWidth, kHeight};
    // Null until a test sets it; until then requests for a service are counted and answered with
    // kKXErrNotFound.
    KXSharedPtrCpp<KXCoreMLSegmentAnything> held;
    // The scale of the latest render, 0 as long as nothing was rendered.
    float scale = 0;
    int renders = 0;
    int serviceRequests = 0;
    int refineRequests = 0;
    int quickMaskRequests = 0;
};

// Reads the first channel of a 16-bit image, where 65535 is fully selected and 0 is not selected.
// The coordinates are pixels of that image, so a prompt at (16, 24) is looked up at (256, 384) in
// a working-size mask.
uint16_t at(__KXImage* image, int x, int y)
{
    return image->pixel<uint16_t>(x, y)[0];
}

// Registers an encoder and a decoder for each of the three versions before the first test and
// offers the helpers that run them. The tests share these models but make their own controllers,
// services and states.
class AISegmentAnythingTest : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        // A failed ASSERT_OK returns from this function at once. The folder is made only after
        // both startups, so sFolder is still null then, and deleting null in the teardown does
        // nothing.
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        // The arguments are the height and width of the logits, the disk's radius and, for the
        // second model, the number of mask channels. The last model gives 100 rows where the
        // working rectangle has 768, so its logits run out before the mask is full.
        const std::pair<int, QByteArray> decoders[] = {
            {kVersion, OnnxWriter::segmentAnythingDecoder(kWorkingHeight, kWorkingWidth, kRadius)},
            {kThreeChannelVersion, OnnxWriter::segmentAnythingDecoder(kWorkingHeight, kWorkingWidth, kRadius, 3)},
            {kShortVersion, OnnxWriter::segmentAnythingDecoder(100, kWorkingWidth, kRadius)},
        };
        // Encoder and decoder of a pair carry the same version number, since a service is made for
        // one version and uses both. No pair has version 99, which the tests use for a model that
        // isn't there.
        for (const auto& [version, decoder] : decoders) {
            registerModelArchive(writeModelArchive(sFolder->path(), QString("SAMEncoder%1").arg(version),
                                                   problemManifest("segment-anything-encoder", version),
                                                   OnnxWriter::segmentAnythingEncoder()));
            registerModelArchive(writeModelArchive(sFolder->path(), QString("SAMDecoder%1").arg(version),
                                                   problemManifest("segment-anything-decoder", version), decoder));
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the folder and the archives written into it.
        delete sFolder;
        sFolder = nullptr;
    }

    /// The object of the version, its encoder run.
    static KXSharedPtrCpp<KXCoreMLSegmentAnything> encoded(SegmentCtrlr& ctrlr, int version)
    {
        // initialize() only fills in the job; the features arrive when the job has run. The checks
        // are EXPECT because ASSERT can't be used in a function that returns a value, so after a
        // failure the object still comes back, possibly without features.
        const auto made = KXMakeShared<KXCoreMLSegmentAnything>();
        KXCoreMLInferenceJob job;
        EXPECT_OK(made->initialize(&ctrlr, version, job));
        EXPECT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
        return made;
    }

    /// Runs the decoder for the state and returns the decoder after its run.
    static KXSharedPtrCpp<KXCoreMLSegmentAnythingDecoder>
    decode(const KXCoreMLSegmentAnything& service, const KXCoreMLSegmentAnythingMaskState& state, int& status)
    {
        KXCoreMLInferenceJob job;
        // The 5 is the priority, checked on the job below. If the job can't be filled in, the
        // result is null, so a caller has to check status before it uses the decoder.
        status = service.fillInDecoderJob(state, 5, job);
        if (status != kKXNoError)
            return {};
        EXPECT_EQ(job.maxThreads(), 1u);
        EXPECT_EQ(job.deviceID(), kKXCoreMLDeviceIDCPU);
        EXPECT_EQ(job.priority(), 5u);
        // The job's provider is the decoder itself. It is retained because the job is local to
        // this function, while the caller still wants to read the mask state and prompt offset
        // from the decoder afterwards. The cast gives null for a provider of another type.
        const auto decoder = KXSharedPtrCpp<KXCoreMLSegmentAnythingDecoder>::retain(
            dynamic_cast<KXCoreMLSegmentAnythingDecoder*>(job.provider()));
        // Replaces the status of the filling with that of the run. When the run fails the decoder
        // is returned all the same, so a pointer that isn't null doesn't mean success.
        status = KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
        return decoder;
    }

    // Builds a state from points in photo pixels, each with a flag that is true for a negative
    // prompt. {{16, 24}, false} selects around working pixel (256, 384), as both coordinates are
    // multiplied by 16.
    static KXCoreMLSegmentAnythingMaskState stateOf(std::initializer_list<std::pair<_KXPointF, bool>> points,
                                                    int version = kVersion)
    {
        KXCoreMLSegmentAnythingMaskState state;
        state.setVersionID(version);
        KXCoreMLSegmentAnythingPrompts prompts;
        for (const auto& [point, negative] : points)
            prompts.addPoint(point, negative);
        state.setPrompts(prompts);
        return state;
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

// The scale is 1024 divided by the longer side: 1024 / 64 = 16 enlarges the small photo, 1024 /
// 4000 = 0.256 shrinks the large one.
TEST_F(AISegmentAnythingTest, TheEncoderWorksAtALongerSideOf1024AndKeepsTheFeatures)
{
    SegmentCtrlr ctrlr;
    const auto service = KXMakeShared<KXCoreMLSegmentAnything>();
    KXCoreMLInferenceJob job;
    ASSERT_OK(service->initialize(&ctrlr, kVersion, job));
    EXPECT_FLOAT_EQ(service->scaleFactor(), kScale);
    EXPECT_FLOAT_EQ(ctrlr.scale, kScale);
    EXPECT_EQ(ctrlr.renders, 1);
    EXPECT_EQ(job.priority(), 7u) << "the controller's bias";
    EXPECT_TRUE(service->imageFeatures().empty()) << "the caller runs the job";
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    ASSERT_EQ(service->imageFeatures().shape(), (KXCoreMLShape {1, 3, 1, 1}));
    // Only finite values are asked for, so the test doesn't depend on what the generated encoder
    // computes.
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(std::isfinite(service->imageFeatures().data<float>()[c]));

    // A photo of 4000 × 3000 works at 0.256.
    SegmentCtrlr large;
    large.rect = {0, 0, 4000, 3000};
    KXCoreMLInferenceJob other;
    // The service is a temporary and its job is never run. The scale can still be checked because
    // the photo is rendered during initialize() and the controller notes it.
    ASSERT_OK(KXMakeShared<KXCoreMLSegmentAnything>()->initialize(&large, kVersion, other));
    EXPECT_FLOAT_EQ(large.scale, 0.256f);

    KXCoreMLInferenceJob missing;
    EXPECT_EQ(KXMakeShared<KXCoreMLSegmentAnything>()->initialize(&ctrlr, 99, missing), kKXErrNotFound)
        << "no model of that version";
    EXPECT_TRUE(KXCoreMLSegmentAnything::versionSupported(kVersion));
    EXPECT_FALSE(KXCoreMLSegmentAnything::versionSupported(99));
}

TEST_F(AISegmentAnythingTest, FeaturesAndEncoderOutputsAreChecked)
{
    KXCoreMLSegmentAnything service;
    EXPECT_EQ(service.setImageFeatures(KXCoreMLTensor()), kKXErrBadParam);
    KXCoreMLTensor features(KXCoreMLShape {1, 2, 1, 1}, kKXCoreMLTensorFloat32);
    features.data<float>()[0] = 3;
    features.data<float>()[1] = 4;
    ASSERT_OK(service.setImageFeatures(features));
    // Written after the features were handed over: the service must still hold 3, which shows that
    // it doesn't share the caller's memory.
    features.data<float>()[0] = 5;
    EXPECT_EQ(service.imageFeatures().data<float>()[0], 3) << "a copy";
    // Its values are left unset, as only the shape is compared.
    KXCoreMLTensor wider(KXCoreMLShape {1, 3}, kKXCoreMLTensorFloat32);
    ASSERT_OK(service.setImageFeatures(wider));
    EXPECT_EQ(service.imageFeatures().shape(), (KXCoreMLShape {1, 3})) << "a new shape takes a new tensor";

    const auto encoder = KXMakeShared<KXCoreMLSegmentAnythingEncoder>();
    encoder->setSegmentAnything(&service);
    KXCoreMLEvaluateParams params;
    EXPECT_EQ(encoder->outputDataFromTensor(params, CFSTR("any"), 0,
                                            KXCoreMLTensor(KXCoreMLShape {4}, kKXCoreMLTensorFloat32)),
              kKXErrGeneric);
}

// Checks the tensors the decoder fills for the model, without running one. A photo coordinate is
// multiplied by the scale and then taken relative to the scaled image origin: x = 1000 gives 256 -
// 10.24 = 245.76, and y = 2000 gives 512 - 20.48 = 491.52.
TEST_F(AISegmentAnythingTest, TheDecoderGivesEachPromptInTheModelsSpace)
{
    KXCoreMLSegmentAnythingDecoder decoder;
    KXCoreMLSegmentAnythingMaskState state;
    KXCoreMLSegmentAnythingPrompts prompts;
    prompts.addPoint({1000, 2000}, false);
    prompts.addRect({100, 200, 1000, 500}, false);
    prompts.addPoint({10, 20}, true);
    state.setPrompts(prompts);
    decoder.setMaskState(state);
    // A photo of 4000 × 3000 with its origin at (40, 80).
    decoder.setScaleFactor(0.256f);
    decoder.setImageRect(KXRectFScale({40, 80, 4000, 3000}, 0.256f));
    KXCoreMLEvaluateParams params;
    // Called once state, scale and rectangle are set and before the batches are asked for. The
    // state has no cached mask, so the offset is 0 and the three prompts make three batches.
    ASSERT_OK(decoder.willEvaluate(params, nullptr, nullptr));
    EXPECT_EQ(decoder.batchCount(), 3);
    EXPECT_EQ(decoder.promptOffset(), 0);

    struct Case {
        int64_t batch;
        int points;
        std::vector<float> coords;
        std::vector<float> labels;
    };
    const float ox = 40 * 0.256f, oy = 80 * 0.256f;
    // A point is one coordinate pair with label 1. A rectangle is its two opposite corners with
    // labels 2 and 3, here (100, 200) and (1100, 700). The negative point also gets label 1: the
    // model isn't told that a prompt is negative, which matters only when the masks are merged.
    // That point lies outside the photo, so its coordinates come out as -7.68 and -15.36 and
    // aren't clamped.
    const Case cases[] = {
        {0, 1, {1000 * 0.256f - ox, 2000 * 0.256f - oy}, {1}},
        {1, 2, {100 * 0.256f - ox, 200 * 0.256f - oy, 1100 * 0.256f - ox, 700 * 0.256f - oy}, {2, 3}},
        {2, 1, {10 * 0.256f - ox, 20 * 0.256f - oy}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        // The -1 is the dimension the model leaves open, filled with the number of points: 1 for a
        // point, 2 for a rectangle. The answer has 0 in the first dimension, while the tensors
        // made below have 1 there.
        KXCoreMLShape coordShape {1, -1, 2};
        ASSERT_OK(decoder.shapeForTensor(params, CFSTR("point_coords"), c.batch, coordShape));
        EXPECT_EQ(coordShape, (KXCoreMLShape {0, c.points, 2}));
        KXCoreMLShape labelShape {1, -1};
        ASSERT_OK(decoder.shapeForTensor(params, CFSTR("point_labels"), c.batch, labelShape));
        EXPECT_EQ(labelShape, (KXCoreMLShape {0, c.points}));
        KXCoreMLTensor coords(KXCoreMLShape {1, c.points, 2}, kKXCoreMLTensorFloat32);
        ASSERT_OK(decoder.inputDataToTensor(params, CFSTR("point_coords"), c.batch, coords));
        for (size_t i = 0; i < c.coords.size(); ++i)
            EXPECT_NEAR(coords.data<float>()[i], c.coords[i], 1e-3) << i;
        KXCoreMLTensor labels(KXCoreMLShape {1, c.points}, kKXCoreMLTensorFloat32);
        ASSERT_OK(decoder.inputDataToTensor(params, CFSTR("point_labels"), c.batch, labels));
        for (size_t i = 0; i < c.labels.size(); ++i)
            EXPECT_EQ(labels.data<float>()[i], c.labels[i]);
    }
    // At the origin the photo works at 1024 × 768, given as height then width.
    KXCoreMLSegmentAnythingDecoder atOrigin;
    atOrigin.setMaskState(state);
    atOrigin.setScaleFactor(0.256f);
    atOrigin.setImageRect(KXRectFScale({0, 0, 4000, 3000}, 0.256f));
    ASSERT_OK(atOrigin.willEvaluate(params, nullptr, nullptr));
    KXCoreMLTensor size(KXCoreMLShape {2}, kKXCoreMLTensorFloat32);
    ASSERT_OK(atOrigin.inputDataToTensor(params, CFSTR("orig_im_size"), 0, size));
    EXPECT_EQ(size.data<float>()[0], 768);
    EXPECT_EQ(size.data<float>()[1], 1024);
    KXCoreMLTensor zeros(KXCoreMLShape {1, 1, 4, 4}, kKXCoreMLTensorFloat32);
    // Made non-zero first, so the check fails if the decoder merely leaves the tensor as it found
    // it.
    zeros.data<float>()[5] = 9;
    ASSERT_OK(decoder.inputDataToTensor(params, CFSTR("mask_input"), 0, zeros));
    EXPECT_EQ(zeros.data<float>()[5], 0);
    EXPECT_EQ(decoder.inputDataToTensor(params, CFSTR("other"), 0, size), kKXErrBadParam);
    // This decoder was never given a service, so there are no features to copy and the input is
    // refused rather than left unfilled.
    KXCoreMLTensor embeddings(KXCoreMLShape {1, 3, 1, 1}, kKXCoreMLTensorFloat32);
    EXPECT_EQ(decoder.inputDataToTensor(params, CFSTR("image_embeddings"), 0, embeddings), kKXErrBadParam)
        << "no features";
}

// In working pixels the selecting disk is centred at (256, 384) and the negative one at (480,
// 384), both with radius 160. On that row they cover x from 96 to 416 and from 320 to 640, so they
// overlap between 320 and 416. Pixel 150 lies only in the first and stays selected; pixel 400 lies
// in both and is cleared.
TEST_F(AISegmentAnythingTest, PromptsAreMergedInPixelSpaceAndTheMaskIsResizedToTheScaleAskedFor)
{
    SegmentCtrlr ctrlr;
    const auto service = encoded(ctrlr, kVersion);
    // A selecting point, then a negative one 14 pixels to its right.
    const auto state = stateOf({{{16, 24}, false}, {{30, 24}, true}});
    __KXImage* raw = nullptr;
    ASSERT_OK(service->createMaskPixels(kScale, state, nullptr, nullptr, 0, 1, nullptr, raw));
    // The mask comes back as a raw pointer that the caller owns; adopting it releases it at the
    // end of the test.
    const KXImagePtr working = KXAdoptC(raw);
    ASSERT_EQ(working->bounds(), (_KXRect {0, 0, kWorkingWidth, kWorkingHeight}));
    ASSERT_EQ(working->planes(), 1);
    EXPECT_EQ(at(working.get(), 256, 384), 65535);
    EXPECT_EQ(at(working.get(), 150, 384), 65535);
    EXPECT_EQ(at(working.get(), 400, 384), 0) << "the negative prompt clears its disk";
    EXPECT_EQ(at(working.get(), 256, 384 + 161), 0) << "outside the disk";
    EXPECT_EQ(at(working.get(), 256, 384 + 159), 65535);
    EXPECT_FALSE(state.hasLatestPixels()) << "the caller's state is left as it was";

    __KXImage* small = nullptr;
    ASSERT_OK(service->createMaskPixels(1.0f, state, nullptr, nullptr, 0, 1, nullptr, small));
    const KXImagePtr photo = KXAdoptC(small);
    ASSERT_EQ(photo->bounds(), (_KXRect {0, 0, kWidth, kHeight}));
    // Resizing may blend neighbouring pixels, so the limits are loose. Photo pixel (16, 24) is the
    // centre of the selecting disk, and (25, 24) is working pixel (400, 384), which the negative
    // prompt cleared.
    EXPECT_GT(at(photo.get(), 16, 24), 60000);
    EXPECT_LT(at(photo.get(), 25, 24), 5000);

    KXCoreImage* image = nullptr;
    ASSERT_OK(service->createMaskImage(1.0f, state, nullptr, nullptr, 0, 1, nullptr, image));
    const KXSharedPtrCpp<KXCoreImage> wrapped = KXAdopt(image);
    ASSERT_TRUE(wrapped);
}

// A state that already has a mask for its first prompts is extended, not decoded afresh. The
// second run starts at the first prompt without a mask and merges its result into the cached one.
TEST_F(AISegmentAnythingTest, OnlyThePromptsAfterTheLastCachedPrefixAreDecoded)
{
    SegmentCtrlr ctrlr;
    const auto service = encoded(ctrlr, kVersion);
    int status = 0;
    const auto first = decode(*service, stateOf({{{16, 24}, false}, {{48, 10}, false}}), status);
    ASSERT_OK(status);
    ASSERT_TRUE(first->maskState().hasLatestPixels());
    EXPECT_EQ(first->promptOffset(), 0);

    // A mark that no model would make shows that the cached mask is built on.
    KXCoreMLSegmentAnythingMaskState state = first->maskState();
    const KXImagePtr cached = state.latestMaskPixelsCopy();
    // Despite its name the call gives access to the pixels the state holds, so this write changes
    // the cached mask. Pixel (1000, 700) is outside the disks at (256, 384), (768, 160) and (512,
    // 640), so it can be set later only if the cached mask was the starting point.
    cached->pixel<uint16_t>(1000, 700)[0] = 65535;
    KXCoreMLSegmentAnythingPrompts prompts = state.prompts();
    prompts.addPoint({32, 40}, false);
    state.setPrompts(prompts);
    // The masks of the first two prompts are still held, but the third prompt has none, so there
    // is something left to decode.
    ASSERT_FALSE(state.hasLatestPixels());
    const auto second = decode(*service, state, status);
    ASSERT_OK(status);
    EXPECT_EQ(second->promptOffset(), 2) << "one batch, for the new prompt";
    const KXImagePtr mask = second->maskState().latestMaskPixelsCopy();
    EXPECT_EQ(at(mask.get(), 1000, 700), 65535);
    EXPECT_EQ(at(mask.get(), 256, 384), 65535);
    EXPECT_EQ(at(mask.get(), 512, 640), 65535);

    // Every prompt has its mask: no decoder runs, and at the working scale the mask itself is handed out.
    __KXImage* out = nullptr;
    const KXCoreMLSegmentAnythingMaskState done = second->maskState();
    ASSERT_OK(service->createMaskPixels(kScale, done, nullptr, nullptr, 0, 1, nullptr, out));
    const KXImagePtr same = KXAdoptC(out);
    // The pointers are equal, so no copy is made here. Whoever writes into a mask received this
    // way also changes the one cached in the state.
    EXPECT_EQ(same.get(), mask.get());
}

// The cached mask of a paint-out state is stored inverted: 0 inside the disk and 65535 outside.
// Another prompt can only be added to the plain mask, so the cached one is inverted, merged with
// the new disk and inverted again.
TEST_F(AISegmentAnythingTest, APaintedOutMaskIsKeptInvertedAndInvertedBackBeforeMorePromptsAreAdded)
{
    SegmentCtrlr ctrlr;
    const auto service = encoded(ctrlr, kVersion);
    KXCoreMLSegmentAnythingMaskState state = stateOf({{{16, 24}, false}});
    state.setPaintOut(true);
    int status = 0;
    const auto first = decode(*service, state, status);
    ASSERT_OK(status);
    const KXImagePtr one = first->maskState().latestMaskPixelsCopy();
    EXPECT_EQ(at(one.get(), 256, 384), 0);
    EXPECT_EQ(at(one.get(), 800, 384), 65535);

    KXCoreMLSegmentAnythingMaskState more = first->maskState();
    KXCoreMLSegmentAnythingPrompts prompts = more.prompts();
    prompts.addPoint({50, 24}, false);
    more.setPrompts(prompts);
    const auto second = decode(*service, more, status);
    ASSERT_OK(status);
    EXPECT_EQ(second->promptOffset(), 1);
    const KXImagePtr two = second->maskState().latestMaskPixelsCopy();
    // The new point (50, 24) has its centre at (800, 384), so both centres must be 0 and (500,
    // 100), outside both disks, 65535. Had the new disk been merged into the inverted mask, the
    // final inversion would give 65535 at the first centre and 0 at (500, 100).
    EXPECT_EQ(at(two.get(), 256, 384), 0);
    EXPECT_EQ(at(two.get(), 800, 384), 0);
    EXPECT_EQ(at(two.get(), 500, 100), 65535);
}

TEST_F(AISegmentAnythingTest, OnlyTheFirstMaskChannelIsWrittenAndShortLogitsAreRefused)
{
    SegmentCtrlr ctrlr;
    __KXImage* out = nullptr;
    const auto three = encoded(ctrlr, kThreeChannelVersion);
    // The state carries the three-channel version, the same as the service that decodes it.
    ASSERT_OK(three->createMaskPixels(kScale, stateOf({{{16, 24}, false}}, kThreeChannelVersion), nullptr, nullptr, 0,
                                      1, nullptr, out));
    const KXImagePtr mask = KXAdoptC(out);
    ASSERT_EQ(mask->planes(), 1);
    EXPECT_EQ(at(mask.get(), 256, 384), 65535);
    EXPECT_EQ(at(mask.get(), 800, 100), 0) << "the other channels, positive there, are not taken";

    const auto shortLogits = encoded(ctrlr, kShortVersion);
    const auto state = stateOf({{{16, 24}, false}}, kShortVersion);
    EXPECT_EQ(shortLogits->createMaskPixels(kScale, state, nullptr, nullptr, 0, 1, nullptr, out), kKXErrSizeMismatch);
    // Before the failing call out still held the mask adopted above. It has to be null now, or a
    // caller that adopts the result without looking at the status would release that mask twice.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(three->createMaskPixels(kScale, KXCoreMLSegmentAnythingMaskState(), nullptr, nullptr, 0, 1, nullptr, out),
              kKXErrNotFound)
        << "no prompts, no mask";
}

// Below half size the decoder's mask is only resized. From 0.5 on the refinement also needs the
// original photo, which this controller refuses, and that error becomes the result.
TEST_F(AISegmentAnythingTest, MaskBundlesRefineOnlyFromHalfSize)
{
    SegmentCtrlr ctrlr;
    ctrlr.held = encoded(ctrlr, kVersion);
    const auto state = stateOf({{{16, 24}, false}});
    KXSharedPtrCpp<KXCorePixelPair> pixels;
    ASSERT_OK(KXCoreStackMaskBuildSegmentAnything(&ctrlr, state, 0.25f, nullptr, pixels,
                                                  KXCoreStackMaskWithoutPixels::kNoPair));
    ASSERT_TRUE(pixels && pixels->cpuPixels());
    // 64 × 0.25 = 16 and 48 × 0.25 = 12. The prompt at (16, 24) lands on pixel (4, 6), which is
    // checked next.
    EXPECT_EQ(pixels->cpuPixels()->bounds(), (_KXRect {0, 0, 16, 12}));
    EXPECT_GT(at(pixels->cpuPixels(), 4, 6), 60000);
    EXPECT_EQ(ctrlr.refineRequests, 0);
    EXPECT_EQ(ctrlr.quickMaskRequests, 0);

    EXPECT_EQ(KXCoreStackMaskBuildSegmentAnything(&ctrlr, state, 0.5f, nullptr, pixels,
                                                  KXCoreStackMaskWithoutPixels::kNoPair),
              kKXErrBadData);
    EXPECT_EQ(ctrlr.refineRequests, 1) << "the photo for the refinement is asked for";
    // The pair of the first call was still in this variable, so a failed build has to clear it and
    // not leave an outdated mask behind.
    EXPECT_FALSE(pixels);
    // The controller holds a service of version 1 and the state asks for version 3. The build
    // therefore ends at the request for the service, and the size mismatch of the short model
    // isn't reached.
    EXPECT_EQ(KXCoreStackMaskBuildSegmentAnything(&ctrlr, stateOf({{{16, 24}, false}}, kShortVersion), 0.25f, nullptr,
                                                  pixels, KXCoreStackMaskWithoutPixels::kNoPair),
              kKXErrNotFound)
        << "the controller's failure to make the service";
}

// A service that answers success without a mask gives each mask kind what it asks for: no pair, or a pair without
// pixels.
TEST_F(AISegmentAnythingTest, ASuccessWithoutAMaskGivesWhatTheMaskKindAsksFor)
{
    // Overrides only the creation of the mask. It needs neither initialize() nor features, since
    // no model runs.
    class Maskless final : public KXCoreMLSegmentAnything {
    public:
        int createMaskPixels(float, const KXCoreMLSegmentAnythingMaskState&, __KXImage*, IKXSegmentMap*, int, uint64_t,
                             __KXProgress*, __KXImage*& out) const override
        {
            out = nullptr;
            return kKXNoError;
        }
    };
    SegmentCtrlr ctrlr;
    ctrlr.held = KXMakeShared<Maskless>();
    // The state takes the version the service reports, because the controller compares the two and
    // would otherwise answer kKXErrNotFound.
    const auto state = stateOf({{{16, 24}, false}}, ctrlr.held->versionID());
    // Starts with a pair in place, so the first check shows that kNoPair removes it. The second
    // call then starts from null and has to make the empty pair itself.
    KXSharedPtrCpp<KXCorePixelPair> pixels = KXMakeShared<KXCorePixelPair>();
    ASSERT_OK(KXCoreStackMaskBuildSegmentAnything(&ctrlr, state, 0.25f, nullptr, pixels,
                                                  KXCoreStackMaskWithoutPixels::kNoPair));
    EXPECT_FALSE(pixels);
    ASSERT_OK(KXCoreStackMaskBuildSegmentAnything(&ctrlr, state, 0.25f, nullptr, pixels,
                                                  KXCoreStackMaskWithoutPixels::kEmptyPair));
    ASSERT_TRUE(pixels);
    EXPECT_FALSE(pixels->cpuPixels());
}

// The answer of mobileSafe() depends on what the mask is built from. Pixels of a quick mask give
// false; a segment-anything state gives true if a model of its version is registered, as for
// version 1, and false for version 99.
TEST_F(AISegmentAnythingTest, ASegmentAnythingBaseMaskIsMobileSafeWhenItsModelIsThere)
{
    const auto base = KXMakeShared<KXCoreStackMaskBundleColor>();
    base->setUsesPixels(true);
    EXPECT_FALSE(base->mobileSafe()) << "pixels of a quick mask";
    const auto supported = stateOf({{{16, 24}, false}});
    ASSERT_OK(base->setSegmentAnythingMaskState(&supported));
    EXPECT_TRUE(base->usesSegmentAnything());
    EXPECT_TRUE(base->mobileSafe());
    const auto unknown = stateOf({{{16, 24}, false}}, 99);
    ASSERT_OK(base->setSegmentAnythingMaskState(&unknown));
    EXPECT_FALSE(base->mobileSafe());
    // Null is the way to remove the state from the bundle; the call succeeds and the bundle no
    // longer counts as using segment-anything.
    ASSERT_OK(base->setSegmentAnythingMaskState(nullptr));
    EXPECT_FALSE(base->usesSegmentAnything());
}

TEST_F(AISegmentAnythingTest, ThePreviewBundleSwitchFollowsTheConfiguration)
{
    // The configuration has to be running before registerModel(), as the switch takes its value
    // from there.
    startDefaultConfig();
    KXConfig* config = KXConfig::sharedInstance();
    ASSERT_OK(KXCoreMLSegmentAnything::registerModel(nullptr));
    EXPECT_TRUE(KXCoreMLSegmentAnything::previewBundleInsert()) << "on by default";
    ASSERT_OK(config->setValueBool("segment_anything", "preview_bundle_insert", false));
    // The switch is read only after this broadcast, so the test doesn't settle what it gives
    // between setting the value and announcing it.
    config->broadcastConfigChange();
    EXPECT_FALSE(KXCoreMLSegmentAnything::previewBundleInsert());
    // Besides testing the way back, this leaves the setting at its default for tests that run
    // later in the same process.
    ASSERT_OK(config->setValueBool("segment_anything", "preview_bundle_insert", true));
    config->broadcastConfigChange();
    EXPECT_TRUE(KXCoreMLSegmentAnything::previewBundleInsert());
}

// Follows a state through two mask kinds. Both archive its prompts and settings and no pixels;
// they differ in memory, where the quick-mask kind drops the pixels and the composite kind keeps
// them.
TEST_F(AISegmentAnythingTest, SegmentAnythingMaskKindsKeepTheirStateThroughTheArchive)
{
    SegmentCtrlr ctrlr;
    const auto service = encoded(ctrlr, kVersion);
    auto state = stateOf({{{16, 24}, false}});
    __KXImage* raw = nullptr;
    ASSERT_OK(service->createMaskPixels(kScale, state, nullptr, nullptr, 0, 1, nullptr, raw));
    const KXImagePtr mask = KXAdoptC(raw);
    // Creating the mask left the state without one, so it is stored by hand. The index is that of
    // the last prompt the mask covers, 0 for a single prompt.
    state.setMaskPixels(0, mask.get());

    // The quick-mask kind keeps a copy without pixels; the caller's state keeps its own.
    KXCoreStackMaskBundleQuickMaskAI quick;
    EXPECT_FALSE(quick.segmentAnythingMaskState());
    quick.setSegmentAnythingMaskState(&state);
    ASSERT_TRUE(quick.segmentAnythingMaskState());
    EXPECT_FALSE(quick.segmentAnythingMaskState()->hasLatestPixels());
    EXPECT_TRUE(state.hasLatestPixels());
    CFMutableDictionaryPtr archive;
    ASSERT_OK(quick.createInfo(nullptr, archive));
    KXCoreStackMaskBundleQuickMaskAI reloaded;
    ASSERT_OK(reloaded.loadInfo(nullptr, archive.get()));
    ASSERT_TRUE(reloaded.segmentAnythingMaskState());
    EXPECT_EQ(*reloaded.segmentAnythingMaskState(), *quick.segmentAnythingMaskState());

    // A state without prompts isn't kept, nor archived.
    KXCoreMLSegmentAnythingMaskState empty;
    // The object already had a state from the load, so this also shows that a state without
    // prompts replaces it with nothing.
    reloaded.setSegmentAnythingMaskState(&empty);
    CFMutableDictionaryPtr emptyArchive;
    ASSERT_OK(reloaded.createInfo(nullptr, emptyArchive));
    EXPECT_FALSE(emptyArchive->find<CFDictionaryRef>(CFSTR("segment_anything_mask_state")));
    KXCoreStackMaskBundleQuickMaskAI none;
    // Given a state first, so that the load of an archive without the key has to clear it and not
    // just leave it empty.
    none.setSegmentAnythingMaskState(&state);
    ASSERT_OK(none.loadInfo(nullptr, emptyArchive.get()));
    EXPECT_FALSE(none.segmentAnythingMaskState()) << "no key, no state";

    // The composite kind takes the state with its pixels.
    KXCoreStackMaskBundleSegmentAnything composite;
    CFMutableDictionaryPtr fresh;
    ASSERT_OK(composite.createInfo(nullptr, fresh));
    EXPECT_FALSE(fresh->find<CFDictionaryRef>(CFSTR("segment_anything_mask_state"))) << "no prompts, no key";
    ASSERT_OK(composite.setSegmentAnythingMaskState(state));
    EXPECT_TRUE(composite.segmentAnythingMaskState().hasLatestPixels());
    CFMutableDictionaryPtr kept;
    ASSERT_OK(composite.createInfo(nullptr, kept));
    KXCoreStackMaskBundleSegmentAnything back;
    ASSERT_OK(back.loadInfo(nullptr, kept.get()));
    // The two are equal although only one of them holds pixels: the comparison leaves the cached
    // masks out.
    EXPECT_EQ(back.segmentAnythingMaskState(), state);
    EXPECT_FALSE(back.segmentAnythingMaskState().hasLatestPixels()) << "pixels are never archived";
}

// Uses the decoder alone, with no service, model or fixture. A tensor with the wrong element type
// or too little room must be refused before the decoder touches its memory.
TEST(AISegmentAnythingDecoder, TensorsOfAnotherElementTypeOrTooFewElementsAreNeitherWrittenNorReadPastTheirEnd)
{
    // A rectangle prompt: four coordinates and two labels, over a working rectangle of 8 x 8.
    KXCoreMLSegmentAnythingMaskState state;
    KXCoreMLSegmentAnythingPrompts prompts;
    prompts.addRect({1, 1, 4, 4}, false);
    state.setPrompts(prompts);
    const auto decoder = KXMakeShared<KXCoreMLSegmentAnythingDecoder>();
    decoder->setMaskState(state);
    decoder->setImageRect({0, 0, 8, 8});
    decoder->setScaleFactor(1);
    const KXCoreMLEvaluateParams params;
    ASSERT_OK(decoder->willEvaluate(params, nullptr, nullptr));
    struct Case {
        CFStringRef name;
        KXCoreMLShape shape;
        KXCoreMLTensorDataType type;
        int status;
    };
    // The first row has room for the four values needed but elements of 16 bits, so writing 32-bit
    // floats would run past its end. The others have the right type and too few elements: 2
    // coordinates of 4, 1 label of 2, and 1 size value of 2.
    const Case inputs[] = {
        {CFSTR("point_coords"), {1, 2, 2}, kKXCoreMLTensorFloat16, kKXErrBadFormat},
        {CFSTR("point_coords"), {1, 1, 2}, kKXCoreMLTensorFloat32, kKXErrSizeMismatch},
        {CFSTR("point_labels"), {1, 1}, kKXCoreMLTensorFloat32, kKXErrSizeMismatch},
        {CFSTR("orig_im_size"), {1}, kKXCoreMLTensorFloat32, kKXErrSizeMismatch},
    };
    for (const Case& c : inputs) {
        GuardedTensor tensor(c.shape, c.type);
        EXPECT_EQ(decoder->inputDataToTensor(params, c.name, 0, tensor.tensor), c.status)
            << CFStringToQString(c.name).toStdString() << " " << c.shape.numel();
    }
    // The first row has exactly the 8 × 8 shape of the working rectangle, so only its element type
    // can be the reason for the refusal.
    const Case outputs[] = {
        {CFSTR("masks"), {1, 1, 8, 8}, kKXCoreMLTensorFloat16, kKXErrBadFormat},
        // No mask channel: nothing to read, nothing written.
        {CFSTR("masks"), {1, 0, 8, 8}, kKXCoreMLTensorFloat32, kKXNoError},
    };
    for (const Case& c : outputs) {
        const GuardedTensor tensor(c.shape, c.type);
        // The number of channels, 1 or 0, tells in a failure message which row it was.
        EXPECT_EQ(decoder->outputDataFromTensor(params, c.name, 0, tensor.tensor), c.status) << c.shape[1];
    }
}
