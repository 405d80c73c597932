/*
 * Checks image generation along two roads: a local ONNX model that fills a masked hole or extends
 * a canvas, and a remote service that is sent a picture and answers with one. The local tests
 * share a fixture that registers a model with a constant answer, and the photos are seeded noise
 * darker than that answer, so a pixel's value shows whether it came from the model or the photo.
 * The remote tests call the remote steps through a small wrapper class and, end to end, talk to a
 * loopback HTTP server. Image rows are addressed by absolute y but bytes within a row count from
 * the image's left edge, so the helpers subtract bounds.x and tests with shifted bounds depend on
 * that.
 */
#include "Common/Config/KXConfig.h"
#include "Common/KXCoreML/Features/KXCoreMLImageGeneration.h"
#include "Common/KXCoreML/Features/KXCoreMLImageInpaint.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Remote/KXCoreMLRemoteInferenceService.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Effects/KXEffectsMatchImageColorAndTone.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <random>

namespace {

// The model's version sits above the low byte and the mode in it: version 1 and mode 4 give 0x104.
// It has to agree with the version in the manifest that the fixture writes for "image-inpaint".
constexpr KXCoreMLImageGenerationID kInpaintV1 = KXCoreMLImageGenerationID((1u << 8) | 4);
/// What the constant inpainting model answers everywhere, in 0..255.
constexpr float kGenerated = 200.0f;

// Starts from the defaults on each call, so a test states only the fields it depends on.
KXCoreMLImageGenerationParams paramsWith(const std::function<void(KXCoreMLImageGenerationParams&)>& change)
{
    KXCoreMLImageGenerationParams params;
    change(params);
    return params;
}

/// Random samples, so that a pixel taken from anywhere else shows.
KXImagePtr noisePhoto(_KXRect bounds, unsigned seed)
{
    // Samples run from 20 to 139, below kGenerated, so a pixel the model filled can't match the
    // photo by chance. The fixed seed gives the same photo on every run.
    KXImagePtr image = KXImageMake(bounds, 8, 3);
    std::mt19937 random(seed);
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int i = 0; i < bounds.width * 3; ++i)
            image->row<uint8_t>(y)[i] = uint8_t(20 + random() % 120);
    return image;
}

// `set` is in the same coordinates as `bounds` and must lie inside it, since nothing clips the
// writes. With bounds.x = 100 and set.x = 200, the first byte set in a row is number 100.
KXImagePtr maskOf(_KXRect bounds, _KXRect set)
{
    KXImagePtr mask = KXImageMake(bounds, 8, 1);
    KXImageFill(mask, 0);
    for (int y = set.y; y < set.bottom(); ++y)
        for (int x = set.x; x < set.right(); ++x)
            mask->row<uint8_t>(y)[x - bounds.x] = 255;
    return mask;
}

// Taken before the call under test, as the reference that the photo is compared with afterwards.
KXImagePtr copyOf(__KXImage* image)
{
    KXImagePtr copy;
    EXPECT_OK(KXImageCreateCopy(image, copy.out()));
    return copy;
}

/// Pixels of `a` and `b` that differ, where `where` says to look.
int differences(__KXImage* a, __KXImage* b, const std::function<bool(int x, int y)>& where)
{
    // Only the bounds of `a` are read, and `b` is indexed with them, so both images need the same
    // bounds and three bytes per pixel. A pixel counts once however many of its channels differ.
    int count = 0;
    const _KXRect bounds = KXImageGetBounds(a);
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = bounds.x; x < bounds.right(); ++x)
            if (where(x, y)
                && std::memcmp(a->row<uint8_t>(y) + 3 * (x - bounds.x), b->row<uint8_t>(y) + 3 * (x - bounds.x), 3)
                       != 0)
                ++count;
    return count;
}

/// Cancels a progress object when the model's evaluation begins, and counts that it did.
int cancelAtModel(__KXProgress* progress, KXProgressCmdType command, void* count)
{
    // The stage name is matched as text, so it must stay equal to the one the generator gives its
    // model stage. The callback itself reports no error: the cancel flag alone is what stops the
    // work.
    if (command == kKXProgressCmdBeginStage && KXProgressGetStageName(progress) == "Using AI Magic") {
        ++*static_cast<int*>(count);
        KXProgressSetCancel(progress, true);
    }
    return kKXNoError;
}

