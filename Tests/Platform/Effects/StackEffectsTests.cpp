/*
 * Checks the curve, white balance, trimap, median and face-finding effects, and the task queue,
 * against results that are mostly small enough to work out by hand. Each test builds its own
 * inputs and shares no state with the others, so they can run in any order. Error paths are
 * checked beside the good ones: an empty curve, an unknown mode, a null image and a cancelled
 * search each have a status of their own to return. The portrait test needs the sample photos and
 * is skipped where they are absent.
 */
#include "Platform/Core/CBaseTaskQueue.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Effects/KXEffectsCurves.h"
#include "Platform/Effects/KXEffectsFace.h"
#include "Platform/Effects/KXEffectsTrimap.h"
#include "Platform/Effects/KXEffectsWhiteBalance.h"
#include "Tests/Support/TestSupport.h"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <vector>

TEST(EffectsCurves, ResizesLinearlyAndComposesTheMasterAfterTheChannel)
{
    // Two points stretched over 256 entries put the ends at entries 0 and 255, so entry i is i /
    // 255; entry 51, for example, is 0.2.
    const float ramp[2] = {0, 1};
    std::vector<float> table(256);
    ASSERT_EQ(KXEffectsResizeCurve(2, ramp, 256, table.data()), kKXNoError);
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(table[i], i / 255.0f, 1e-6f);
    // A single point leaves nothing to interpolate between, so its value fills the table.
    const float flat[1] = {0.25f};
    ASSERT_EQ(KXEffectsResizeCurve(1, flat, 256, table.data()), kKXNoError);
    EXPECT_EQ(table[200], 0.25f);
    EXPECT_EQ(KXEffectsResizeCurve(0, flat, 256, table.data()), kKXErrBadParam);

    // Master squares its input, the channel halves it: the combination is (x/2)^2.
    std::vector<float> master(256), channel(256), result(256);
    for (int i = 0; i < 256; ++i) {
        const float x = i / 255.0f;
        master[i] = x * x;
        channel[i] = x / 2;
    }
    // The order matters: at x = 1 the channel gives 0.5 and the master 0.25, while the other way
    // round would give 0.5. An input of 0.5 falls at 127.5 in the master's table, between entries
    // about 0.004 apart, so the tolerance of 2e-3 allows for either neighbour.
    ASSERT_EQ(KXEffectsConcatCurves(1, master.data(), channel.data(), result.data()), kKXNoError);
    for (int i = 0; i < 256; i += 15)
        EXPECT_NEAR(result[i], (i / 510.0f) * (i / 510.0f), 2e-3f);
}

TEST(EffectsWhiteBalance, PresetsWarmOrCoolAsTheirLightAsks)
{
    // Neither starting value is a possible default, so the zeros below must have been written by
    // the call.
    float t = 1.5f, u = -1;
    ASSERT_EQ(KXEffectsWhiteBalanceTemperatureAndTint(nullptr, kKXEffectsWhiteBalanceAsShot, &t, &u), kKXNoError);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(u, 0);
    // Set again because the call before zeroed them; the custom mode has to leave the caller's own
    // values alone.
    t = 1.5f;
    u = -1;
    ASSERT_EQ(KXEffectsWhiteBalanceTemperatureAndTint(nullptr, kKXEffectsWhiteBalanceCustom, &t, &u), kKXNoError);
    EXPECT_EQ(t, 1.5f);
    EXPECT_EQ(u, -1);

    // Gives the temperature and tint of a preset for one fixed profile, and checks on the way that
    // the temperature stays within -4 to 4.
    const auto shift = [](int mode) {
        float t = 0, u = 0;
        const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
        EXPECT_EQ(KXEffectsWhiteBalanceTemperatureAndTint(profile.get(), mode, &t, &u), kKXNoError);
        EXPECT_GE(t, -4);
        EXPECT_LE(t, 4);
        return std::pair(t, u);
    };
    EXPECT_NEAR(shift(kKXEffectsWhiteBalanceDaylight).first, 0, 0.02f);
    const float cloudy = shift(kKXEffectsWhiteBalanceCloudy).first;
    const float shade = shift(kKXEffectsWhiteBalanceShade).first;
    const float tungsten = shift(kKXEffectsWhiteBalanceTungsten).first;
    EXPECT_GT(cloudy, 0);
    EXPECT_GT(shade, cloudy);
    EXPECT_LT(tungsten, -0.5f);
    // A mode that is none of the presets is an error, not a silent zero.
    EXPECT_EQ(KXEffectsWhiteBalanceTemperatureAndTint(nullptr, 42, &t, &u), kKXErrBadParam);
}

