/*
 * Fills holes in synthetic pictures by patch matching and checks the result against the texture
 * that was there before, then tests the GPU reconstruction by itself with hand-made fields.
 * Repeating textures give every hole a known right answer, since an exact twin of each patch lies
 * elsewhere in the picture. Filling takes two steps in a fixed order, building the pyramid and
 * then inpainting, and ends either in a vote on the device or in a copy along the field. The
 * direct tests upload a reference, a mask and two fields, and compare what is read back with
 * values worked out on the CPU.
 */
#include "Common/KXCoreImage/GPU/KXGPUFormat.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUOpenCV.h"
#include "Common/PatchMatch/Inpainting.h"
#include "Common/PatchMatch/PatchMatchDevice.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/GPUTest.h"
#include "Tests/Support/TestPictures.h"

#include <numbers>
#include <opencv2/core.hpp>

#include <cmath>

namespace {

/// A texture that repeats every 8 pixels across and 6 down, so that every patch has exact twins.
cv::Mat periodicTexture(int width, int height)
{
    // The largest channel values are 30 * 7 = 210, 40 * 5 = 200 and 7 * 5 * 7 = 245, so none wraps
    // around within a byte and each period keeps its pattern.
    cv::Mat image(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at<cv::Vec4b>(y, x)
                = {uint8_t(30 * (x % 8)), uint8_t(40 * (y % 6)), uint8_t(((x % 8) * (y % 6) * 7) % 256), 255};
    return image;
}

cv::Mat blotMask(cv::Size size, cv::Rect blot)
{
    // 255 marks the pixels to fill and 0 those to keep. The blot has to lie within the picture,
    // since OpenCV refuses a region that reaches outside.
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    mask(blot).setTo(255);
    return mask;
}

/// The texture as a CPU image of four planes, at 8 or 16 bits.
KXImagePtr toImage(const cv::Mat& rgba, int depth)
{
    // The matrix interleaves its channels while the image keeps each in a plane of its own, so
    // channel c of a pixel lies c * planeBytes() bytes after its first sample.
    KXImagePtr image = KXImageMake({0, 0, rgba.cols, rgba.rows}, depth, 4);
    for (int y = 0; y < rgba.rows; ++y) {
        for (int x = 0; x < rgba.cols; ++x) {
            const cv::Vec4b& pixel = rgba.at<cv::Vec4b>(y, x);
            for (int c = 0; c < 4; ++c) {
                uint8_t* sample = image->pixel<uint8_t>(x, y) + c * image->planeBytes();
                // At 16 bits the factor 257 maps 0 to 0 and 255 to 65535 exactly, so one 8-bit
                // step becomes 257 steps. Any depth other than 8 is written as 16 bits.
                if (depth == 8)
                    *sample = pixel[c];
                else
                    *reinterpret_cast<uint16_t*>(sample) = uint16_t(pixel[c] * 257);
            }
        }
    }
    return image;
}

/// The texture as a CPU image of 32-bit float planes, its colours spread over -1 to 3 (alpha 1.5), as a linear or
/// scene-referred picture holds them.
KXImagePtr toWideImage(const cv::Mat& rgba)
{
    // A byte v becomes v / 255 * 4 - 1, so 0 gives -1, 255 gives 3, and one 8-bit step is 4 / 255
    // wide.
    KXImagePtr image = KXImageMake({0, 0, rgba.cols, rgba.rows}, 32, 4);
    for (int y = 0; y < rgba.rows; ++y)
        for (int x = 0; x < rgba.cols; ++x)
            for (int c = 0; c < 4; ++c)
                reinterpret_cast<float*>(image->pixel<uint8_t>(x, y) + c * image->planeBytes())[0]
                    = c == 3 ? 1.5f : rgba.at<cv::Vec4b>(y, x)[c] / 255.0f * 4.0f - 1.0f;
    return image;
}

// Reads the bytes as a float without looking at the depth, so the image must have 32-bit planes.
float sampleAt(const __KXImage* image, int x, int y, int c)
{
    return reinterpret_cast<const float*>(image->pixel<uint8_t>(x, y) + c * image->planeBytes())[0];
}

/// The largest difference of the first three planes over a region, in steps of the image's depth.
int largestDifference(const __KXImage* a, const __KXImage* b, cv::Rect region, bool inside = true)
{
    // Passing false for `inside` turns the test round and measures everything outside the region,
    // which is how the untouched part of a picture is checked. The loops follow the size of `a`,
    // so `b` must be at least as large, and both need the same depth for the difference to mean
    // anything.
    int largest = 0;
    for (int y = 0; y < a->height(); ++y) {
        for (int x = 0; x < a->width(); ++x) {
            if (region.contains({x, y}) != inside)
                continue;
            for (int c = 0; c < 3; ++c) {
                const uint8_t* sa = a->pixel<uint8_t>(x, y) + c * a->planeBytes();
                const uint8_t* sb = b->pixel<uint8_t>(x, y) + c * b->planeBytes();
                // Anything that isn't 8 bits deep is read as 16-bit integers; float images need
                // sampleAt instead.
                const int va = a->depth() == 8 ? *sa : *reinterpret_cast<const uint16_t*>(sa);
                const int vb = b->depth() == 8 ? *sb : *reinterpret_cast<const uint16_t*>(sb);
                largest = std::max(largest, std::abs(va - vb));
            }
        }
    }
    return largest;
}

/// A leaf-like texture: veined cells that repeat every `period` pixels and have no symmetry within a period, so that
/// only a shift by whole periods puts a patch on its twin.
cv::Mat leafTexture(cv::Size size, cv::Size period)
{
    // The remainders make the pattern repeat exactly, to the last bit, because equal remainders go
    // through the same arithmetic.
    cv::Mat image(size, CV_8UC4);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const double u = 2 * std::numbers::pi * (x % period.width) / period.width;
            const double v = 2 * std::numbers::pi * (y % period.height) / period.height;
            // Over one period 0.5 * u runs only from 0 to pi, where the sine changes its sign.
            // Taking the absolute value hides that change, so the vein carries on across the seam
            // between two cells. The eighth power narrows it to a thin line.
            const double vein = std::pow(std::abs(std::sin(0.5 * u + v)), 8.0);
            // The sine and cosine add up to between -2 and 2, which keeps the blade between 0 and
            // 1. The channels below then reach at most 160, 250 and 230 and fit in a byte.
            const double blade = 0.5 + 0.25 * (std::sin(u) + std::cos(v + 0.7 * std::sin(u)));
            image.at<cv::Vec4b>(y, x) = {uint8_t(40 + 120 * blade * (1 - vein)), uint8_t(70 + 150 * blade + 30 * vein),
                                         uint8_t(30 + 200 * vein), 255};
        }
    }
    return image;
}