// Starts the engine and the local inference service and registers two archives once for the suite.
// Tests that need the constant inpainting model use this fixture; the others are plain TESTs.
class ImageGeneration : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the engine comes up first, then the inference service, and only then
        // are models registered.
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        // The folder has to exist before the archives are written into it, and it stays until the
        // suite is torn down.
        sFolder = new QTemporaryDir;
        const std::vector<OnnxWriter::Dim> image {{1}, {3}, {512}, {512}};
        const std::vector<OnnxWriter::Dim> mask {{1}, {1}, {512}, {512}};
        registerModelArchive(writeModelArchive(
            sFolder->path(), "Inpaint", problemManifest("image-inpaint", 1),
            OnnxWriter::constantsOf({{"image", image}, {"mask", mask}},
                                    {{"output", {1, 3, 512, 512}, std::vector<float>(3 * 512 * 512, kGenerated)}})));
        // Two problems: not an inpainting method.
        const QByteArray twoProblems = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
<key>problems</key><dict>
  <key>image-inpaint</key><dict><key>version</key><integer>9</integer></dict>
  <key>image-super-resolution</key><dict><key>version</key><integer>9</integer></dict>
</dict></dict></plist>)";
        // A decoy: were it taken for an inpainting method, it would be listed as version 9 of mode
        // 4. The identity network is never expected to run.
        registerModelArchive(
            writeModelArchive(sFolder->path(), "Other", twoProblems, OnnxWriter::identity({{1}, {3}, {8}, {8}})));
    }
    // QTemporaryDir removes its folder when deleted; the exchange leaves the pointer null rather
    // than dangling.
    static void TearDownTestSuite() { delete std::exchange(sFolder, nullptr); }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

TEST(ImageGenerationParams, CompareEveryFieldAndNothingOfTheCanvas)
{
    // Each entry changes one field to a value that must differ from its default, or the loop below
    // fails. A field added to the parameters needs an entry here, or its absence from the
    // comparison goes unnoticed.
    const std::vector<std::function<void(KXCoreMLImageGenerationParams&)>> changes {
        [](auto& p) { p.setGenerationID(kInpaintV1); },
        [](auto& p) { p.setROIMode(KXCoreMLImageGenerationParams::ROIMode(1)); },
        [](auto& p) { p.setPromptIndex(1); },
        [](auto& p) { p.setNegativePromptIndex(1); },
        [](auto& p) { p.setScheduler(kKXCoreMLSchedulerDDIM); },
        [](auto& p) { p.setSteps(9); },
        [](auto& p) { p.setTimestepSpacing(kKXCoreMLTimestepSpacingLeading); },
        [](auto& p) { p.setGuidanceScale(7.0f); },
        [](auto& p) { p.setOriginalScale(0); },
        [](auto& p) { p.setUseSuperResolution(false); },
        [](auto& p) { p.setUseHighResolutionFix(false); },
        [](auto& p) { p.setHighResolutionFixStrength(0.5f); },
        [](auto& p) { p.setMaskExtendAmount(10); },
        [](auto& p) { p.setStabilityAPIKey("k"); },
    };
    const KXCoreMLImageGenerationParams defaults;
    EXPECT_TRUE(defaults == KXCoreMLImageGenerationParams());
    // Both operators are checked because one could be changed without the other. The index in the
    // message tells which entry failed.
    for (size_t i = 0; i < changes.size(); ++i) {
        const auto changed = paramsWith(changes[i]);
        EXPECT_FALSE(changed == defaults) << i;
        EXPECT_TRUE(changed != defaults) << i;
    }
    // NaN is unequal to itself, so the guidance scale must be compared as a floating-point number;
    // comparing the bytes would call these two equal.
    const auto nan = paramsWith([](auto& p) { p.setGuidanceScale(NAN); });
    EXPECT_FALSE(nan == nan);

    // The canvas offset and size take no part in equality, so two outpaintings that differ only
    // there still compare equal.
    KXCoreMLImageOutpaintParams a;
    KXCoreMLImageOutpaintParams b;
    b.setCanvasOffset({5, 5});
    b.setCanvasSize({10, 10});
    EXPECT_TRUE(a == b);
    // Assigning plain parameters to outpainting ones replaces the generation settings and keeps
    // the canvas: steps becomes 3 while the width set above stays 10.
    b = paramsWith([](auto& p) { p.setSteps(3); });
    EXPECT_EQ(b.steps(), 3);
    EXPECT_EQ(b.canvasSize().width, 10);
    // The mode is the low byte alone: 0x304 gives 4, whatever the version above it.
    EXPECT_EQ(paramsWith([](auto& p) { p.setGenerationID(KXCoreMLImageGenerationID(0x304)); }).generationMode(), 4u);
}