namespace {

// Counts its runs in a counter that the tasks of a test share, and notes whether its completion
// hook was called.
class CountingTask : public CBaseTask {
public:
    explicit CountingTask(std::atomic<int>& counter)
        : mCounter(counter)
    {
    }
    int run() override
    {
        ++mCounter;
        // The queue test expects this value back from status(), so the two must change together.
        return 7;
    }
    void didRun() override { ranHook = true; }
    bool ranHook = false;

private:
    // Held by reference, so the counter must outlive the tasks; the test declares it before them
    // and it is therefore destroyed after them.
    std::atomic<int>& mCounter;
};

} // namespace

TEST(TaskQueue, RunsEveryTaskAndReportsItsStatus)
{
    std::atomic<int> counter = 0;
    std::vector<KXSharedPtrCpp<CountingTask>> tasks;
    {
        // The inner scope lets go of the queue before the hooks are checked, while the vector
        // outside keeps the tasks alive to be asked.
        auto queue = KXMakeShared<CBaseTaskQueue>();
        ASSERT_EQ(queue->initialize("TestQueue", 2, 2), kKXNoError);
        for (int i = 0; i < 10; ++i) {
            tasks.push_back(KXMakeShared<CountingTask>(counter));
            ASSERT_EQ(queue->push(tasks.back()), kKXNoError);
        }
        // Waiting for one task says nothing about the other nine, so the count is compared only
        // after waitAll().
        tasks.front()->wait();
        EXPECT_TRUE(tasks.front()->isDone());
        queue->waitAll();
        EXPECT_EQ(counter, 10);
    }
    for (const auto& task : tasks) {
        EXPECT_EQ(task->status(), 7);
        EXPECT_TRUE(task->ranHook);
    }
}

TEST(EffectsTrimap, MarksTheBandUnknownAndSplitsTheRest)
{
    KXImagePtr mask = KXImageMake({0, 0, 8, 1}, 8, 1);
    // Pixels 2 and 3, at 100 and 200, are the soft edge between plain background and plain
    // foreground.
    const uint8_t values[8] = {0, 0, 100, 200, 255, 255, 255, 0};
    for (int x = 0; x < 8; ++x)
        mask->pixel<uint8_t>(x, 0)[0] = values[x];
    KXImagePtr stroke = KXImageMake({0, 0, 8, 1}, 8, 1);
    const _KXRect area {0, 0, 8, 1};
    // The binary mask is 255 where the mask is neither 0 nor 255, so both a 0 (pixel 1) and a 255
    // (pixel 4) come out as 0.
    ASSERT_EQ(KXEffectsBinaryMask(mask.get(), stroke.get(), &area), kKXNoError);
    EXPECT_EQ(stroke->pixel<uint8_t>(1, 0)[0], 0);
    EXPECT_EQ(stroke->pixel<uint8_t>(2, 0)[0], 255);
    EXPECT_EQ(stroke->pixel<uint8_t>(3, 0)[0], 255);
    EXPECT_EQ(stroke->pixel<uint8_t>(4, 0)[0], 0);

    KXImagePtr trimap = KXImageMake({0, 0, 8, 1}, 8, 1);
    ASSERT_EQ(KXEffectsSetTrimap(mask.get(), trimap.get(), stroke.get(), {0, 0, 8, 1}, 0), kKXNoError);
    // Pixels under the stroke become 128 whatever their mask value; the others keep the 0 or 255
    // of the mask.
    const uint8_t expected[8] = {0, 0, 128, 128, 255, 255, 255, 0};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(trimap->pixel<uint8_t>(x, 0)[0], expected[x]) << x;
}