/// The mean absolute difference of the colour channels of two 8-bit pictures over a region.
double meanDifference(const __KXImage* a, const __KXImage* b, cv::Rect region)
{
    // The samples are read as bytes, so both images must be 8 bits deep. The region must lie
    // within both and must not be empty, as the sum is divided by its area.
    double sum = 0;
    for (int y = region.y; y < region.br().y; ++y)
        for (int x = region.x; x < region.br().x; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a->pixel<uint8_t>(x, y)[c * a->planeBytes()])
                                - int(b->pixel<uint8_t>(x, y)[c * b->planeBytes()]));
    return sum / (3.0 * region.area());
}

// Gives the tests the set-up of GPUTest and one shared way to fill a hole, so that each test
// differs only in its pictures and in the road taken.
class PatchMatch : public GPUTest {
protected:
    /// Fills the mask's hole of the image and rebuilds `reference` with the final fields.
    KXImagePtr fill(const cv::Mat& image, const cv::Mat& mask, __KXImage* reference, bool onDevice,
                    int* status = nullptr)
    {
        // The metric is handed over by address and declared first, so it outlives the inpainting
        // that uses it. Copying a cv::Mat shares its pixels, hence the clones, which keep the
        // caller's pictures apart from the work done on them.
        const PatchSSDDistanceMetric metric(3);
        Inpainting inpainting(image.clone(), mask.clone(), &metric);
        KXImagePtr out;
        // The pyramid has to exist before inpainting. If building it fails, inpainting is skipped,
        // its error is the one reported and the returned image stays null.
        int result = inpainting.build_pyramid();
        if (result == kKXNoError)
            result = inpainting.inpaint(nullptr, reference, onDevice, out.out(), false, false, 1212);
        // A caller that expects a failure passes `status` and judges it itself; without it, a
        // failure is recorded against the test here.
        if (status)
            *status = result;
        else
            EXPECT_OK(result);
        return out;
    }
};