TEST(ImageGenerationParams, TheOutsideServiceWantsAKeyOfItsForm)
{
    // A well-formed key is "sk-" and 48 more characters, 51 in all. The cases below cut it to 50
    // characters or change the case of its prefix, and both must be refused.
    const QString key = "sk-" + QString(48, 'a');
    struct Case {
        uint32_t id;
        QString key;
        bool valid;
    };
    // Only 0x102 depends on the key here. 0x202 and 0x104 are valid with none, and 0x302 is
    // invalid even with a good one.
    const Case cases[] {
        {0x102, key, true}, {0x102, key.left(50), false}, {0x102, "SK-" + key.mid(3), false},
        {0x202, {}, true},  {0x302, key, false},          {0x104, {}, true},
    };
    for (const Case& c : cases) {
        const auto params = paramsWith([&](auto& p) {
            p.setGenerationID(KXCoreMLImageGenerationID(c.id));
            p.setStabilityAPIKey(c.key);
        });
        // std::hex stays in force for the rest of the message, so the key's length prints in
        // hexadecimal too: 51 shows as 33.
        EXPECT_EQ(params.isValid(), c.valid) << std::hex << c.id << " " << c.key.size();
    }
}

TEST(ImageGenerationResult, ClearsItsImageAndStatus)
{
    KXCoreMLImageGenerationResult result;
    // A fresh result counts as refused, so a call that returns early without touching it can't be
    // read as a success.
    EXPECT_EQ(result.status(), KXCoreMLImageGenerationResult::kRefused);
    const KXImagePtr image = KXImageMake({0, 0, 4, 4}, 8, 3);
    result.setPixels(image);
    result.setStatus(KXCoreMLImageGenerationResult::kSuccess);
    result.setStatusTitle("t");
    // Moving hands over the same image object rather than a copy, hence the comparison of
    // pointers.
    KXCoreMLImageGenerationResult moved = std::move(result);
    EXPECT_EQ(moved.pixels().get(), image.get());
    // Clearing goes back to the state of a new result: no pixels, refused, no title.
    moved.clear();
    EXPECT_FALSE(moved.pixels());
    EXPECT_EQ(moved.status(), KXCoreMLImageGenerationResult::kRefused);
    EXPECT_TRUE(moved.statusTitle().isEmpty());
}

TEST_F(ImageGeneration, MethodsPutTheInpaintingModelsFirstAndThePreferredOneBeforeAll)
{
    const auto list = KXCoreMLImageGeneration::methods();
    // Fatal, because the indexing below needs the entries to exist.
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[0].generationID, kInpaintV1);
    EXPECT_TRUE(list[0].available);
    // The two outside methods close the list in a fixed order, after whatever local models are
    // registered.
    EXPECT_EQ(list[list.size() - 2].generationID, kKXCoreMLImageGenerationCloud);
    EXPECT_EQ(list.back().generationID, kKXCoreMLImageGenerationStabilityAI);
    EXPECT_EQ(list.back().name, KXString("Stability AI"));
    for (const auto& method : list)
        EXPECT_NE(method.generationID, KXCoreMLImageGenerationID((9u << 8) | 4)) << "two problems";
    // The preferred method moves to the front and the rest keep their order behind it, so the
    // inpainting model shifts from place 0 to 1.
    const auto preferred = KXCoreMLImageGeneration::methods(kKXCoreMLImageGenerationStabilityAI);
    EXPECT_EQ(preferred.front().generationID, kKXCoreMLImageGenerationStabilityAI);
    EXPECT_EQ(preferred[1].generationID, kInpaintV1);
    EXPECT_TRUE(KXCoreMLImageGeneration::hasLocalSupport());
}

