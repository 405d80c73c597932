/*
 * Runs pixel jobs directly, through the shared creator and through creators of a test's own, and
 * checks their pixels, textures, error codes, callbacks and log lines. Rendered pictures are
 * compared with a CPU rendering of the same image, and textures are first read back through a
 * download job. The later tests cover what holds the results: pixel pairs with a CPU and a GPU
 * copy, and the ring buffer between a renderer and the screen. Tests that stop a creator or fill
 * its queue before the start make their own, since a stopped creator refuses further jobs. Cases
 * that need a fresh or an exiting process start this program again with one disabled test
 * selected.
 */
#include "Common/KXCoreImage/Engine/KXCorePixelJobBlit.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJobDownloadTexture.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJobLoadTexture.h"
#include "Common/KXCoreImage/Engine/KXCoreRenderJob.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXCoreImage/Engine/TestFilters.h"

#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <future>
#include <latch>
#include <random>
#include <thread>

namespace {

// The origin is away from zero, so a picture left in place (x from 200 to 249, y from 100 to 139)
// can be told from one moved to the origin.
constexpr _KXRect kBounds {200, 100, 50, 40};

/// A creator that a test may shut down.
class OwnCreator final : public KXCorePixelCreator {
public:
    // The using declaration below makes processSyncJobImpl public, so that a test can hand it a
    // job without going through renderJobSync.
    OwnCreator() = default;
    using KXCorePixelCreator::processSyncJobImpl;
};

// A job whose work is any callable, so a test decides what run() meets: a result code, an
// exception or a wait that holds the thread up.
class FunctionJob final : public KXCorePixelJobBase {
public:
    explicit FunctionJob(std::function<int()> work)
        : mWork(std::move(work))
    {
    }

    OutputMode outputMode() const override { return kOutputModePixels; }

private:
    // Called from the base class's run(), which turns anything thrown here into kKXErrGeneric.
    int runImpl() override { return mWork(); }

    std::function<int()> mWork;
};

class JobTest : public RenderTest {
protected:
    // Makes a GPU job for the fixture's image. Tests in which one queued job must replace another
    // give both the same type.
    KXSharedPtrCpp<KXCorePixelJob> makeJob(const QString& type = {}) const
    {
        auto job = KXMakeShared<KXCorePixelJob>(mImage, kOnGPU);
        job->setType(type);
        return job;
    }

    static KXCorePixelCreator& creator() { return *KXCorePixelCreator::sharedInstance(); }

    // Reads a texture back through the shared creator. A failed download is reported with EXPECT,
    // because ASSERT can't be used in a function that returns a value; the caller then compares
    // whatever `pixels` holds.
    static KXImagePtr download(KXGPUTexture* texture)
    {
        KXImagePtr pixels;
        EXPECT_OK(creator().createDownloadPixelsSync(texture, pixels));
        return pixels;
    }