TEST_F(PatchMatch, ABlotOnAPeriodicTextureIsRestoredAndTheRestIsUnchanged)
{
    const cv::Mat texture = periodicTexture(96, 72);
    const cv::Rect blot(40, 30, 12, 10);
    cv::Mat blotted = texture.clone();
    blotted(blot).setTo(cv::Scalar(255, 0, 255, 255));
    const cv::Mat mask = blotMask(texture.size(), blot);
    // Four pixels wider than the blot on each side: x 36 to 55 and y 26 to 43. Pixels in this
    // border are left out of the check for unchanged samples below, while the blot itself is
    // compared with the texture.
    const cv::Rect near(blot.x - 4, blot.y - 4, blot.width + 8, blot.height + 8);

    for (const int depth : {8, 16}) {
        for (const bool onDevice : {true, false}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, " << (onDevice ? "voted" : "copied"));
            const KXImagePtr reference = toImage(blotted, depth);
            const KXImagePtr expected = toImage(texture, depth);
            const KXImagePtr out = fill(blotted, mask, reference.get(), onDevice);
            ASSERT_TRUE(out);
            // A second run on the same input must agree with the first, so nothing in the search
            // may depend on timing or on state left over from the run before.
            const KXImagePtr again = fill(blotted, mask, reference.get(), onDevice);
            EXPECT_TRUE(picturesMatch(out.get(), again.get()));
            EXPECT_EQ(KXImageGetDepth(out.get()), depth);
            // Both depths get the same tolerance of one 8-bit level, which is 257 steps when the
            // samples have 16 bits.
            const int step = depth == 8 ? 1 : 257;
            EXPECT_LE(largestDifference(out.get(), expected.get(), blot), step);
            // The GPU holds the reference in half floats, whose rounding is finer than an 8-bit step but not than a
            // 16-bit one; copying along the field keeps every sample as it is.
            const int rounding = depth == 8 || !onDevice ? 0 : 65535 / 1024;
            // The allowance is an integer division, 65535 / 1024 = 63 steps, and applies only to
            // 16-bit pictures rebuilt on the device. In the other three combinations the samples
            // outside the border must be identical.
            EXPECT_LE(largestDifference(out.get(), reference.get(), near, false), rounding);
        }
    }
}

TEST_F(PatchMatch, AHoleInALeafTextureIsFilledAlongItsPeriod)
{
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    // The software GPU keeps millions of tiny page-aligned blocks for these passes until its device closes, and the
    // sanitizer gives each block a page of its own: tens of gigabytes.
    GTEST_SKIP() << "the sanitizer gives each of the GPU driver's small aligned blocks a page";
#endif
    // Periods that divide neither the picture nor the hole, so that no level lines the cells up with its grid.
    struct Case {
        cv::Size picture;
        cv::Size period;
        cv::Rect hole;
    };
    // Each hole is larger than one period both ways, for example 37 by 29 over cells of 13 by 11,
    // so at least one whole cell has to be rebuilt rather than just its edge.
    for (const Case& test :
         {Case {{160, 120}, {13, 11}, {61, 43, 37, 29}}, Case {{150, 130}, {17, 23}, {50, 47, 41, 34}},
          Case {{201, 97}, {19, 9}, {90, 30, 33, 25}}}) {
        SCOPED_TRACE(testing::Message() << "period " << test.period.width << " x " << test.period.height);
        const cv::Mat texture = leafTexture(test.picture, test.period);
        cv::Mat blotted = texture.clone();
        blotted(test.hole).setTo(cv::Scalar(255, 0, 255, 255));
        const KXImagePtr reference = toImage(blotted, 8);
        const KXImagePtr expected = toImage(texture, 8);
        for (const bool onDevice : {true, false}) {
            const KXImagePtr out = fill(blotted, blotMask(test.picture, test.hole), reference.get(), onDevice);
            ASSERT_TRUE(out);
            // The mean is taken over the hole alone, so the intact surroundings can't dilute an
            // error. Of 255 levels, 6 are allowed, as the fill need not meet every thin vein
            // exactly.
            EXPECT_LE(meanDifference(out.get(), expected.get(), test.hole), 6.0) << (onDevice ? "voted" : "copied");
        }
    }
}

TEST_F(PatchMatch, ThePyramidHalvesUntilThePatchRadius)
{
    const PatchSSDDistanceMetric metric(3);
    Inpainting inpainting(periodicTexture(100, 80), blotMask({100, 80}, {40, 30, 8, 8}), &metric);
    ASSERT_OK(inpainting.build_pyramid());
    std::vector<cv::Size> sizes;
    for (const MaskedImage& level : inpainting.pyramid)
        sizes.push_back(level.image.size());
    // Odd sizes round down, as in 25 to 12 and 5 to 2. The list agrees with halving for as long as
    // the shorter side is greater than the radius of 3: 6 by 5 is halved once more, and 3 by 2 is
    // the end.
    EXPECT_EQ(sizes, (std::vector<cv::Size> {{100, 80}, {50, 40}, {25, 20}, {12, 10}, {6, 5}, {3, 2}}));

    // So thin a picture has one level, which still fills its hole.
    const cv::Mat strip = periodicTexture(40, 3);
    // The strip is 3 pixels high, no more than the patch radius, so no halving takes place. The
    // hole sits in its middle row.
    const cv::Mat stripMask = blotMask(strip.size(), {20, 1, 2, 1});
    Inpainting thin(strip.clone(), stripMask.clone(), &metric);
    ASSERT_OK(thin.build_pyramid());
    EXPECT_EQ(thin.pyramid.size(), 1u);
    const KXImagePtr reference = toImage(strip, 8);
    KXImagePtr out;
    ASSERT_OK(thin.inpaint(nullptr, reference.get(), true, out.out(), false, false, 1212));
    EXPECT_TRUE(out);
}