TEST_F(ImageGeneration, ALocalFillChangesTheMaskAndLeavesTheRestAsItWas)
{
    // Both roads run the same checks, apart from the exact fill value, which is tested on the CPU
    // only.
    for (const bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "GPU" : "CPU");
        // The origin is deliberately not zero, so code that mixes up absolute and image-relative
        // coordinates shows as changed pixels in the wrong place.
        const _KXRect bounds {100, 50, 300, 200};
        const _KXRect hole {200, 110, 80, 50};
        const KXImagePtr photo = noisePhoto(bounds, 7);
        const KXImagePtr original = copyOf(photo);
        const KXImagePtr mask = maskOf(bounds, hole);
        // The inpainting model's fill alone: the refining pass would take any latent-diffusion model that the
        // program has registered (another suite's) and change the hole's pixels again.
        const auto params = paramsWith([](auto& p) {
            p.setGenerationID(kInpaintV1);
            p.setUseSuperResolution(false);
            p.setUseHighResolutionFix(false);
        });
        KXCoreMLImageGenerationResult result;
        KXCoreMLImageGeneration generation;
        ASSERT_OK(generation.createInpaint(params, nullptr, photo, mask, gpu, 2, nullptr, result));
        // The input must come back with its own origin, even if the generator moves it while
        // working.
        EXPECT_EQ(KXImageGetBounds(photo), bounds);
        ASSERT_EQ(result.status(), KXCoreMLImageGenerationResult::kSuccess);
        const KXSharedPtrC<__KXImage> filled = result.pixels();
        ASSERT_TRUE(filled);
        ASSERT_EQ(KXImageGetBounds(filled), bounds);
        // The blend widens the mask by a quarter of its box's smaller side: 12.5 pixels.
        const _KXRect widened = KXRectOutset(hole, 14);
        // The hole spans 200 to 280 by 110 to 160, so the outset gives 186 to 294 by 96 to 174.
        // That lies well inside the photo, which leaves untouched pixels to check on all four
        // sides.
        EXPECT_EQ(differences(filled, original,
                              [&](int x, int y) {
                                  return x < widened.x || x >= widened.right() || y < widened.y
                                      || y >= widened.bottom();
                              }),
                  0);
        // Inside, every pixel changed; on the CPU, it is the model's. (The GPU's widened mask falls a little below 1
        // within a few pixels of the edge.)
        EXPECT_EQ(differences(filled, original,
                              [&](int x, int y) {
                                  return x >= hole.x && x < hole.right() && y >= hole.y && y < hole.bottom();
                              }),
                  hole.width * hole.height);
        // The `!gpu` in the loop condition skips the whole check on the GPU. Only the first
        // channel is compared, since the model answers the same value in all three.
        for (int y = hole.y; y < hole.bottom() && !gpu; ++y)
            for (int x = hole.x; x < hole.right(); ++x)
                ASSERT_NEAR(filled->row<uint8_t>(y)[3 * (x - bounds.x)], kGenerated, 1) << x << "," << y;
        // The fill is delivered in the result only; the caller's photo must not be painted on.
        EXPECT_EQ(differences(photo, original, [](int, int) { return true; }), 0);
    }
}

TEST_F(ImageGeneration, ACancelledFillLeavesThePhotoAsItWas)
{
    const _KXRect bounds {100, 50, 300, 200};
    const KXImagePtr photo = noisePhoto(bounds, 8);
    const KXImagePtr original = copyOf(photo);
    const KXImagePtr mask = maskOf(bounds, {150, 60, 40, 40});
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    // Stages are needed: a progress object without them is refused with kKXErrBadParam before the
    // model is reached, and the cancellation would not be tested.
    KXProgressSetStages(progress, 4);
    int cancels = 0;
    KXProgressAddCB(progress, &cancelAtModel, &cancels);
    KXCoreMLImageGenerationResult result;
    KXCoreMLImageGeneration generation;
    EXPECT_EQ(generation.createInpaint(paramsWith([](auto& p) { p.setGenerationID(kInpaintV1); }), nullptr, photo, mask,
                                       false, 2, progress, result),
              kKXErrCancelled);
    // Exactly one: the model stage was reached, and it did not begin again after the cancellation.
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(result.pixels());
    // The cancelled path must leave the bounds of photo and mask as they were, just as the
    // successful one does.
    EXPECT_EQ(KXImageGetBounds(photo), bounds);
    EXPECT_EQ(KXImageGetBounds(mask), bounds);
    EXPECT_EQ(differences(photo, original, [](int, int) { return true; }), 0);
}