TEST(EffectsMedian, FillsTheRectangleWithTheNeighbourhoodsMedian)
{
    KXImagePtr source = KXImageMake({0, 0, 5, 5}, 8, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            for (int p = 0; p < 3; ++p)
                source->pixel<uint8_t>(x, y)[p] = uint8_t((x == 2 && y == 2) ? 250 : 10 * p + x);
    // The output covers just the pixel at (2, 2), in the same coordinates as the source.
    KXImagePtr out = KXImageMake({2, 2, 1, 1}, 8, 3);
    const _KXRect area2 {2, 2, 1, 1};
    ASSERT_EQ(KXEffectsMedian(source.get(), out.get(), &area2, 1), kKXNoError);
    // The outlier in the middle is ignored; the median of columns 1 to 3 is column 2.
    EXPECT_EQ(out->pixel<uint8_t>(2, 2)[0], 2);
    // The nine values of this channel are 21 three times, 22 twice, 23 three times and 250;
    // sorted, the fifth is 22.
    EXPECT_EQ(out->pixel<uint8_t>(2, 2)[2], 22);
}

TEST(EffectsFaces, FindsTheFaceAndEyesOfAPortrait)
{
    SKIP_WITHOUT_SAMPLES();
    KXDocPtr doc;
    ASSERT_EQ(KXImageFormatCreateDocFromFile(CFURL::fromPath(samplePath("photos/portrait.png")).get(), nullptr, nullptr,
                                             doc.out()),
              kKXNoError);
    const __KXImage* full = KXDocGetCompositeOrFirstLayerImage(doc);
    KXSharedPtrC<__KXImage> image;
    // The search sees the photo with its longer side at 900 pixels.
    ASSERT_EQ(KXImageCreateScaledImage(full, 900.0 / 2048, image.out()), kKXNoError);

    int count = 0;
    std::vector<KXEffectsFace> faces;
    std::vector<KXProgressCmdType> commands;
    // Returning true lets the search go on; the commands are kept to check that it opens with
    // begin and closes with end.
    const std::function<bool(KXProgressCmdType)> progress = [&](KXProgressCmdType command) {
        commands.push_back(command);
        return true;
    };
    ASSERT_EQ(KXEffectsFindFaces(image, false, count, faces, &progress), kKXNoError);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(faces.size(), 1u);
    const KXEffectsFace& face = faces[0];
    // The face of the portrait lies in the middle of its upper half (in 900-pixel space, about x 130-430, y 150-500).
    EXPECT_GT(face.center.x, 200);
    EXPECT_LT(face.center.x, 400);
    EXPECT_GT(face.center.y, 250);
    EXPECT_LT(face.center.y, 450);
    EXPECT_FLOAT_EQ(face.radius, face.bounds.width * 0.5f);
    EXPECT_TRUE(face.flags & KXEffectsFace::kRightEyeValid);
    EXPECT_TRUE(face.flags & KXEffectsFace::kLeftEyeValid);
    // Right and left are the person's own, so the right eye has the smaller x in the picture.
    EXPECT_LT(face.eyeRight.x, face.eyeLeft.x);
    EXPECT_LT(std::abs(face.angle), 15);
    EXPECT_EQ(face.landmarks[0].x, 0);
    EXPECT_EQ(commands.front(), kKXProgressCmdBegin);
    EXPECT_EQ(commands.back(), kKXProgressCmdEnd);

    const std::function<bool(KXProgressCmdType)> cancel = [](KXProgressCmdType) { return false; };
    EXPECT_EQ(KXEffectsFindFaces(image, false, count, faces, &cancel), kKXErrCancelled);
    // The count was 1 from the search before, so a cancelled search must reset it.
    EXPECT_EQ(count, 0);
}

TEST(EffectsFaces, FindsNoFaceInAPlainImage)
{
    KXImagePtr image = KXImageMake({0, 0, 200, 150}, 8, 3);
    // Starts at -1 so that the 0 below has to come from the search itself.
    int count = -1;
    std::vector<KXEffectsFace> faces;
    ASSERT_EQ(KXEffectsFindFaces(image.get(), true, count, faces, nullptr), kKXNoError);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(KXEffectsFindFaces(nullptr, true, count, faces, nullptr), kKXErrBadParam);
}