    const Image mImage = boxOf(makeTestImage(kBounds));
};

/// The lines that the creator itself logged.
int creatorLines(const LogCapture& log)
{
    // Counts by the source file that a line names, so lines logged elsewhere for the same failure
    // are left out.
    const QString text = QString::fromStdString(log.text());
    return int(text.count("of KXCorePixelCreator.cpp"));
}

/// What `startup` answers in another process of this program, one that has chosen an engine but not started the GPU.
int startupWithoutADevice()
{
    // This process may already have a GPU device from other tests, so the question is put to a
    // fresh one.
    QProcess child;
    // The filter picks that single test; it is disabled to stay out of ordinary runs, so the first
    // flag is needed as well.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=EngineWithoutADevice.DISABLED_Starts"});
    // The answer is -1 when the child doesn't finish within 60 seconds, and also when it printed
    // no startup line.
    if (!child.waitForFinished(60'000))
        return -1;
    const QByteArray output = child.readAllStandardOutput();
    // The marker is 8 characters long, so the number begins at `at + 8` and ends at the line
    // break: "startup 5\n" gives 5. The disabled test must keep printing exactly this form.
    const qsizetype at = output.indexOf("startup ");
    return at < 0 ? -1 : output.mid(at + 8).split('\n').first().toInt();
}

} // namespace

// Checks colour profile, depth and mask conversion on one CPU job that is run three times, the
// last time with an image that can't be rendered.
TEST_F(JobTest, ConvertsItsPixelsAsAsked)
{
    const KXImagePtr expected = renderImage(mImage, kOnCPU);
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    ASSERT_OK(KXColorProfileConvertProfile(KXColorProfileCreateStandard(kKXColorProfileProPhoto22).get(), srgb,
                                           expected, expected, kBounds, kKXRenderingIntentRelativeColorimetric));
    // A job moves its pixels to the origin unless setPixelOriginToZero(false) is called, so the
    // expected picture has to move as well. The job's drawR still names the place in the image.
    KXImageAdjustOrigin(expected, {});

    KXCorePixelJob job(mImage, kOnCPU);
    job.setColorProfile(srgb);
    job.setDepth(8);
    ASSERT_OK(creator().renderJobSync(&job));
    EXPECT_EQ(job.drawR(), mImage->extent());
    EXPECT_EQ(job.pixels()->depth(), 8);
    // The job's pixels have 8 bits, so one step of 1/255 is allowed for rounding.
    EXPECT_TRUE(picturesMatch(job.pixels(), expected, 1.0f / 255));

    // From here the job is run directly, without a creator; that works because a CPU job needs no
    // GPU context.
    job.setConvertToMask(true);
    ASSERT_OK(job.run());
    EXPECT_EQ(job.pixels()->planes(), 1);

    job.setImage(KXCoreImage::imageFromKXCoreFilter(mImage->rootFilter(), {}));
    EXPECT_EQ(job.run(), kKXErrBadData);
    // A failed run must also drop the mask that the run before left, or the old picture would pass
    // for the new one.
    EXPECT_FALSE(job.pixels());
}

TEST_F(JobTest, RendersTexturesInOneGoAndInStagesAlike)
{
    const KXImagePtr expected = renderImage(mImage, kOnCPU);
    // The same image is rendered without a type and as "SmoothZoom", and both must end in the same
    // mipmapped texture.
    for (const char* type : {"", "SmoothZoom"}) {
        const auto job = makeJob(type);
        job->setOutputModeTexture(true);
        // Keeps the texture at the image's own bounds, where the expected picture lies.
        job->setPixelOriginToZero(false);
        job->setGenerateMipmaps(true);
        ASSERT_OK(creator().renderJobSync(job));
        EXPECT_TRUE(job->texture()->mipmap());
        EXPECT_TRUE(picturesMatch(download(job->texture()).get(), expected, 2 * kHalfFloatTolerance));
    }
}

// A context that the caller keeps, such as a view's, outlives the jobs that draw into it and the GPU contexts that
// those were lent for their run: each job gives the caller's context back as it found it.
TEST_F(JobTest, ACallersContextOutlivesTheGPUContextsOfTheJobsThatDrewIntoIt)
{
    KXSharedPtrCpp<KXGPUTexture> destination;
    ASSERT_OK(context()->createTexture({KXRectToKXRectF(kBounds), 16, 4}, destination.outRef()));
    const auto callers = KXMakeShared<KXCoreContext>();
    ASSERT_OK(callers->initializeWithDesc({.texture = destination.get(),
                                           .filterPathHint = kKXCoreFilterPathGPU,
                                           .destinationKind = kKXCoreDestinationTexture}));
    const KXImagePtr expected = renderImage(mImage, kOnCPU);

    // Draws the image into the caller's destination with a job that lives only for this call.
    // `lent` may be null, and the job must then manage with the caller's context alone.
    const auto drawInto = [&](std::shared_ptr<KXGPUContext> lent) {
        KXCorePixelJob job(mImage, kOnGPU);
        job.setOutputMode(KXCorePixelJobBase::kOutputModeTexturePreviewer);
        job.setContext(callers.get());
        job.setGPUContext(std::move(lent));
        EXPECT_OK(job.run());
        EXPECT_TRUE(picturesMatch(download(destination.get()).get(), expected, kHalfFloatTolerance));
    };
    std::shared_ptr<KXGPUContext> lent;
    ASSERT_OK(device()->createContext(lent));
    // The weak pointer watches the context without keeping it alive. The strong one is moved into
    // the job, since a copy kept here would stop `gone` from ever expiring.
    const std::weak_ptr<KXGPUContext> gone = lent;
    drawInto(std::move(lent));

    // The lent context goes once the GPU is done with it; the caller's context draws on its own after that.
    ASSERT_TRUE(waitUntil([&] { return gone.expired(); }));
    // If the caller's context still referred to the lent one, this drawing would reach an object
    // that has been destroyed.
    ASSERT_OK(callers->beginContext());
    EXPECT_OK(callers->drawImageFromRectToRect(mImage, KXRectToKXRectF(kBounds), KXRectToKXRectF(kBounds)));
    EXPECT_OK(callers->endContext());
    EXPECT_TRUE(picturesMatch(download(destination.get()).get(), expected, kHalfFloatTolerance));
    drawInto(nullptr);

    // A texture job draws through the caller's context as well, into a texture of its own that the context keeps.
    ASSERT_OK(device()->createContext(lent));
    const std::weak_ptr<KXGPUContext> goneToo = lent;
    {
        // The inner scope ends the job's life before the wait, so the job itself can't be what
        // keeps the lent context or the texture.
        KXCorePixelJob job(mImage, kOnGPU);
        job.setOutputModeTexture(true);
        job.setPixelOriginToZero(false);
        job.setContext(callers.get());
        job.setGPUContext(std::move(lent));
        ASSERT_OK(job.run());
        EXPECT_EQ(callers->destTexture(), job.texture());
    }
    ASSERT_TRUE(waitUntil([&] { return goneToo.expired(); }));
    ASSERT_OK(callers->beginContext());
    EXPECT_OK(callers->drawImageFromRectToRect(mImage, KXRectToKXRectF(kBounds), KXRectToKXRectF(kBounds)));
    EXPECT_OK(callers->endContext());
    // The job that made this texture is gone by now, so the texture is there only because the
    // caller's context holds it.
    EXPECT_TRUE(picturesMatch(download(callers->destTexture()).get(), expected, kHalfFloatTolerance));

    // A texture is made through the job's GPU context, so without one there is none to make.
    KXCorePixelJob texture(mImage, kOnGPU);
    texture.setOutputModeTexture(true);
    EXPECT_EQ(texture.run(), kKXErrNoObject);
}

TEST_F(JobTest, FallsBackToTheCPUWhereTheGPUCantBeUsed)
{
    // The job asks for the GPU, but its image has no GPU path. The fallback is recorded in the
    // job, whose renderMode() reads CPU afterwards.
    KXCorePixelJob withoutGPUPath(boxOf(probeOf(mImage, [](_KXRectF) { return kKXNoError; })), kOnGPU);
    // This creator was never started and has no engine thread, so success means that the job was
    // rendered on the calling thread. A job that stays on the GPU gets kKXErrNotReady in this
    // state.
    ASSERT_OK(OwnCreator().renderJobSync(&withoutGPUPath));
    EXPECT_EQ(withoutGPUPath.renderMode(), kOnCPU);

    KXCorePixelJob texture(mImage, KXCorePixelJob::kRenderModeAuto);
    texture.setOutputModeTexture(true);
    // The switch is static and so shared by all creators. It has to be turned on again before the
    // test ends, which is why the check between is an EXPECT: a failing ASSERT would return and
    // leave the GPU off for the tests that follow.
    KXCorePixelCreator::setGPURender(false);
    EXPECT_EQ(creator().renderJobSync(&texture), kKXErrBadData);
    KXCorePixelCreator::setGPURender(true);
}

TEST_F(JobTest, TurnsAnExceptionIntoAnErrorAndStillCallsBack)
{
    // Whatever is thrown, the job failed.
    const std::function<int()> throwers[] = {
        []() -> int { throw std::runtime_error("lost"); },
        []() -> int { throw std::bad_alloc(); },
        []() -> int { throw 1016; },
    };
    // The int isn't derived from std::exception, so only a catch-all handler stops it; the two
    // others also arrive as the same generic error.
    for (const auto& thrower : throwers) {
        FunctionJob job(thrower);
        int seen = 0;
        // Reads the error from inside the callback, so the job must store its result before it
        // calls back.
        job.setCB([&](KXCorePixelJobBase* done) { seen = done->error(); });
        EXPECT_EQ(job.run(), kKXErrGeneric);
        EXPECT_EQ(seen, kKXErrGeneric);
    }
    // A callback that throws ends its call: cancelling it afterwards doesn't wait for a call still counted as running.
    FunctionJob job([] { return kKXNoError; });
    job.setCB([](KXCorePixelJobBase*) { throw std::runtime_error("callback"); });
    // The work succeeded, and the exception from the callback doesn't change what run() answers.
    EXPECT_OK(job.run());
    job.cancelCB();
    EXPECT_FALSE(job.hasCallback());
}

// Holds a callback in the middle of its call, cancels it from a second thread, and checks that the
// cancel returned only after the callback had finished.
TEST_F(JobTest, CancellingACallbackWaitsForItsRunningCall)
{
    std::latch entered(1);
    std::latch leave(1);
    std::atomic<bool> hasLeft = false;
    FunctionJob job([] { return kKXNoError; });
    job.setCB([&](KXCorePixelJobBase*) {
        entered.count_down();
        leave.wait();
        hasLeft = true;
    });
    // The thread is declared after the latches and the job, so it is joined before they are
    // destroyed.
    const std::jthread runner([&] { job.run(); });
    // Without this wait the cancel could come before the callback starts, and there would be no
    // running call to wait for.
    entered.wait();
    auto cancelled = std::async(std::launch::async, [&] {
        job.cancelCB();
        // Read straight after cancelCB() returns: it is true only if the cancel waited for the
        // callback to reach its last statement.
        return hasLeft.load();
    });
    // hasCallback() turning false shows that the cancel is under way, so the callback is let go
    // only after that.
    ASSERT_TRUE(waitUntil([&] { return !job.hasCallback(); }));
    leave.count_down();
    EXPECT_TRUE(cancelled.get());
}

TEST_F(JobTest, ANewerJobOfTheSameTypeReplacesAQueuedOne)
{
    // The jobs are added before startup(), so nothing is taken from the queue while it is being
    // filled and the order of events is fixed.
    OwnCreator own;
    std::string events;
    // Two, not three: the replaced job gets its discarded callback in place of the ordinary one.
    std::latch done(2);
    // B is queued, then A, and then C, which has B's type and so discards it, giving "-B". After
    // the start A and C run in that order, giving "-BAC". C goes to the end of the queue; in B's
    // old place it would run first and give "-BCA".
    for (const auto& [name, type] : {std::pair('B', "Zoom"), {'A', ""}, {'C', "Zoom"}}) {
        const auto job = makeJob(type);
        job->setDiscardedCB([&, name = name](KXCorePixelJobBase*) { events += {'-', name}; });
        job->setCB([&, name = name](KXCorePixelJobBase*) {
            events += name;
            done.count_down();
        });
        ASSERT_OK(own.addJob(job));
    }
    ASSERT_OK(own.startup());
    done.wait();
    EXPECT_EQ(events, "-BAC");
}

// Walks a synchronous caller through the ways its wait can end: creator not started, wrong engine,
// job replaced in the queue, creator stopped with the job still queued, and creator already
// stopped.
TEST_F(JobTest, ASynchronousCallerAlwaysReturns)
{
    OwnCreator own;
    // Adding a job before the start is accepted, but waiting for one is refused, since no thread
    // would end the wait.
    EXPECT_EQ(own.renderJobSync(makeJob().get()), kKXErrNotReady);
    ASSERT_OK(own.startup());

    const auto foreign = makeJob();
    foreign->setGraphicsEngine(KXGPUDeviceType(7));
    EXPECT_EQ(own.renderJobSync(foreign), kKXErrBadData);

    // This job renders another from the engine thread, and then holds that thread up.
    std::latch blocked(1);
    std::latch release(1);
    // The inner render has to run in place, because the engine thread would wait for ever on a job
    // queued to itself. The outer job is passed as a bare pointer from a temporary, so the queue
    // must take a reference of its own.
    ASSERT_OK(own.addJob(KXMakeShared<FunctionJob>([&] {
                             EXPECT_OK(own.renderJobSync(makeJob().get()));
                             blocked.count_down();
                             release.wait();
                             return kKXNoError;
                         }).get()));
    blocked.wait();

    // Starts a synchronous render on another thread and returns once the job is known to be
    // queued: a count above 1 means that the creator holds it too. The lambda captures the bare
    // pointer, because a held one would raise the count by itself.
    const auto waitFor = [&](const KXSharedPtrCpp<KXCorePixelJob>& job) {
        auto result = std::async(std::launch::async, [&own, queued = job.get()] { return own.renderJobSync(queued); });
        EXPECT_TRUE(waitUntil([&] { return job->RefCount() > 1; }));
        return result;
    };
    // The engine thread is held up, so both jobs stay queued and the second, being of the same
    // type, replaces the first. The first caller must be woken with a cancel.
    const auto first = makeJob("Zoom");
    const auto second = makeJob("Zoom");
    auto replaced = waitFor(first);
    auto dropped = waitFor(second);
    EXPECT_EQ(replaced.get(), kKXErrCancelled);

    // The stop runs on its own thread because the engine thread is still blocked. The release
    // comes only after `dropped` has its answer, so shutdown() must cancel the queued jobs before
    // it waits for the running one, or this would hang.
    const std::jthread stopper([&] { own.shutdown(); });
    EXPECT_EQ(dropped.get(), kKXErrCancelled);
    release.count_down();
    EXPECT_EQ(own.renderJobSync(makeJob().get()), kKXErrNotReady);
}

TEST_F(JobTest, AJobRunSynchronouslyOffTheMainThreadComesBackWithoutACallback)
{
    OwnCreator own;
    ASSERT_OK(own.startup());
    const auto job = makeJob();
    std::atomic<int> calls = 0;
    // The result goes back to the caller as a return value, so the callback is taken off the job
    // without being called.
    job->setCB([&](KXCorePixelJobBase*) { ++calls; });
    EXPECT_OK(std::async(std::launch::async, [&] { return own.processSyncJobImpl(job.get()); }).get());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(job->hasCallback());
}

// The forms that take a held pixel job queue and render it as the others do, and pass its failure on, logged once more
// unless it is a cancel.
TEST_F(JobTest, TheFormsForAHeldJobRunItAndLogItsFailureOnceMore)
{
    OwnCreator own;
    ASSERT_OK(own.startup());
    const KXImagePtr expected = renderImage(mImage, kOnCPU);

    const auto rendered = makeJob();
    rendered->setPixelOriginToZero(false);
    ASSERT_OK(own.renderJobSync(rendered));
    EXPECT_TRUE(picturesMatch(rendered->pixels(), expected, kHalfFloatTolerance));

    // A queued job tells its own result, good or bad, through its callback.
    const auto drawsIntoACallersContext = [&] {
        // A job that asks for pixels but has a caller's context fails when it is run, not when it
        // is submitted. That gives a failure that arises on the engine thread.
        auto job = makeJob();
        job->setContext(KXMakeShared<KXCoreContext>().get());
        return job;
    };
    for (const auto& [job, result] : {std::pair(makeJob(), kKXNoError), {drawsIntoACallersContext(), kKXErrBadData}}) {
        job->setPixelOriginToZero(false);
        // The future blocks until the callback has run, which makes the pixels ready to compare.
        // addJob() answers kKXNoError for both jobs, as the failure only shows later.
        std::promise<int> called;
        job->setCB([&](KXCorePixelJobBase* done) { called.set_value(done->error()); });
        ASSERT_OK(own.addJob(job));
        EXPECT_EQ(called.get_future().get(), result);
        if (result == kKXNoError)
            EXPECT_TRUE(picturesMatch(job->pixels(), expected, kHalfFloatTolerance));
    }

    // Started and then stopped, so that its jobs are refused because of the stop and not for want
    // of a start.
    OwnCreator stopped;
    ASSERT_OK(stopped.startup());
    stopped.shutdown();
    const auto foreign = [&] {
        auto job = makeJob();
        job->setGraphicsEngine(KXGPUDeviceType(7));
        return job;
    };
    // CPU jobs are rendered on the calling thread. For the cancelled case the progress is marked
    // before the job is submitted, so the outcome doesn't depend on timing.
    const auto onTheCPU = [&](Image image, bool cancelled) {
        auto job = KXMakeShared<KXCorePixelJob>(image, kOnCPU);
        const auto progress = KXProgressCreate();
        if (cancelled)
            KXProgressSetCancel(progress);
        job->setProgress(progress);
        return job;
    };
    const struct {
        const char* input;
        KXCorePixelCreator& creator;
        bool queued;
        std::function<KXSharedPtrCpp<KXCorePixelJob>()> make;
        int expected;
        // How many lines the creator logs when the same job is passed as a bare pointer. The held
        // form must log one more, except for a cancel: a job rendered after the stop logs 2 lines
        // as a pointer and 3 when held.
        int linesOfTheOtherForm;
    } rows[] = {
        {"a job for another engine, queued", own, true, foreign, kKXErrBadData, 1},
        {"a job for another engine, rendered", own, false, foreign, kKXErrBadData, 1},
        {"a job queued after the stop", stopped, true, [&] { return makeJob(); }, kKXErrNotReady, 1},
        {"a job rendered after the stop", stopped, false, [&] { return makeJob(); }, kKXErrNotReady, 2},
        {"a job that fails on the engine thread", own, false, drawsIntoACallersContext, kKXErrBadData, 0},
        {"a job that fails on the calling thread", own, false,
         [&] { return onTheCPU(KXCoreImage::imageFromKXCoreFilter(mImage->rootFilter(), {}), false); }, kKXErrBadData,
         0},
        {"a cancelled job", own, false, [&] { return onTheCPU(mImage, true); }, kKXErrCancelled, 0},
    };
    for (const auto& row : rows) {
        // The type of `job` chooses the overload, so one lambda serves both the bare pointer and
        // the held form.
        const auto submit
            = [&](auto job) { return row.queued ? row.creator.addJob(job) : row.creator.renderJobSync(job); };
        int lines = 0;
        {
            // The first capture has a scope of its own, so it has ended before the second begins
            // and neither counts the other's lines.
            const LogCapture log;
            EXPECT_EQ(submit(row.make().get()), row.expected) << row.input;
            lines = creatorLines(log);
        }
        EXPECT_EQ(lines, row.linesOfTheOtherForm) << row.input;
        const LogCapture log;
        EXPECT_EQ(submit(row.make()), row.expected) << row.input;
        EXPECT_EQ(creatorLines(log), lines + (row.expected == kKXErrCancelled ? 0 : 1)) << row.input;
    }
}

// A job may name "the current engine" in place of one: run on the main thread, it draws with that engine's device.
TEST_F(JobTest, AJobForTheCurrentEngineRunsOnTheMainThread)
{
    const auto job = makeJob();
    job->setGraphicsEngine(KXGPUDeviceType::NotChosen);
    job->setRunMainThread(true);
    job->setPixelOriginToZero(false);
    ASSERT_OK(creator().renderJobSync(job));
    EXPECT_TRUE(picturesMatch(job->pixels(), renderImage(mImage, kOnCPU).get(), kHalfFloatTolerance));
}

// A job queued after the stop would never run nor call back: its caller is told at once, and the job is not kept.
TEST_F(JobTest, AJobQueuedAfterTheStopIsRefused)
{
    OwnCreator own;
    ASSERT_OK(own.startup());
    own.shutdown();
    const auto job = makeJob();
    std::atomic<int> calls = 0;
    job->setCB([&](KXCorePixelJobBase*) { ++calls; });
    EXPECT_EQ(own.addJob(job.get()), kKXErrNotReady);
    // The one reference is the test's own.
    EXPECT_EQ(job->RefCount(), 1);
    EXPECT_EQ(calls, 0);
}

// What the creator, its jobs and a pixel pair would read through, had they no job, image, pixels, destination or GPU
// context, is refused.
TEST_F(JobTest, RefusesWhatItCannotTake)
{
    const struct {
        // Each row leaves one thing out and names the error that must come back. The calls are
        // lambdas, so nothing happens before the row's turn in the loop below.
        const char* input;
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"no job to queue", [] { return creator().addJob(static_cast<KXCorePixelJobBase*>(nullptr)); }, kKXErrBadParam},
        {"no job to render", [] { return creator().renderJobSync(static_cast<KXCorePixelJob*>(nullptr)); },
         kKXErrBadParam},
        {"no held job to queue", [] { return creator().addJob(KXSharedPtrCpp<KXCorePixelJob>()); }, kKXErrBadParam},
        {"no held job to render", [] { return creator().renderJobSync(KXSharedPtrCpp<KXCorePixelJob>()); },
         kKXErrBadParam},
        {"no device for a job run on the main thread",
         [] {
             // The work itself would succeed, so the error can only come from the creator, which
             // finds no device for an engine that these tests don't run on.
             const auto job = KXMakeShared<FunctionJob>([] { return kKXNoError; });
             job->setGraphicsEngine(KXGPUDeviceType::DirectX12);
             return OwnCreator().processSyncJobImpl(job);
         },
         kKXErrNotReady},
        {"no device to start the engine thread on", [] { return startupWithoutADevice(); }, kKXErrNotReady},
        {"no image to render",
         [] {
             KXImagePtr pixels;
             return creator().createRenderedImageSync(nullptr, true, 0, nullptr, pixels);
         },
         kKXErrNoObject},
        {"no pixels to load",
         [] {
             KXSharedPtrCpp<KXGPUTexture> texture;
             return creator().createTextureSync(nullptr, false, texture);
         },
         kKXErrNoObject},
        {"no pair to blit into", [] { return creator().blitPixelsSync(std::list<KXCorePixelPair> {}, nullptr); },
         kKXErrNoObject},
        {"a blit job without a destination", [] { return KXMakeShared<KXCorePixelJobBlit>()->run(); }, kKXErrNoObject},
        {"a blit into a texture without a GPU context",
         [] {
             // The texture is properly made by the shared creator; what is missing is the GPU
             // context, because run() is called directly and no creator lends the job one.
             KXSharedPtrCpp<KXGPUTexture> texture;
             EXPECT_OK(creator().createTextureSync(makeTestPicture(kBounds).get(), false, texture));
             const auto destination = KXMakeShared<KXCorePixelPair>(nullptr, texture.get());
             const auto job = KXMakeShared<KXCorePixelJobBlit>();
             job->setDst(destination.get());
             return job->run();
         },
         kKXErrNoObject},
        {"a source with neither pixels nor a texture, blitted into a texture",
         [] {
             // Here the shared creator runs the blit, so a GPU context isn't what is missing: the
             // default-made source pair has nothing to copy.
             KXSharedPtrCpp<KXGPUTexture> texture;
             EXPECT_OK(creator().createTextureSync(makeTestPicture(kBounds).get(), false, texture));
             KXCorePixelPair destination(nullptr, texture.get());
             return creator().blitPixelsSync(std::list {KXCorePixelPair()}, &destination);
         },
         kKXErrBadData},
        {"a texture read back without a GPU context",
         [] { return KXMakeShared<KXCorePixelJobDownloadTexture>()->run(); }, kKXErrNoObject},
        {"a texture loaded without a GPU context or pixels",
         [] { return KXMakeShared<KXCorePixelJobLoadTexture>()->run(); }, kKXErrNoObject},
        {"no pixels to write into a pair",
         [] {
             const KXImagePtr pixels = KXImageMake(kBounds, 16, 4);
             KXCorePixelPair pair(pixels, nullptr);
             return pair.applyPixels(nullptr);
         },
         kKXErrBadData},
        {"a render buffer made without a GPU context",
         [] {
             KXCoreRenderBuffer buffer;
             return buffer.realloc(KXRectToKXRectF(kBounds), 16, 4);
         },
         kKXErrNoObject},
        {"a texture drawn without a GPU context",
         [&] {
             // The same job works through a creator. Run directly, it has no GPU context from
             // which to make its texture.
             const auto job = makeJob();
             job->setOutputModeTexture(true);
             return job->run();
         },
         kKXErrNoObject},
        {"pixels asked of a job that draws into a caller's context",
         [&] {
             const auto job = makeJob();
             const auto callers = KXMakeShared<KXCoreContext>();
             job->setContext(callers.get());
             return job->run();
         },
         kKXErrBadData},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.input;
}

// Four threads submit, cancel and stop without any agreed order. Apart from the result codes, the
// check is that the test comes to an end: a lost wake-up or a deadlock would leave it hanging.
TEST_F(JobTest, SubmittingReplacingCancellingAndShuttingDownAtRandomNeverHangs)
{
    for (int seed = 0; seed < 12; ++seed) {
        OwnCreator own;
        ASSERT_OK(own.startup());
        const auto act = [&](unsigned thread) {
            // Thread numbers stay below 10, so each pair of seed and thread has its own sequence:
            // seed 3 gives 30 to 33. The choices repeat from run to run, though the way the
            // threads interleave doesn't.
            std::mt19937 random(seed * 10 + thread);
            for (int round = 0; round < 20; ++round) {
                // About two jobs in three get the type "0" or "1". The threads share these types,
                // so they replace one another's queued jobs; the rest have none.
                const auto job = makeJob(random() % 3 ? QString::number(random() % 2) : QString());
                const auto progress = KXProgressCreate();
                job->setProgress(progress);
                job->setOutputModeTexture(random() % 2);
                if (random() % 40 == 0) {
                    own.shutdown();
                } else if (random() % 2) {
                    // A job that is replaced, or still queued at the stop, is cancelled, and one
                    // that comes after the stop finds the creator not ready. Any other code is an
                    // error.
                    EXPECT_THAT(own.renderJobSync(job), testing::AnyOf(kKXNoError, kKXErrCancelled, kKXErrNotReady));
                } else {
                    // `stops` is drawn when the callback is made, so the callback never touches
                    // this thread's generator. It may call shutdown() from the engine thread,
                    // which must not wait for itself there.
                    job->setCB([&own, stops = random() % 40 == 0](KXCorePixelJobBase*) {
                        if (stops)
                            own.shutdown();
                    });
                    // The result is ignored, because another thread may have stopped the creator
                    // already. The cancel that follows can find the job queued, running, finished
                    // or refused.
                    own.addJob(job);
                    random() % 2 ? KXProgressSetCancel(progress) : job->cancelCB();
                }
            }
        };
        // Declared after `own`, so all threads are joined before the creator is destroyed. Its
        // destructor then has to cope whether or not anyone has stopped it.
        std::vector<std::jthread> threads;
        for (unsigned thread = 0; thread < 4; ++thread)
            threads.emplace_back(act, thread);
    }
}

// Moves one picture between memory and a texture in both directions, and checks that the pair
// refuses to give up whichever copy is the last.
TEST_F(JobTest, APixelPairMovesItsPixelsWithoutLosingTheLastCopy)
{
    const KXImagePtr original = makeTestPicture(kBounds);
    KXCorePixelPair pair(original, nullptr);
    pair.setMipmap(true);
    ASSERT_OK(pair.uploadPixels());
    EXPECT_TRUE(pair.useTextures() && pair.texture()->mipmap());
    EXPECT_EQ(pair.texture()->usage(), KXGPUTextureUsage::BasePixels);

    // After this the texture is the only copy, so bounds and row size can no longer be read from
    // CPU pixels: 50 pixels of 8 bytes each give 400.
    pair.purgeCPUPixels();
    EXPECT_EQ(pair.bounds(), kBounds);
    EXPECT_EQ(pair.rowBytes(), 400);
    // Refused because the texture is the last copy. Once the pixels have been read back into
    // memory, the same call succeeds.
    EXPECT_EQ(pair.releaseTextureIfMemoryBacked(), kKXErrBadData);
    ASSERT_OK(pair.ensureMemoryPixelsFromTexture());
    ASSERT_OK(pair.releaseTextureIfMemoryBacked());
    EXPECT_FALSE(pair.hasTexture() || pair.useTextures());
    EXPECT_TRUE(picturesMatch(pair.cpuPixels(), original, kHalfFloatTolerance));

    pair.clear();
    // A cleared pair has no memory pixels from which a texture could be made.
    EXPECT_EQ(pair.restoreTextureFromMemoryPixels(), kKXErrBadData);

    // A texture that can't be made leaves the pair as it was.
    const KXImagePtr odd = makeTestPicture({0, 0, 37, 29});
    KXCorePixelPair cpuOnly(odd, nullptr);
    // The cast relies on the default device being the Vulkan one, since only that has an
    // allocation limit to set.
    auto* vulkan = static_cast<KXVKDevice*>(KXGPUDeviceMgr::defaultDevice());
    vulkan->setAllocationLimit(0);
    // The result is kept and checked later, so that the limit is lifted before any check can end
    // the test. The device is shared, and a limit of 0 left behind would make later allocations
    // fail. VK_WHOLE_SIZE is the largest 64-bit value, in effect no limit.
    const int refused = cpuOnly.restoreTextureFromMemoryPixels();
    vulkan->setAllocationLimit(VK_WHOLE_SIZE);
    EXPECT_NE(refused, kKXNoError);
    EXPECT_FALSE(cpuOnly.hasTexture() || cpuOnly.useTextures());
    EXPECT_TRUE(cpuOnly.cpuPixels());
}

// Scales and rotates a pair that has both copies and scales one that has only memory pixels. The
// result must have the same kinds of copies as its source.
TEST_F(JobTest, APixelPairScalesAndTurnsBothItsCopies)
{
    const KXImagePtr original = makeTestPicture(kBounds);
    KXCorePixelPair both(original, nullptr);
    ASSERT_OK(both.uploadPixels());
    KXCorePixelPair cpuOnly(original, nullptr);

    for (KXCorePixelPair* pair : {&both, &cpuOnly}) {
        KXSharedPtrCpp<KXCorePixelPair> half;
        ASSERT_OK(pair->createCopyScaled(0.5f, half));
        ASSERT_TRUE(half->cpuPixels());
        EXPECT_EQ(half->hasTexture(), pair->hasTexture());
        EXPECT_EQ(half->useTextures(), pair->useTextures());
        // At the origin, and each pixel the mean of a square of four.
        EXPECT_EQ(KXImageGetBounds(half->cpuPixels()), (_KXRect {0, 0, 25, 20}));
        // Pixel (5, 5) of the half picture covers the source from 200 + 2 * 5 = 210 and 100 + 2 *
        // 5 = 110, hence columns 210 and 211 and rows 110 and 111.
        const _KXVec4F mean = (KXImageGetPixel(original, 210, 110) + KXImageGetPixel(original, 211, 110)
                               + KXImageGetPixel(original, 210, 111) + KXImageGetPixel(original, 211, 111))
                            * 0.25f;
        EXPECT_NEAR(KXImageGetPixel(half->cpuPixels(), 5, 5).y, mean.y, 4e-3);
    }

    KXCoreRotateParams quarter;
    quarter.initialize(kKXCoreRotate90CW, KXRectToKXRectF(kBounds));
    // The expected picture comes from the plain image rotation, moved to the origin, where the
    // pair leaves its own result. A quarter turn swaps the sides, so 50 by 40 becomes 40 by 50.
    KXImagePtr expected;
    ASSERT_OK(KXImageRotate90CW(original, kKXImageDataSourceDefault, expected.out()));
    ASSERT_OK(KXImageAdjustOrigin(expected, {0, 0}));
    ASSERT_OK(both.rotate(quarter, false, 0, true));
    EXPECT_EQ(KXImageGetBounds(both.cpuPixels()), (_KXRect {0, 0, 40, 50}));
    EXPECT_TRUE(picturesMatch(both.cpuPixels(), expected));
    EXPECT_TRUE(picturesMatch(download(both.texture()).get(), expected, kHalfFloatTolerance));
}

TEST_F(JobTest, WritingIntoAPixelPairChangesBothItsCopiesAndNoDeepCopy)
{
    KXCorePixelPair pair(makeTestPicture(kBounds).get(), nullptr);
    ASSERT_OK(pair.uploadPixels());
    KXSharedPtrCpp<KXCorePixelPair> duplicate;
    // Taken before the write, so that the checks below can show that neither copy of the duplicate
    // shares storage with the pair.
    ASSERT_OK(pair.createCopy(duplicate));

    const KXImagePtr patch = makeTestPicture({210, 90, 20, 30}, {.variant = 1});
    const KXImagePtr expected = makeTestPicture(kBounds);
    // The rectangle is written whole: where the patch has no pixels it leaves them transparent.
    ASSERT_OK(KXImageFillRect(expected, {215, 100, 30, 25}, {0, 0, 0, 0}));
    // The rectangle written covers x 215 to 244 and y 95 to 124. The picture begins at y 100,
    // which leaves 30 by 25 to change. The patch reaches only to x 229 and y 119, so 15 by 20 of
    // that gets pixels and the rest stays transparent.
    ASSERT_OK(KXImageBlit(patch, {215, 100, 15, 20}, expected, {215, 100, 15, 20}));
    ASSERT_OK(pair.applyPixels(patch, {215, 95, 30, 30}));
    EXPECT_TRUE(picturesMatch(pair.cpuPixels(), expected));
    EXPECT_TRUE(picturesMatch(download(pair.texture()).get(), expected, kHalfFloatTolerance));
    EXPECT_TRUE(
        picturesMatch(download(duplicate->texture()).get(), makeTestPicture(kBounds).get(), kHalfFloatTolerance));
    EXPECT_TRUE(picturesMatch(duplicate->cpuPixels(), makeTestPicture(kBounds).get()));

    KXImagePtr part;
    KXImagePtr expectedPart;
    // The crop straddles the edge of the write at x 215: its first three columns are the old
    // picture and the other seven come from the patch.
    ASSERT_OK(pair.createCPUSubPixels({212, 105, 10, 10}, part));
    ASSERT_OK(KXImageCreateCrop(expected, {212, 105, 10, 10}, expectedPart.out()));
    EXPECT_TRUE(picturesMatch(part, expectedPart, kHalfFloatTolerance));
}

// Takes one ring buffer through completed, cancelled, cleared and repeated writes on a single
// thread, asking after them which picture would be shown.
TEST_F(JobTest, ARingBufferShowsTheLastCompletedPicture)
{
    KXCoreRingBuffer ring;
    ring.setGPUContext(context());
    // One whole write: take the buffer, size it, label it and release it. The job's number is also
    // stored as the extent's x, so the picture shown tells which write it came from.
    const auto write = [&](int jobID, bool completed, bool clearMeanwhile = false) {
        KXCoreRenderBuffer* buffer = ring.writeBuffer();
        EXPECT_OK(buffer->realloc({0, 0, 8, 8}, 16, 4));
        buffer->setJobID(jobID);
        buffer->setExtent({float(jobID), 0, 8, 8});
        // Puts the clear between taking and releasing the buffer, as when the screen side clears
        // during a render.
        if (clearMeanwhile)
            ring.clear();
        ring.releaseReadImageLocked(buffer, completed);
    };
    // Gives the number of the write on show, or 0 for none; the writes are numbered from 1, so 0
    // is free.
    const auto shown = [&] { return ring.createReadImage() ? int(ring.createReadImage()->extent().x) : 0; };

    EXPECT_EQ(shown(), 0);
    write(1, true);
    write(2, true);
    EXPECT_EQ(shown(), 2);
    // Asking twice without a write between gives the same image object, not an equal one made
    // anew.
    EXPECT_EQ(ring.createReadImage().get(), ring.createReadImage().get());
    // A cancelled write leaves both the picture and the job number of the last completed one in
    // place.
    write(3, false);
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(ring.readJobID(), 2);
    // The write completes, but the clear came after it had begun, so its picture is out of date
    // and must not appear.
    write(4, true, true);
    EXPECT_FALSE(ring.hasImage());

    // A picture that is still being drawn is none to show: the screen side would ask for a read image that isn't there.
    KXCoreRenderBuffer* drawing = ring.writeBuffer();
    ASSERT_OK(drawing->realloc({0, 0, 8, 8}, 16, 4));
    EXPECT_FALSE(ring.hasImage());
    EXPECT_FALSE(ring.createReadImage());
    ring.releaseReadImageLocked(drawing, false);

    // A write that a clear came during is dropped even when it is cancelled, and the next one is shown.
    write(5, false, true);
    write(6, true);
    EXPECT_TRUE(ring.hasImage());
    EXPECT_EQ(shown(), 6);
    EXPECT_EQ(ring.readJobID(), 6);

    // A write that is started again keeps its buffer, and the latest picture stays the one to show.
    ASSERT_EQ(ring.writeBuffer(), ring.writeBuffer());
    EXPECT_EQ(shown(), 6);
    ring.releaseReadImageLocked(ring.writeBuffer(), false);
    write(7, true);
    EXPECT_EQ(shown(), 7);

    // A buffer keeps its texture for a picture of the same size, and makes a new one for another size.
    KXCoreRenderBuffer* buffer = ring.writeBuffer();
    ASSERT_OK(buffer->realloc({0, 0, 8, 8}, 16, 4));
    // Holding the old texture keeps its address in use, so a new texture can't land on it and make
    // the comparison below misleading.
    const KXSharedPtrCpp<KXGPUTexture> texture = KXRetain(buffer->texture());
    // Only the origin differs here; the size is still 8 by 8, so the texture is kept. A width of 9
    // then forces a new one.
    ASSERT_OK(buffer->realloc({3, 3, 8, 8}, 16, 4));
    EXPECT_EQ(buffer->texture(), texture.get());
    ASSERT_OK(buffer->realloc({0, 0, 9, 8}, 16, 4));
    EXPECT_NE(buffer->texture(), texture.get());
    ring.releaseReadImageLocked(buffer, false);

    // Job numbers come from one running count, so the job made next has the number that follows.
    const KXCoreRenderJob first;
    EXPECT_EQ(KXCoreRenderJob().jobID(), first.jobID() + 1);
}

// The renderer replaces its buffer's texture on its own thread while the screen side asks for pictures and clears.
TEST_F(JobTest, ARingBufferServesARendererAndTheScreenOnTwoThreads)
{
    KXCoreRingBuffer ring;
    ring.setGPUContext(context());
    constexpr int kWrites = 300;
    std::atomic<bool> done = false;
    // Writes 1 to 300 with widths that go 9, 10, 8 in turn, so textures keep being replaced while
    // the other thread reads. Every fifth write is released as cancelled.
    std::jthread renderer([&] {
        for (int jobID = 1; jobID <= kWrites; ++jobID) {
            KXCoreRenderBuffer* buffer = ring.writeBuffer();
            EXPECT_OK(buffer->realloc({0, 0, float(8 + jobID % 3), 8}, 16, 4));
            buffer->setJobID(jobID);
            buffer->setExtent({float(jobID), 0, float(8 + jobID % 3), 8});
            ring.releaseReadImageLocked(buffer, jobID % 5 != 0);
        }
        done = true;
    });
    int lastShown = 0;
    for (int round = 0; !done; ++round) {
        if (ring.hasImage()) {
            // The renderer may act between hasImage() and this call, so an absent image is passed
            // over and not counted as a failure.
            if (const KXSharedPtrCpp<KXCoreImage> image = ring.createReadImage()) {
                const int shown = int(image->extent().x);
                // The same picture may be seen many times, so an equal number is allowed, but an
                // older one must never come back.
                EXPECT_GE(shown, lastShown);
                EXPECT_NE(shown % 5, 0) << "a cancelled write was shown";
                lastShown = shown;
            }
        }
        // Clears in round 0 and every 97th round after it, at moments unrelated to where the
        // renderer is.
        if (round % 97 == 0)
            ring.clear();
    }
    // Joined here, so that the last write is made with no other thread at work. Write 300 was a
    // cancelled one and a clear may have come late, so only a fresh completed write has a certain
    // outcome.
    renderer.join();
    KXCoreRenderBuffer* buffer = ring.writeBuffer();
    ASSERT_OK(buffer->realloc({0, 0, 8, 8}, 16, 4));
    buffer->setJobID(kWrites + 1);
    buffer->setExtent({kWrites + 1, 0, 8, 8});
    ring.releaseReadImageLocked(buffer, true);
    ASSERT_TRUE(ring.hasImage());
    EXPECT_EQ(int(ring.createReadImage()->extent().x), kWrites + 1);
    EXPECT_EQ(ring.readJobID(), kWrites + 1);
}

// Without a rectangle each source is copied at its own bounds; with one, that rectangle of the source is copied as it
// is, past the source's edge too, into both copies of the destination.
TEST_F(JobTest, ABlitCopiesTheSourceAtItsBoundsOrTheRectangleAsked)
{
    const _KXRect whole {0, 0, 40, 20};
    const auto filled = [](_KXRect bounds, _KXVec4F colour) {
        KXImagePtr pixels = KXImageMake(bounds, 16, 4);
        KXImageFillRect(pixels, bounds, colour);
        return pixels;
    };
    const _KXVec4F red {1, 0, 0, 1}, green {0, 1, 0, 1}, clear {0, 0, 0, 0};
    const KXImagePtr source = filled({0, 0, 20, 20}, red);
    // The source is red over x 0 to 19 and the destination green over x 0 to 39. Without a
    // rectangle, x 5 and 15 turn red and 25 stays green. With x 10 to 29 asked, 5 stays green, 15
    // turns red, and 25 lies past the source's edge and becomes transparent.
    const struct {
        _KXRect drawR;
        _KXVec4F at5, at15, at25;
    } rows[] = {{{}, red, red, green}, {{10, 0, 20, 20}, green, red, clear}};
    for (const auto& row : rows) {
        const KXImagePtr pixels = filled(whole, green);
        KXSharedPtrCpp<KXGPUTexture> texture;
        ASSERT_OK(creator().createTextureSync(pixels, false, texture));
        // The pair is made from both the pixels and the texture, so one blit has to change the two
        // of them; the loop below checks each.
        KXCorePixelPair destination(pixels, texture);
        if (KXRectEmpty(row.drawR)) {
            ASSERT_OK(creator().blitPixelsSync(std::list {KXCorePixelPair(source, nullptr)}, &destination));
        } else {
            ASSERT_OK(creator().blitPixelsSync(KXCorePixelPair(source, nullptr), &destination, row.drawR));
        }
        const KXImagePtr shown = download(texture);
        for (const __KXImage* copy : {pixels.get(), shown.get()}) {
            EXPECT_EQ(KXImageGetPixel(copy, 5, 5), row.at5) << row.drawR.x;
            EXPECT_EQ(KXImageGetPixel(copy, 15, 5), row.at15) << row.drawR.x;
            EXPECT_EQ(KXImageGetPixel(copy, 25, 5), row.at25) << row.drawR.x;
        }
    }
}

// A process may end while its engine thread still renders: that thread would call into the driver and its layers
// while their statics are destroyed. The other process, which the test runs, exits with two dozen renders queued.
TEST(EngineAtExit, AProcessThatExitsWithRendersQueuedEndsCleanly)
{
    // Whether a render is still running at the exit depends on timing, so one good run would prove
    // little.
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=EngineAtExit.DISABLED_ExitsWithRendersQueued"});
        ASSERT_TRUE(child.waitForFinished(120'000)) << "still running at run " << run;
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        // A child that never ran the test could also exit with 0, so its message must be there
        // before the exit status means anything.
        ASSERT_TRUE(output.contains("work queued")) << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run << ": " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    }
}

// The other process of the test above.
TEST(EngineAtExit, DISABLED_ExitsWithRendersQueued)
{
    // This process starts the engine by itself, as a plain TEST has no fixture to do it.
    ASSERT_OK(startEngine());
    const Image image = boxOf(makeTestImage({0, 0, 512, 512}));
    for (int render = 0; render < 24; ++render) {
        const auto job = KXMakeShared<KXCorePixelJob>(image, kOnGPU);
        // `job` goes at the end of each round, so from then on only the creator keeps the queued
        // job alive.
        ASSERT_OK(KXCorePixelCreator::sharedInstance()->addJob(job));
    }
    std::printf("work queued\n");
    // Flushed before the exit, so the parent still gets the message if the process crashes on its
    // way out.
    std::fflush(stdout);
    // std::exit destroys the statics while renders may still be queued or running, which is the
    // situation under test. It also skips the rest of the test program, so the exit code is the
    // one given here.
    std::exit(0);
}

// The other process of the start without a device.
TEST(EngineWithoutADevice, DISABLED_Starts)
{
    // Only chooses the engine and makes no device, so startup() has nothing to run on and must say
    // so.
    KXGPUDeviceMgr::setGraphicsEngine(KXGPUDeviceType::Vulkan);
    // startupWithoutADevice() looks for the word "startup", a space and then the number, so the
    // two have to change together.
    std::printf("startup %d\n", OwnCreator().startup());
    std::fflush(stdout);
}