TEST_F(ImageGeneration, UnknownMethodsAndStagelessProgressAreRefused)
{
    const KXImagePtr photo = noisePhoto({0, 0, 64, 64}, 9);
    const KXImagePtr mask = maskOf({0, 0, 64, 64}, {10, 10, 10, 10});
    const KXSharedPtrC<__KXProgress> stageless = KXProgressCreate();
    struct Case {
        uint32_t id;
        __KXProgress* progress;
    };
    // The first three fail through their ids: none at all, version 3 of mode 2, and mode 5. The
    // last has a usable id, so only its progress object can be the cause.
    const Case cases[] {{0, nullptr}, {0x302, nullptr}, {0x105, nullptr}, {kInpaintV1, stageless.get()}};
    for (const Case& c : cases) {
        KXCoreMLImageGenerationResult result;
        KXCoreMLImageGeneration generation;
        EXPECT_EQ(
            generation.createInpaint(paramsWith([&](auto& p) { p.setGenerationID(KXCoreMLImageGenerationID(c.id)); }),
                                     nullptr, photo, mask, false, 1, c.progress, result),
            kKXErrBadParam)
            << std::hex << c.id;
        EXPECT_FALSE(result.pixels());
        KXCoreMLImageOutpaintParams outpaint;
        outpaint = paramsWith([&](auto& p) { p.setGenerationID(KXCoreMLImageGenerationID(c.id)); });
        // The canvas is 16 pixels wider than the photo, so there is real work to do and the
        // refusal can't come from an empty task.
        outpaint.setCanvasSize({80, 64});
        EXPECT_EQ(generation.createOutpaint(outpaint, nullptr, photo, false, 1, c.progress, result), kKXErrBadParam);
    }
    // A canvas of no size has nothing to generate into: the canvas pixels can't be made.
    KXCoreMLImageOutpaintParams empty;
    empty = paramsWith([](auto& p) { p.setGenerationID(kInpaintV1); });
    empty.setCanvasSize({0, 0});
    KXCoreMLImageGenerationResult none;
    // Any error will do here; which step fails first is not fixed by the test.
    EXPECT_NE(KXCoreMLImageGeneration().createOutpaint(empty, nullptr, photo, false, 1, nullptr, none), kKXNoError);
    EXPECT_FALSE(none.pixels());
    // An inpainting method that no registered model carries.
    KXCoreMLImageGenerationResult result;
    // 0x704 is well formed, version 7 of mode 4, so the error is "no object" rather than "bad
    // parameter": the id passes and the search for its model fails.
    KXCoreMLImageGeneration generation;
    EXPECT_EQ(generation.createInpaint(paramsWith([](auto& p) { p.setGenerationID(KXCoreMLImageGenerationID(0x704)); }),
                                       nullptr, photo, mask, false, 1, nullptr, result),
              kKXErrNoObject);
}

TEST_F(ImageGeneration, AnOutpaintingKeepsThePhotoAndFillsTheNewCanvas)
{
    const KXImagePtr photo = noisePhoto({0, 0, 300, 200}, 10);
    KXCoreMLImageOutpaintParams params;
    params = paramsWith([](auto& p) {
        p.setGenerationID(kInpaintV1);
        p.setUseSuperResolution(false);
        p.setMaskExtendAmount(10);
    });
    // Places the photo at columns 50 to 349 of the 400, which leaves 50 new columns on each side
    // and none above or below.
    params.setCanvasOffset({50, 0});
    params.setCanvasSize({400, 200});
    KXCoreMLImageGenerationResult result;
    KXCoreMLImageGeneration generation;
    ASSERT_OK(generation.createOutpaint(params, nullptr, photo, false, 2, nullptr, result));
    ASSERT_EQ(result.status(), KXCoreMLImageGenerationResult::kSuccess);
    const KXSharedPtrC<__KXImage> canvas = result.pixels();
    ASSERT_TRUE(canvas);
    ASSERT_EQ(KXImageGetBounds(canvas), (_KXRect {0, 0, 400, 200}));
    int kept = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 400; ++x) {
            const uint8_t* pixel = canvas->row<uint8_t>(y) + 3 * x;
            // Columns 62 to 337 must be the photo exactly. The 12 allows for the mask reaching 10
            // pixels into the photo, plus a little for the blend.
            if (x >= 50 + 12 && x < 350 - 12) {
                ASSERT_EQ(std::memcmp(pixel, photo->row<uint8_t>(y) + 3 * (x - 50), 3), 0) << x << "," << y;
                ++kept;
            } else if (x < 50 - 3 || x >= 350 + 3) {
                // The new area counts from 3 pixels outside the photo's edge. The columns between
                // the two ranges hold a mix of photo and fill and are not checked.
                ASSERT_NEAR(pixel[0], kGenerated, 2) << x << "," << y;
            }
        }
    }
    // 338 - 62 = 276 columns in each of 200 rows. The count proves that the exact comparison
    // really ran over the whole kept area.
    EXPECT_EQ(kept, 276 * 200);
}