TEST_F(PatchMatch, AReferenceThatDoesNotFitGivesNothing)
{
    const cv::Mat texture = periodicTexture(40, 30);
    const cv::Mat mask = blotMask(texture.size(), {15, 10, 6, 6});
    // A single extra column is enough for the reference to be refused.
    const KXImagePtr wrongSize = toImage(periodicTexture(41, 30), 8);
    for (const bool onDevice : {true, false}) {
        // Handing in `status` keeps fill from recording the expected errors as test failures. Both
        // roads must give the same error for the same mistake.
        int status = 0;
        EXPECT_FALSE(fill(texture, mask, wrongSize.get(), onDevice, &status));
        EXPECT_EQ(status, kKXErrBadData);
        EXPECT_FALSE(fill(texture, mask, nullptr, onDevice, &status));
        EXPECT_EQ(status, kKXErrNoObject);
    }

    // The device reconstruction reads half floats only.
    KXGPUContext* context = nullptr;
    ASSERT_OK(getPatchMatchContext(context));
    std::shared_ptr<KXGPUImage> bytes, mask8, field, result;
    // The texture is uploaded in its 8-bit form, not as half floats, which is what the first call
    // below is refused for.
    ASSERT_OK(createPatchMatchImageFromMat(context, texture, bytes));
    ASSERT_OK(createPatchMatchImageFromMat(context, mask, mask8));
    // OpenCV takes rows before columns, so this field is 40 wide and 30 high like the texture.
    ASSERT_OK(createPatchMatchImageFromMat(context, cv::Mat::zeros(30, 40, CV_32SC4), field));
    const std::vector<float>& table = patchMatchSimilarityTable();
    EXPECT_EQ(KXPatchMatchReconstructGPU(context, bytes, mask8, field, field, table, 3, result), kKXErrNotImplemented);
    // This call and the next keep the 8-bit patch yet expect a different error, so the table's
    // length and the presence of the mask must be checked before the pixel format.
    EXPECT_EQ(KXPatchMatchReconstructGPU(context, bytes, mask8, field, field, {1.f}, 3, result), kKXErrBadParam);
    EXPECT_EQ(KXPatchMatchReconstructGPU(context, bytes, nullptr, field, field, table, 3, result), kKXErrBadParam);
    // The one result pointer went through all three refusals and must still be empty.
    EXPECT_FALSE(result);
}

// Records the progress commands in the order they arrive, each with the number that matters for
// it.
struct ProgressLog {
    std::vector<std::pair<KXProgressCmdType, int64_t>> events;

    // A static member fits the plain function pointer that the progress object takes; the log
    // itself travels through the context pointer. At the start of a stage the number is the count
    // of steps, and for every other command it is the value reached.
    static int listen(__KXProgress* progress, KXProgressCmdType command, void* context)
    {
        const int64_t value = command == kKXProgressCmdBeginStage ? KXProgressGetStageCount(progress)
                                                                  : KXProgressGetStageValue(progress);
        static_cast<ProgressLog*>(context)->events.emplace_back(command, value);
        return kKXNoError;
    }
};

