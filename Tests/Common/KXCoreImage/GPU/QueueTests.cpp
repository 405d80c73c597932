#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXQtCore/KXGPUQueue.h"
#include "Tests/Common/KXCoreImage/GPU/GPUTestImages.h"

#include <QCoreApplication>
#include <QProcess>

#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

namespace {

/// A timeline that the test raises by hand, standing for the GPU. Once lost, every wait fails, as on a lost device.
class HandRaisedTimeline final : public KXGPUSemaphore {
public:
    int initializeTimeline(KXGPUDevice* device) override
    {
        mDevice = device;
        return kKXNoError;
    }
    void* nativeHandle() const override { return nullptr; }

    int waitForValue(uint64_t value, uint32_t) override
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [&] {
            if (mFinishWhenAwaited)
                mValue = std::max(mValue, value);
            return mValue >= value || mLost;
        });
        return mValue >= value ? kKXNoError : kKXErrBadData;
    }

    uint64_t currentValue() override
    {
        const std::scoped_lock lock(mMutex);
        return mValue;
    }

    void raiseTo(uint64_t value)
    {
        const std::scoped_lock lock(mMutex);
        mValue = std::max(mValue, value);
        mChanged.notify_all();
    }

    void lose()
    {
        const std::scoped_lock lock(mMutex);
        mLost = true;
        mChanged.notify_all();
    }

    /// From now on the GPU finishes whatever is waited for.
    void finishWhenAwaited()
    {
        const std::scoped_lock lock(mMutex);
        mFinishWhenAwaited = true;
        mChanged.notify_all();
    }

    /// Lets every waiter go, whatever it waits for.
    void finishEverything()
    {
        raiseTo(uint64_t {1} << 40);
        lose();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    uint64_t mValue = 0;
    bool mLost = false;
    bool mFinishWhenAwaited = false;
};

/// A device that only runs jobs, failing as long as `runStatus` says so. The GPU finishes nothing by itself.
class ScriptedDevice final : public KXGPUDevice {
public:
    std::shared_ptr<HandRaisedTimeline> timeline = std::make_shared<HandRaisedTimeline>();
    std::atomic<int> runStatus = kKXNoError;

    int createTimelineSemaphore(std::shared_ptr<KXGPUSemaphore>& semaphore) override
    {
        KX_TRY(timeline->initializeTimeline(this));
        semaphore = timeline;
        return kKXNoError;
    }
    int runJob(KXGPUQueueRole, const std::shared_ptr<KXGPUJob>&) override { return runStatus; }

    KXGPUDeviceType engineType() const override { return KXGPUDeviceType::NotChosen; }
    std::string name() const override { return "scripted"; }
    uint32_t vendorId() const override { return 0; }
    uint32_t deviceId() const override { return 0; }
    std::string driverVersionStr() const override { return {}; }
    std::string vendorDriverVersionStr() const override { return {}; }
    uint64_t dedicatedVideoMemory() const override { return 0; }
    uint64_t dedicatedSystemMemory() const override { return 0; }
    uint64_t sharedSystemMemory() const override { return 0; }
    uint32_t maxTextureSize() const override { return 0; }
    bool supportsTexture(const KXGPUImageInfoParams&) const override { return false; }
    int createContext(std::shared_ptr<KXGPUContext>&) override { return kKXErrNotImplemented; }
    int makeMainThreadContext(std::shared_ptr<KXGPUContext>&) override { return kKXErrNotImplemented; }
    int makeInpaintContext(std::shared_ptr<KXGPUContext>&) override { return kKXErrNotImplemented; }
    KXGPUPipelineCache* pipelineCache() override { return nullptr; }
    KXGPUTransferMgr* transferMgr() override { return nullptr; }
    std::unique_ptr<KXGPUPipeline> createPipelineInstance() override { return nullptr; }
    int createImage(const KXGPUImageInfoParams&, KXGPUImageInfo*&) override { return kKXErrNotImplemented; }

protected:
    KXGPUQueue* computeQueue() override { return nullptr; }
};

/// The queue is driven by a device of the test's own; the jobs carry real, empty command buffers.
class Queue : public GPUTest {
protected:
    void SetUp() override
    {
        GPUTest::SetUp();
        ASSERT_OK(mQueue.startup(&mDevice, KXGPUQueueRole::Graphics));
    }

    void TearDown() override
    {
        // Nothing that a test left queued may keep the queue's thread waiting.
        mDevice.timeline->finishEverything();
        mQueue.shutdown();
        GPUTest::TearDown();
    }