TEST(ImageGenerationCrop, CutsOrPadsToTheRectangle)
{
    const KXImagePtr image = noisePhoto({10, 10, 20, 20}, 11);
    KXSharedPtrC<__KXImage> crop;
    // A rectangle equal to the image's bounds gives back the same image, not a copy, so a caller
    // must not write to the crop as if it were its own.
    ASSERT_OK(KXCoreMLImageGeneration::createCrop(image, {10, 10, 20, 20}, crop));
    EXPECT_EQ(crop.get(), image.get());
    ASSERT_OK(KXCoreMLImageGeneration::createCrop(image, {0, 0, 20, 20}, crop));
    EXPECT_EQ(KXImageGetBounds(crop), (_KXRect {0, 0, 20, 20}));
    // The image starts at 10,10, so 5,5 lies in the padding and must be zero. At 15,15 the crop
    // shows the image's own row 15, byte column 5.
    EXPECT_EQ(crop->row<uint8_t>(5)[3 * 5], 0);
    EXPECT_EQ(std::memcmp(crop->row<uint8_t>(15) + 3 * 15, image->row<uint8_t>(15) + 3 * 5, 3), 0);
    ASSERT_OK(KXCoreMLImageGeneration::createCrop(image, {12, 12, 4, 4}, crop));
    // Columns 12 to 15 of the photo start 2 pixels into its row, and 4 pixels of 3 bytes make the
    // 12 bytes compared.
    EXPECT_EQ(std::memcmp(crop->row<uint8_t>(12), image->row<uint8_t>(12) + 3 * 2, 12), 0);
}

// Calls two remote steps of KXCoreMLImageGeneration directly instead of going through
// createInpaint, so their own errors and outputs can be checked.
class KXCoreMLImageGenerationTest {
public:
    // The raw pointers are wrapped by KXRetainC for the call, so the test keeps its own images.
    static int remoteInput(__KXImage* image, __KXImage* mask, KXSharedPtrC<__KXImage>& prepared, QString& name)
    {
        return KXCoreMLImageGeneration::createRemoteInpaintInput(KXRetainC(image), KXRetainC(mask), prepared, name);
    }
    // Fixes what the remote tests don't vary: the cloud method, the CPU, one thread-count argument
    // of 1 and no progress object. `mask` may be null, which is one of the refusals tested.
    static int remoteRoad(__KXImage* image, __KXImage* mask, KXCoreMLImageGenerationResult& result)
    {
        KXCoreMLImageGenerationParams params;
        params.setGenerationID(kKXCoreMLImageGenerationCloud);
        return KXCoreMLImageGeneration().createInpaintRemote(params, nullptr, KXRetainC(image), KXRetainC(mask), false,
                                                             1, nullptr, result);
    }
};

TEST(RemoteInpaintInput, PaintsTheMaskInTheColourFarthestFromThePhoto)
{
    struct Case {
        std::function<void(__KXImage*)> paint;
        QString name;
    };
    const Case cases[] {
        {[](__KXImage* image) { KXImageFill(image, 0); }, "magenta"},
        {[](__KXImage* image) { KXImageFill(image, 255); }, "lime"},
        {[](__KXImage* image) {
             // A single magenta pixel among 1200 is enough to rule magenta out, so the choice must
             // respect every colour present and not the photo's average.
             KXImageFill(image, 0);
             uint8_t* pixel = image->row<uint8_t>(0);
             pixel[0] = 255, pixel[1] = 0, pixel[2] = 255;
         },
         "cyan"},
    };
    for (const Case& c : cases) {
        const KXImagePtr image = KXImageMake({0, 0, 40, 30}, 8, 3);
        c.paint(image);
        const KXImagePtr mask = maskOf({0, 0, 40, 30}, {10, 10, 10, 10});
        KXSharedPtrC<__KXImage> prepared;
        QString name;
        ASSERT_OK(KXCoreMLImageGenerationTest::remoteInput(image, mask, prepared, name));
        EXPECT_EQ(name, c.name);
        ASSERT_TRUE(prepared);
        // Row 29 lies below the mask's rows 10 to 19, so it must still hold the photo's own bytes.
        EXPECT_EQ(std::memcmp(prepared->row<uint8_t>(29), image->row<uint8_t>(29), 3 * 40), 0) << "unmasked";
    }
    // Half a mask gives half of each.
    const KXImagePtr black = KXImageMake({0, 0, 8, 8}, 8, 3);
    KXImageFill(black, 0);
    const KXImagePtr half = KXImageMake({0, 0, 8, 8}, 8, 1);
    KXImageFill(half, 128);
    KXSharedPtrC<__KXImage> prepared;
    QString name;
    ASSERT_OK(KXCoreMLImageGenerationTest::remoteInput(black, half, prepared, name));
    // Over black the colour is magenta, so red is 255 x 128 / 255 = 128, while green is 0 in both
    // black and magenta.
    EXPECT_NEAR(prepared->row<uint8_t>(4)[3 * 4], 128, 2);
    EXPECT_EQ(prepared->row<uint8_t>(4)[3 * 4 + 1], 0);
    // A grey photo has no colours to tell apart; sizes must agree.
    const KXImagePtr grey = KXImageMake({0, 0, 8, 8}, 8, 1);
    EXPECT_EQ(KXCoreMLImageGenerationTest::remoteInput(grey, half, prepared, name), kKXErrBadFormat);
    // `prepared` and `name` still held the previous call's output, so this shows that a failure
    // clears them.
    EXPECT_FALSE(prepared);
    EXPECT_TRUE(name.isEmpty());
    const KXImagePtr wide = KXImageMake({0, 0, 9, 8}, 8, 1);
    EXPECT_EQ(KXCoreMLImageGenerationTest::remoteInput(black, wide, prepared, name), kKXErrBadParam);
}