TEST_F(PatchMatch, ReportsEveryEMIterationAndWhatItDoes)
{
    const PatchSSDDistanceMetric metric(3);
    const cv::Mat texture = periodicTexture(100, 80);
    Inpainting inpainting(texture.clone(), blotMask(texture.size(), {40, 30, 8, 8}), &metric);
    ASSERT_OK(inpainting.build_pyramid());
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    ProgressLog log;
    KXProgressAddCB(progress.get(), &ProgressLog::listen, &log);
    const KXImagePtr reference = toImage(texture, 8);
    KXImagePtr out;
    // Only the inpainting call runs under the capture, so text from the set-up can't get in front
    // of the first line expected below.
    testing::internal::CaptureStderr();
    const int status = inpainting.inpaint(progress.get(), reference.get(), true, out.out(), true, false, 1212);
    const std::string said = testing::internal::GetCapturedStderr();
    // The progress object was created before the log and so outlives it; the listener is taken off
    // while the log it points to still exists.
    KXProgressRemoveCB(progress.get(), &ProgressLog::listen, &log);
    ASSERT_OK(status);

    // Levels of 11, 9, ... 1 iterations: 36 steps in one stage.
    ASSERT_EQ(log.events.size(), 38u);
    EXPECT_EQ(log.events.front(), std::pair(kKXProgressCmdBeginStage, int64_t {36}));
    for (int64_t step = 1; step <= 36; ++step)
        EXPECT_EQ(log.events[size_t(step)], std::pair(kKXProgressCmdUpdateStage, step));
    EXPECT_EQ(log.events.back().first, kKXProgressCmdEndStage);

    std::string iteration = "EM Iteration: 0\n  NNF minimization started.\n  NNF minimization finished.\n"
                            "  Expectation source to target finished.\n  Expectation target to source finished.\n"
                            "  Minimization step finished.\n";
    // Searching backwards from position 0 can only match at the very beginning, so this is a test
    // for a prefix. Level 5 is the smallest picture, which shows that the work starts at the
    // coarse end.
    EXPECT_EQ(said.rfind("Inpainting level: 5\nInitialization done.\n" + iteration, 0), 0u) << said;
    EXPECT_NE(said.find("Inpainting level: 0\nInitialization done.\n" + iteration), std::string::npos) << said;
    size_t iterations = 0;
    // Each search begins one character after the last hit, so every heading is counted once. The
    // total has to agree with the steps reported to the progress object.
    for (size_t at = said.find("EM Iteration: "); at != std::string::npos; at = said.find("EM Iteration: ", at + 1))
        ++iterations;
    EXPECT_EQ(iterations, 36u);
}

TEST_F(PatchMatch, IdentityFieldsRebuildTheReferenceInWideAndTallWindows)
{
    // Votes take several words per pixel; these sizes would exceed the device's image side if the words all lay along
    // one axis, and the two shapes lay them out differently.
    KXGPUContext* context = nullptr;
    ASSERT_OK(getPatchMatchContext(context));
    for (const _KXRect bounds : {_KXRect {0, 0, 2100, 9}, _KXRect {0, 0, 9, 2100}}) {
        SCOPED_TRACE(testing::Message() << bounds.width << " x " << bounds.height);
        const KXImagePtr reference = makeTestPicture(bounds, {.depth = 16, .planes = 4, .translucent = true});
        // A field entry holds the row, the column and the distance of its match, in that order.
        // Pointing each pixel at itself with distance 0 means that every vote a pixel receives
        // carries its own value, so the average must give that value back.
        cv::Mat identity(bounds.height, bounds.width, CV_32SC4);
        for (int y = 0; y < bounds.height; ++y)
            for (int x = 0; x < bounds.width; ++x)
                identity.at<cv::Vec4i>(y, x) = {y, x, 0, 0};
        std::shared_ptr<KXGPUImage> patch, mask, field, result;
        ASSERT_OK(createPatchMatchImageFromKXImage(context, reference.get(), bounds, patch));
        ASSERT_OK(createPatchMatchImageFromMat(context, cv::Mat::zeros(bounds.height, bounds.width, CV_8UC1), mask));
        ASSERT_OK(createPatchMatchImageFromMat(context, identity, field));
        ASSERT_OK(
            KXPatchMatchReconstructGPU(context, patch, mask, field, field, patchMatchSimilarityTable(), 3, result));

        cv::Mat expected, rebuilt;
        // The comparison is with the uploaded patch rather than with the CPU picture, because the
        // upload has already rounded the 16-bit samples.
        ASSERT_OK(KXGPUOpenCVMatFromImage(context, patch.get(), CV_32FC4, expected));
        ASSERT_OK(KXGPUOpenCVMatFromImage(context, result.get(), CV_32FC4, rebuilt));
        // Exactly the half floats in which the device holds the reference.
        EXPECT_EQ(cv::norm(rebuilt, expected, cv::NORM_INF), 0.0);
        // Two black pictures would also be equal, so this makes sure that the reference had
        // something in it.
        EXPECT_GT(cv::norm(expected, cv::NORM_INF), 0.5);
    }
}