    /// A job made on a thread other than the main one, so that it takes a place in the queue.
    std::shared_ptr<KXGPUJob> backgroundJob()
    {
        std::shared_ptr<KXGPUJob> job;
        std::jthread([&] {
            std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
            EXPECT_OK(context()->createCmdBuffer(KXGPUQueueRole::Graphics, cmdBuffer));
            EXPECT_OK(cmdBuffer->endRecording());
            EXPECT_OK(context()->createRenderJob(job));
            EXPECT_OK(job->addSubmission({cmdBuffer}));
        }).join();
        EXPECT_FALSE(job->isMainThreadJob());
        return job;
    }

    /// Adds the jobs from a thread of their own. False when that is still blocked after a generous time.
    bool addWithoutBlocking(const std::vector<std::shared_ptr<KXGPUJob>>& jobs, std::vector<int>& results)
    {
        auto adding = std::async(std::launch::async, [&] {
            for (const auto& job : jobs)
                results.push_back(mQueue.addJob(job));
        });
        if (adding.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            return true;
        // Lets the blocked thread go before the test ends: stopping wakes the queue's thread, which then finds every
        // job finished.
        mDevice.timeline->finishEverything();
        mQueue.shutdown();
        adding.wait();
        return false;
    }

    /// False when shutting down still waits after a generous time.
    bool shutsDownWithoutWaiting()
    {
        auto stopping = std::async(std::launch::async, [&] { return mQueue.shutdown(); });
        const bool stopped = stopping.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        mDevice.timeline->finishEverything();
        EXPECT_OK(stopping.get());
        return stopped;
    }

    ScriptedDevice mDevice;
    KXGPUQueue mQueue {"Scripted queue"};
};

// A job that can't be submitted leaves no value that the GPU would ever reach: it must neither keep its place in the
// queue nor keep the queue's thread, or shutting down, waiting for it.
TEST_F(Queue, AJobThatFailsToSubmitGivesItsPlaceBackAndIsNotWaitedFor)
{
    mDevice.runStatus = kKXErrBadData;
    std::vector<std::shared_ptr<KXGPUJob>> jobs;
    for (int i = 0; i <= KXGPUQueue::kMaxJobsInFlight; ++i)
        jobs.push_back(backgroundJob());
    std::vector<int> results;
    ASSERT_TRUE(addWithoutBlocking(jobs, results)) << "failed jobs kept their places";
    EXPECT_EQ(results, std::vector<int>(jobs.size(), kKXErrBadData));

    // Nothing will signal the failed jobs' values, so later work must not come to wait for them.
    EXPECT_EQ(jobs.front()->completionSemaphore(), nullptr);
    EXPECT_TRUE(shutsDownWithoutWaiting()) << "the queue waits for a job that never reached the GPU";
}

// When the device is lost its timeline stops: the queue lets go of the jobs it can no longer wait for, and of their
// places, instead of trying again and again.
TEST_F(Queue, JobsOfALostDeviceAreLetGo)
{
    std::vector<std::shared_ptr<KXGPUJob>> jobs;
    for (int i = 0; i < KXGPUQueue::kMaxJobsInFlight; ++i)
        jobs.push_back(backgroundJob());
    std::vector<int> results;
    ASSERT_TRUE(addWithoutBlocking(jobs, results));
    EXPECT_EQ(results, std::vector<int>(jobs.size(), kKXNoError));

    mDevice.timeline->lose();
    ASSERT_TRUE(addWithoutBlocking({backgroundJob()}, results)) << "the lost jobs kept their places";
    EXPECT_TRUE(shutsDownWithoutWaiting());
}

// A device stops its queues and then destroys them, and may not wait for the GPU in between: a queue that is stopping
// still waits for every job that it accepted, and lets go of each only once the GPU has finished it.
TEST_F(Queue, StoppingWaitsForEveryJobAccepted)
{
    const auto first = backgroundJob();
    const auto second = backgroundJob();
    std::vector<int> results;
    ASSERT_TRUE(addWithoutBlocking({first, second}, results));
    const std::weak_ptr<KXGPUJob> secondHeld = second;
    const uint64_t secondValue = second->completionValue();

    auto stopping = std::async(std::launch::async, [&] { return mQueue.shutdown(); });
    // The queue refuses new work once it is stopping; only then does the GPU go on.
    const auto probe = std::make_shared<KXGPUJob>(context());
    while (mQueue.addJob(probe) != kKXErrNotReady)
        std::this_thread::yield();
    mDevice.timeline->finishWhenAwaited();

    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_OK(stopping.get());
    EXPECT_GE(mDevice.timeline->currentValue(), secondValue) << "stopped before the GPU had finished the last job";
    EXPECT_EQ(secondHeld.use_count(), 1) << "the stopped queue still holds a job";
}

// Once the device has stopped its queue, a job that comes late is refused rather than handed to a device that is
// going away.
TEST_F(Queue, RefusesJobsOnceStopped)
{
    const auto early = backgroundJob();
    std::vector<int> results;
    ASSERT_TRUE(addWithoutBlocking({early}, results));
    mDevice.timeline->raiseTo(early->completionValue());
    ASSERT_OK(mQueue.shutdown());
    EXPECT_OK(mQueue.shutdown());

    EXPECT_EQ(mQueue.addJob(backgroundJob()), kKXErrNotReady);
    EXPECT_EQ(mQueue.addJob(nullptr), kKXErrNoObject);
}

// What the queue refuses rather than run on: no device, a second worker beside the first, a worker after the stop,
// and a worker left running by a queue that is destroyed without being stopped.
// A device without a memory manager has no pool to lend images from or take them back into; a job it is handed
// without one is refused as well, and staging data of a format without pixels has no layout.
TEST(GPUDevice, RefusesWhatItCannotTake)
{
    ScriptedDevice device;
    KXGPUImageInfo* info = nullptr;
    uint64_t rowPitch = 0;
    uint64_t totalBytes = 0;
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"an image lent without a pool", [&] { return device.checkoutImage({}, info); }, kKXErrNoObject},
        {"an image taken back without a pool", [&] { return device.checkinImage(nullptr); }, kKXErrNoObject},
        {"no job", [&] { return device.addJob(nullptr); }, kKXErrNoObject},
        {"a layout of no format",
         [&] {
             return device.uploadLayoutForImage(KXGPUFormat::Unknown, {4, 4, 0}, 0, rowPitch, totalBytes);
         },
         kKXErrBadData},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.code) << row.what;
    EXPECT_EQ(info, nullptr);
}