TEST(RemoteInpaint, RefusesMissingOrMismatchedMasksBeforeSending)
{
    // The pixels are left unfilled because the call must end before it reads or sends them.
    const KXImagePtr photo = KXImageMake({0, 0, 30, 20}, 8, 3);
    const KXImagePtr wider = KXImageMake({0, 0, 31, 20}, 8, 1);
    KXCoreMLImageGenerationResult result;
    // A missing mask and one of the wrong width, 31 against 30, have different errors, so a caller
    // can tell them apart.
    EXPECT_EQ(KXCoreMLImageGenerationTest::remoteRoad(photo, nullptr, result), kKXErrNoObject);
    EXPECT_EQ(KXCoreMLImageGenerationTest::remoteRoad(photo, wider, result), kKXErrBadParam);
    EXPECT_FALSE(result.pixels());
    EXPECT_EQ(result.status(), KXCoreMLImageGenerationResult::kRefused);
}

TEST(RemoteInpaint, TheFilledAreaTakesThePhotosColourAndToneOutsideTheMask)
{
    const KXImagePtr photo = noisePhoto({0, 0, 32, 32}, 12);
    KXImagePtr filled = KXImageMake({0, 0, 32, 32}, 8, 3);
    // The service's answer: the photo, darker and flatter.
    for (int y = 0; y < 32; ++y)
        for (int i = 0; i < 96; ++i)
            filled->row<uint8_t>(y)[i] = uint8_t(10 + photo->row<uint8_t>(y)[i] / 2);
    // The match is worked out from the pixels outside this square, yet the samples below also fall
    // inside it, so the correction has to reach the filled area too.
    const KXImagePtr mask = maskOf({0, 0, 32, 32}, {8, 8, 8, 8});
    ASSERT_OK(KXEffectsMatchImageColorAndTone(photo, mask, filled));
    // A step of 7 bytes moves to another channel each time, as 7 is not a multiple of 3. The
    // tolerance of 1 covers the low bit lost in the halving: 100 and 101 both became 60.
    for (int y = 0; y < 32; y += 5)
        for (int i = 0; i < 96; i += 7)
            ASSERT_NEAR(filled->row<uint8_t>(y)[i], photo->row<uint8_t>(y)[i], 1) << y << "," << i;
}

namespace {

class ServiceToken final : public KXCoreMLRemoteAuthProvider {
public:
    // Offers nothing, so the token expected in the request header can only come from
    // fetchAccessToken.
    bool query(QString&, QJsonObject&) override { return false; }
    int fetchAccessToken(__KXProgress*, QString& token, QJsonObject&) override
    {
        token = "generation-token";
        return kKXNoError;
    }
};

// Lives as long as the program, because the shared service is given its address and outlasts the
// test.
ServiceToken gServiceToken;

/// A grey picture of `side` x `side` as the JPEG file that the service sends back.
QByteArray greyJPEG(int side)
{
    const KXImagePtr grey = KXImageMake({0, 0, side, side}, 8, 3);
    KXImageFill(grey, 180);
    CFDataPtr file;
    EXPECT_OK(KXImageFormatSaveImageToData(grey.get(), kKXImageFormatJPEG, file.out()));
    // A failed save gives an empty array, after the expectation above has recorded the failure.
    return file ? file->toQByteArray() : QByteArray();
}

} // namespace