TEST_F(PatchMatch, AWideFloatReferenceIsCopiedIntoTheHoleAsItIs)
{
    // The device road reads its result back at 16 bits; copying along the field keeps a float picture's values.
    const cv::Mat texture = periodicTexture(96, 72);
    const cv::Rect blot(40, 30, 12, 10);
    cv::Mat blotted = texture.clone();
    blotted(blot).setTo(cv::Scalar(255, 0, 255, 255));
    // The blot's bytes of 255 and 0 become 3 and -1 here, the two ends of the range, so a blot
    // left in place would stand out from most of the texture.
    const KXImagePtr reference = toWideImage(blotted);
    const KXImagePtr expected = toWideImage(texture);
    const KXImagePtr out = fill(blotted, blotMask(texture.size(), blot), reference.get(), false);
    ASSERT_TRUE(out);
    ASSERT_EQ(KXImageGetDepth(out.get()), 32);
    // The starting values lie on the wrong side of the limits checked below, so both limits can be
    // met only by samples actually read from the hole.
    float lowest = 1, highest = 0, largest = 0;
    for (int y = blot.y; y < blot.br().y; ++y) {
        for (int x = blot.x; x < blot.br().x; ++x) {
            for (int c = 0; c < 4; ++c) {
                const float value = sampleAt(out.get(), x, y, c);
                lowest = std::min(lowest, value);
                highest = std::max(highest, value);
                largest = std::max(largest, std::abs(value - sampleAt(expected.get(), x, y, c)));
            }
        }
    }
    // One 8-bit step of the texture, spread over the range of 4 units.
    EXPECT_LE(largest, 4.0f / 255.0f);
    // A fill that clamped to the range 0 to 1 would fail this check and the next. The hole covers
    // texture bytes from 0 to 245, which are -1 and about 2.84 after spreading; alpha stays at 1.5
    // and can't satisfy either limit.
    EXPECT_LT(lowest, -0.5f);
    EXPECT_GT(highest, 2.5f);
}

TEST_F(PatchMatch, IdentityFieldsRebuildSignedAndLargeReferenceValues)
{
    KXGPUContext* context = nullptr;
    ASSERT_OK(getPatchMatchContext(context));
    const _KXRect bounds {0, 0, 23, 17};
    // Values of both signs, tiny (down to the smallest subnormal half float) and up to the largest half float, side by
    // side so that each pixel's neighbours vote values other than its own into the sums of their own pixels.
    const float kValues[] = {-0.75f, 1.5f, -0.001f, 3.25f, 250.0f, -4096.0f, 65504.0f, 0.5f,      -65504.0f,
                             0.0f,   2.0f, 0.0003f, 1e-5f, -1e-5f, 0x1p-24f, -3e-7f,   0.0010004f};
    KXImagePtr reference = KXImageMake(bounds, 32, 4);
    cv::Mat identity(bounds.height, bounds.width, CV_32SC4);
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x) {
            identity.at<cv::Vec4i>(y, x) = {y, x, 0, 0};
            // There are 17 values and none of the factors 3, 5 and 7 is a multiple of 17, so
            // direct neighbours in x, y and plane take different entries. Pixel (0, 0) begins with
            // entry 0, -0.75, and the pixel to its right with entry 3, 3.25.
            for (int c = 0; c < 4; ++c)
                reinterpret_cast<float*>(reference->pixel<uint8_t>(x, y) + c * reference->planeBytes())[0]
                    = kValues[size_t(x * 3 + y * 5 + c * 7) % std::size(kValues)];
        }
    }
    std::shared_ptr<KXGPUImage> patch, mask, field, result;
    ASSERT_OK(createPatchMatchImageFromKXImage(context, reference.get(), bounds, patch));
    ASSERT_OK(createPatchMatchImageFromMat(context, cv::Mat::zeros(bounds.height, bounds.width, CV_8UC1), mask));
    ASSERT_OK(createPatchMatchImageFromMat(context, identity, field));
    ASSERT_OK(KXPatchMatchReconstructGPU(context, patch, mask, field, field, patchMatchSimilarityTable(), 3, result));

    cv::Mat rebuilt, values;
    ASSERT_OK(KXGPUOpenCVMatFromImage(context, result.get(), CV_32FC4, rebuilt));
    // The uploaded patch is read back as the yardstick, since most of the listed values change
    // slightly when they become half floats.
    ASSERT_OK(KXGPUOpenCVMatFromImage(context, patch.get(), CV_32FC4, values));
    int wrong = 0;
    std::string first;
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Exactly the half float in which the device holds the reference.
                const float want = values.at<cv::Vec4f>(y, x)[c];
                const float got = rebuilt.at<cv::Vec4f>(y, x)[c];
                // Checks the upload itself: rounding to a half float moves a normal value by at
                // most 1 part in 2048, and a subnormal one by at most half of the smallest step of
                // 2^-24, which is the 2^-25 added here.
                EXPECT_LE(std::abs(want - sampleAt(reference.get(), x, y, c)), std::abs(want) / 2048 + 0x1p-25f);
                // Equality must be exact, and a NaN counts as wrong because it equals nothing.
                // Mismatches are counted and only the first is kept, so a broken pass gives one
                // message instead of up to 1564.
                if (got == want)
                    continue;
                if (wrong++ == 0)
                    first = testing::PrintToString(std::tuple(x, y, c, want, got));
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "first (x, y, plane, reference, rebuilt): " << first;
}