TEST_F(Queue, RefusesToStartWhatItCouldNotRunOrStop)
{
    EXPECT_EQ(mQueue.startup(&mDevice, KXGPUQueueRole::Graphics), kKXErrBadData) << "already started";
    {
        KXGPUQueue unstarted {"No device"};
        EXPECT_EQ(unstarted.startup(nullptr, KXGPUQueueRole::Graphics), kKXErrBadData);
    }
    {
        KXGPUQueue left {"Left running"};
        ASSERT_OK(left.startup(&mDevice, KXGPUQueueRole::Compute));
    } // Its destruction stops its worker.
    KXGPUQueue stopped {"Stopped"};
    ASSERT_OK(stopped.startup(&mDevice, KXGPUQueueRole::Compute));
    ASSERT_OK(stopped.shutdown());
    EXPECT_EQ(stopped.startup(&mDevice, KXGPUQueueRole::Compute), kKXErrBadData) << "after its stop";
}

// A process may end while the GPU still works on what its queues were given: the driver and its layers (here the
// validation layer, as in every test) then tear their state down at exit while a queue's thread still waits in them,
// unless the queues' threads are ended first. The other process, which the test runs, exits with a dozen long
// dispatches queued.
TEST(QueueAtExit, AProcessThatExitsWithWorkQueuedEndsCleanly)
{
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=QueueAtExit.DISABLED_ExitsWithWorkQueued"});
        ASSERT_TRUE(child.waitForFinished(120'000)) << "still running at run " << run;
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        ASSERT_TRUE(output.contains("work queued")) << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run << ": " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    }
}

// The other process of the test above.
TEST(QueueAtExit, DISABLED_ExitsWithWorkQueued)
{
    ASSERT_OK(startGPU());
    std::shared_ptr<KXGPUContext> context;
    ASSERT_OK(KXGPUDeviceMgr::defaultDevice()->createContext(context));
    KXGPUTextureCreateParams params({512, 512, 0}, KXGPUFormat::R32_SFLOAT, nullptr);
    params.setStorageBinding(true);
    const Texture target = makeTexture(context.get(), params);
    ASSERT_TRUE(target);
    for (int job = 0; job < 12; ++job) {
        std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
        ASSERT_OK(context->createCmdBuffer(KXGPUQueueRole::Compute, cmdBuffer));
        ASSERT_OK(cmdBuffer->beginComputePass({"busy", KXGPUSpirvCode::forKernel(KX_KERNEL(TestBusyRounds_comp))}));
        ASSERT_OK(cmdBuffer->shaderVariables()->setUniformInt(KXShaderType::Compute, "rounds", 2000));
        ASSERT_OK(cmdBuffer->addStorageTexture(target));
        ASSERT_OK(cmdBuffer->dispatchCompute(32, 32, 1));
        ASSERT_OK(cmdBuffer->endComputePass());
        ASSERT_OK(cmdBuffer->endRecording());
        std::shared_ptr<KXGPUJob> queued;
        ASSERT_OK(context->createComputeJob(queued));
        ASSERT_OK(queued->addSubmission({cmdBuffer}));
        ASSERT_OK(context->submitComputeJob(queued));
    }
    std::printf("work queued\n");
    std::fflush(stdout);
    std::exit(0);
}

} // namespace