// The remote road end to end, through the shared remote service whose address is the settings' default (the loopback
// service here): the photo goes up with the mask painted in and the token in the header, and the service's picture,
// cut back to the photo's place in the square, comes back as the fill. An answer of the wrong size is an error and
// leaves no pixels.
TEST(RemoteInpaint, TakesTheServicesPictureAsTheFill)
{
    KXHttp::startup();
    // The server's handler captures this by reference and encodes it at each request, so the test
    // can swap the picture between calls. Declared before the server, it is destroyed after it.
    QByteArray answer;
    LoopbackServer server([&](const HttpRequest& request) {
        // The reply to the create request already says "succeeded" and carries the picture, so no
        // later request is needed; any other path gets a 404.
        if (request.path().endsWith("/v1_0/predictions/create"))
            return HttpReply::json(
                {{"id", "job"},
                 {"status", "succeeded"},
                 {"output", QJsonObject {{"images", QJsonArray {QJsonObject {
                                                        {"id", "out"},
                                                        {"content_type", "image/jpeg"},
                                                        {"content_data", QString::fromLatin1(answer.toBase64())}}}}}}});
        return HttpReply {404, {}, {}};
    });
    // Must come before startup, which is given an empty address and then takes the one from the
    // settings. The check of baseInferenceURL confirms that requests will go to the loopback
    // server.
    ASSERT_OK(setConfigString("inference_service", "remote_default_base_url", server.url("/").toString()));
    ASSERT_OK(KXCoreMLRemoteInferenceService::sharedInstance()->startup("", &gServiceToken));
    ASSERT_EQ(KXCoreMLRemoteInferenceService::sharedInstance()->baseInferenceURL(), server.url("/").toString());

    const _KXRect bounds {0, 0, 64, 48};
    const KXImagePtr photo = noisePhoto(bounds, 3);
    const KXImagePtr mask = maskOf(bounds, {20, 16, 16, 12});
    // 1024 is the side the remote road accepts; the second half of the test sends 512 to see it
    // refused.
    answer = greyJPEG(1024);
    KXCoreMLImageGenerationResult result;
    const LogCapture log;
    ASSERT_OK(KXCoreMLImageGenerationTest::remoteRoad(photo, mask, result)) << log.text();
    EXPECT_EQ(result.status(), KXCoreMLImageGenerationResult::kSuccess);
    EXPECT_EQ(result.generatorName(), QStringLiteral("Cloud GenAI"));
    const KXSharedPtrC<__KXImage> filled = result.pixels();
    ASSERT_TRUE(filled);
    EXPECT_EQ(KXImageGetWidth(filled), 64);
    EXPECT_EQ(KXImageGetHeight(filled), 48);
    // The service's even grey, brought to the photo's colour and tone, is still even: none of the photo's noise.
    int least = 255, most = 0;
    for (int y = 0; y < 48; ++y)
        for (int i = 0; i < 64 * 3; ++i) {
            least = std::min<int>(least, filled->row<uint8_t>(y)[i]);
            most = std::max<int>(most, filled->row<uint8_t>(y)[i]);
        }
    // The 3 leaves room for JPEG and rounding. The photo's noise spans about 120 levels, so any of
    // it leaking into the fill would break this limit.
    EXPECT_LE(most - least, 3);

    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_FALSE(requests.empty());
    const HttpRequest& create = requests.back();
    EXPECT_EQ(create.header("Authorization"), "Bearer generation-token");
    // One picture goes up, not a picture and a mask: the mask is painted into it, and mask_color
    // tells the service which colour marks the hole.
    const QJsonObject input = QJsonDocument::fromJson(create.body).object()["input"].toObject();
    EXPECT_FALSE(input["mask_color"].toString().isEmpty());
    EXPECT_EQ(input["images"].toArray().size(), 1);

    answer = greyJPEG(512);
    // A fresh result, so the success of the first call can't hide a missing status or leftover
    // pixels.
    KXCoreMLImageGenerationResult wrong;
    EXPECT_EQ(KXCoreMLImageGenerationTest::remoteRoad(photo, mask, wrong), kKXErrRemoteInference);
    EXPECT_NE(wrong.status(), KXCoreMLImageGenerationResult::kSuccess);
    EXPECT_FALSE(wrong.pixels());
    // Clears the setting, so that later tests don't inherit the address of a server that ends with
    // this one.
    ASSERT_OK(setConfigString("inference_service", "remote_default_base_url", ""));
}