TEST_F(PatchMatch, TheReconstructionHandsOutFloatVoteImagesOfItsSums)
{
    // With single-pixel patches (radius 0) the source-to-target field sends the listed pixels' votes to their targets,
    // and the target-to-source field lets one pixel take the vote of another; no other entry votes. Patches of radius
    // 1 spread the same votes over their neighbours.
    constexpr int kWidth = 10, kHeight = 7;
    // One contribution: the pixel that gives its value and the distance that decides, through the
    // similarity table, how much it weighs.
    struct Vote {
        cv::Point from;
        int distance;
    };
    // A target with all the votes it receives. `backward` chooses the field that carries them: a
    // forward entry sits at the giving pixel, a backward one at the receiving pixel, which
    // therefore has room for a single vote.
    struct Case {
        cv::Point to;
        std::vector<Vote> votes;
        bool backward = false;
    };
    // No giving pixel appears twice among the forward votes, as a later one would overwrite the
    // entry of the earlier. The distances are mixed to cover full weight, tiny weights and sums of
    // very unequal ones.
    const std::vector<Case> cases {
        {{2, 2}, {{{7, 5}, 0}}},
        // Weights of a few millionths, from distances near the end of the table.
        {{5, 4}, {{{1, 1}, 6540}, {{3, 6}, 6520}}},
        {{8, 1}, {{{0, 6}, 6553}, {{9, 6}, 3000}, {{4, 0}, 6300}}},
        {{6, 6}, {{{2, 5}, 6554}}},
        {{0, 3}, {{{9, 0}, 100}}, true},
    };
    const _KXRect bounds {0, 0, kWidth, kHeight};
    KXImagePtr reference = KXImageMake(bounds, 32, 4);
    const float kValues[]
        = {0.25f, -1.5f, 3.0f, 0.625f, 0.0f, 7.5f, -0.125f, 1.0f, 0.75f, 1e-5f, -0.0010004f, 0x1p-24f};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
                reinterpret_cast<float*>(reference->pixel<uint8_t>(x, y) + c * reference->planeBytes())[0]
                    = kValues[size_t(x * 5 + y * 3 + c * 2) % std::size(kValues)];
    // Entries that aren't listed point to pixel (0, 0) at distance 65535, whose weight has to be 0
    // for them to stay silent. The table must be long enough for that index, as it is looked up
    // for every pixel below.
    cv::Mat forward(kHeight, kWidth, CV_32SC4, cv::Scalar(0, 0, 65535, 0));
    cv::Mat backward = forward.clone();
    for (const Case& test : cases) {
        for (const Vote& vote : test.votes) {
            // The row goes before the column. The vote from (1, 1) to (5, 4) at distance 6540, for
            // instance, is stored at column 1, row 1 as {4, 5, 6540, 0}.
            if (test.backward)
                backward.at<cv::Vec4i>(test.to) = {vote.from.y, vote.from.x, vote.distance, 0};
            else
                forward.at<cv::Vec4i>(vote.from) = {test.to.y, test.to.x, vote.distance, 0};
        }
    }

    KXGPUContext* context = nullptr;
    ASSERT_OK(getPatchMatchContext(context));
    const std::vector<float>& table = patchMatchSimilarityTable();
    for (const int radius : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "radius " << radius);
        std::shared_ptr<KXGPUImage> patch, mask, forwardField, backwardField, result, colourVotes, alphaVotes;
        ASSERT_OK(createPatchMatchImageFromKXImage(context, reference.get(), bounds, patch));
        ASSERT_OK(createPatchMatchImageFromMat(context, cv::Mat::zeros(kHeight, kWidth, CV_8UC1), mask));
        ASSERT_OK(createPatchMatchImageFromMat(context, forward, forwardField));
        ASSERT_OK(createPatchMatchImageFromMat(context, backward, backwardField));
        ASSERT_OK(KXPatchMatchReconstructGPU(context, patch, mask, forwardField, backwardField, table, radius, result,
                                             &colourVotes, &alphaVotes));
        ASSERT_TRUE(colourVotes && alphaVotes);
        // The colour sums take four channels, three weighted colours and the total weight; alpha
        // takes two, its weighted sum and a weight of its own.
        EXPECT_EQ(colourVotes->storageFormat(), KXGPUFormat::R32G32B32A32_SFLOAT);
        EXPECT_EQ(alphaVotes->storageFormat(), KXGPUFormat::R32G32_SFLOAT);
        for (const auto& votes : {colourVotes, alphaVotes})
            EXPECT_EQ(cv::Size(votes->extent().x, votes->extent().y), cv::Size(kWidth, kHeight));
        cv::Mat colours, alphas, rebuilt, values;
        ASSERT_OK(KXGPUOpenCVMatFromImage(context, colourVotes.get(), CV_32FC4, colours));
        ASSERT_OK(KXGPUOpenCVMatFromImage(context, alphaVotes.get(), CV_32FC2, alphas));
        ASSERT_OK(KXGPUOpenCVMatFromImage(context, result.get(), CV_32FC4, rebuilt));
        ASSERT_OK(KXGPUOpenCVMatFromImage(context, patch.get(), CV_32FC4, values));

        // The votes as described, in exact arithmetic.
        cv::Mat expectedColours(kHeight, kWidth, CV_64FC4, cv::Scalar::all(0));
        cv::Mat expectedAlphas(kHeight, kWidth, CV_64FC2, cv::Scalar::all(0));
        // Both fields add to the same sums. Only the roles change: in the forward field the
        // entry's own pixel gives, in the backward field it receives.
        for (const int direction : {1, 0}) {
            const cv::Mat& field = direction ? forward : backward;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const cv::Vec4i entry = field.at<cv::Vec4i>(y, x);
                    const double weight = table[size_t(entry[2])];
                    // Entries of weight 0 are passed over entirely, so the filler entries add
                    // nothing to pixel (0, 0) or its neighbours.
                    for (int dy = -radius; dy <= radius && weight > 0; ++dy) {
                        for (int dx = -radius; dx <= radius; ++dx) {
                            // Both ends move by the same offset, so a patch votes pixel by pixel.
                            // With radius 1 and offset (-1, 0), the entry at (1, 1) that points to
                            // (5, 4) lets pixel (0, 1) vote for pixel (4, 4).
                            const cv::Point own(x + dx, y + dy), match(entry[1] + dx, entry[0] + dy);
                            const cv::Point p = direction ? own : match, q = direction ? match : own;
                            const cv::Rect inside(0, 0, kWidth, kHeight);
                            // A pair counts only if both of its pixels are in the picture. For the
                            // vote from (0, 6) at radius 1, the offsets to the left and downwards
                            // leave the picture at the giving end and are dropped, although the
                            // target is inside.
                            if (!inside.contains(p) || !inside.contains(q))
                                continue;
                            // Taken from the patch as read back from the device, so the rounding
                            // on upload is part of the expectation and doesn't show as an error.
                            const cv::Vec4f value = values.at<cv::Vec4f>(p);
                            // The constant 1 in the last channel adds up the bare weights, which
                            // become the divisor of the average later on.
                            expectedColours.at<cv::Vec4d>(q) += cv::Vec4d(value[0], value[1], value[2], 1) * weight;
                            expectedAlphas.at<cv::Vec2d>(q) += cv::Vec2d(value[3], 1) * weight;
                        }
                    }
                }
            }
        }
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                const cv::Vec4d want = expectedColours.at<cv::Vec4d>(y, x);
                const cv::Vec4f got = colours.at<cv::Vec4f>(y, x);
                // The weights and the weighted values add up exactly and come out within a float's rounding.
                EXPECT_NEAR(got[3], want[3], want[3] * 1e-6);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[c], want[c], std::abs(want[c]) * 1e-6) << "channel " << c;
                const cv::Vec2d wantAlpha = expectedAlphas.at<cv::Vec2d>(y, x);
                const cv::Vec2f gotAlpha = alphas.at<cv::Vec2f>(y, x);
                EXPECT_NEAR(gotAlpha[1], wantAlpha[1], wantAlpha[1] * 1e-6);
                EXPECT_NEAR(gotAlpha[0], wantAlpha[0], std::abs(wantAlpha[0]) * 1e-6);
                // The result is their average, or, without votes, the pixel as it was.
                const cv::Vec4f average = want[3] > 0 ? cv::Vec4f(want[0] / want[3], want[1] / want[3],
                                                                  want[2] / want[3], wantAlpha[0] / wantAlpha[1])
                                                      : values.at<cv::Vec4f>(y, x);
                // More room than for the sums, because the averages go through half floats: 1 /
                // 1024 is the widest relative gap between neighbouring normal half floats, and
                // 2^-24 is the smallest step near zero, needed where the average itself is tiny or
                // 0.
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(rebuilt.at<cv::Vec4f>(y, x)[c], average[c], std::abs(average[c]) / 1024 + 0x1p-24f)
                        << "channel " << c;
            }
        }
    }
}

} // namespace
