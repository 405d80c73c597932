/*
 * Checks which calls on command buffers, jobs, the pipeline cache, textures and a sampler manager
 * are accepted, and which error code a refused one returns. Many tests first provoke refusals and
 * then make a valid call on the same object, so they also show that a refusal leaves it usable.
 * The semaphore tests use timeline semaphores that nothing here signals: their values 5, 6 and 7
 * are only compared, and a job that carries them is not submitted. Where an image is given such a
 * value, the test takes it away again before the semaphore goes.
 */
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUComputeSmokeShaders.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/GPU/KXGPUPipelineCache.h"
#include "Common/KXCoreImage/GPU/KXGPUPipelineKey.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerMgr.h"
#include "Common/KXQtCore/KXGPUQueue.h"
#include "Tests/Common/KXCoreImage/GPU/GPUTestImages.h"
#include "Tests/Support/GPUTest.h"

#include <QScopeGuard>

#include <functional>
#include <thread>
#include <tuple>
#include <type_traits>

namespace {

// Adds to the GPU fixture a maker of jobs that carry one recorded but empty graphics command
// buffer, for tests that care about queueing and not about drawing.
class Recording : public GPUTest {
protected:
    // Static, so that a lambda running on another thread can call it with just a context and
    // without capturing the fixture. It uses EXPECT because a fatal gtest assertion can't return
    // from a function that returns a value.
    static std::shared_ptr<KXGPUJob> emptyJob(KXGPUContext* context)
    {
        std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
        std::shared_ptr<KXGPUJob> job;
        EXPECT_OK(context->createCmdBuffer(KXGPUQueueRole::Graphics, cmdBuffer));
        EXPECT_OK(cmdBuffer->endRecording());
        EXPECT_OK(context->createRenderJob(job));
        EXPECT_OK(job->addSubmission({cmdBuffer}));
        return job;
    }
};

// A command buffer gives its passes and its native buffer back to the context's pools when it goes: two copies would
// give them back twice, and the pools would hand one native buffer to two recorders.
static_assert(!std::is_copy_constructible_v<KXGPUCmdBuffer> && !std::is_copy_assignable_v<KXGPUCmdBuffer>);

// Walks one command buffer through the states of a compute pass: none open, open without a
// dispatch, and open with its dispatch done. A call that doesn't fit the state returns
// kKXErrBadData and leaves the state as it was, which the next accepted call proves.
TEST_F(Recording, APassMustBeBegunDispatchedOnceAndEnded)
{
    const KXGPUComputePassDesc desc("smoke", KXGPUComputeSmokeShaders::storageOnly());
    std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
    ASSERT_OK(context()->createCmdBuffer(KXGPUQueueRole::Compute, cmdBuffer));

    EXPECT_EQ(cmdBuffer->dispatchCompute(1, 1, 1), kKXErrBadData);
    EXPECT_EQ(cmdBuffer->addStorageImages({}), kKXErrBadData);
    // The empty name is what is wrong here, as the shader is the one accepted below. No pass may
    // stay open after this refusal, or the next begin would fail as a nested one.
    EXPECT_EQ(cmdBuffer->beginComputePass({"", desc.computeShader()}), kKXErrBadData);
    ASSERT_OK(cmdBuffer->beginComputePass(desc));
    EXPECT_EQ(cmdBuffer->beginComputePass(desc), kKXErrBadData);
    // A pass can't end before it has dispatched. It stays open after both refused ends, since the
    // dispatch below is still accepted.
    EXPECT_EQ(cmdBuffer->endComputePass(), kKXErrBadData);
    EXPECT_EQ(cmdBuffer->endGraphicsRenderPass(), kKXErrBadData);
    EXPECT_OK(cmdBuffer->dispatchCompute(1, 1, 1));
    EXPECT_EQ(cmdBuffer->dispatchCompute(1, 1, 1), kKXErrBadData);
}

// What a caller leaves out is refused with the code of its kind, and nothing is dereferenced.
TEST_F(Recording, MissingTexturesAndImagesAreRefused)
{
    // This command buffer has an open pass, so a row that uses it can fail only for the argument
    // that the row leaves out.
    const KXGPUComputePassDesc desc("smoke", KXGPUComputeSmokeShaders::storageOnly());
    std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
    ASSERT_OK(context()->createCmdBuffer(KXGPUQueueRole::Compute, cmdBuffer));
    ASSERT_OK(cmdBuffer->beginComputePass(desc));
    const Texture texture = KXAdopt(context()->newTexture());
    ASSERT_TRUE(texture);
    KXGPUTextureDesc textureDesc;
    KXImagePtr downloaded;

    // The opposite case: no pass is begun here, while the texture and sampler handed to it are
    // present, so the missing pass is the cause of the refusal.
    std::shared_ptr<KXGPUCmdBuffer> withoutPass;
    ASSERT_OK(context()->createCmdBuffer(KXGPUQueueRole::Compute, withoutPass));
    const KXGPUSamplerDesc sampler;

    // Each name completes the failure message "no ...". Recording calls answer kKXErrBadData,
    // while context calls answer kKXErrNoObject for a missing image or texture and kKXErrBadParam
    // for a missing description.
    const std::vector<std::tuple<const char*, std::function<int()>, int>> rows {
        {"input texture", [&] { return cmdBuffer->addInputTexture(nullptr, &sampler); }, kKXErrBadData},
        {"sampler description", [&] { return cmdBuffer->addInputTexture(texture, nullptr); }, kKXErrBadData},
        {"pass to sample in", [&] { return withoutPass->addInputTexture(texture, &sampler); }, kKXErrBadData},
        {"pass to read images in", [&] { return withoutPass->addReadOnlyStorageImages({}); }, kKXErrBadData},
        {"read-only storage texture", [&] { return cmdBuffer->addReadOnlyStorageTexture(nullptr); }, kKXErrBadData},
        {"storage texture", [&] { return cmdBuffer->addStorageTexture(nullptr); }, kKXErrBadData},
        {"description to initialize from",
         [&] { return context()->initializeTextureFromDesc(nullptr, nullptr, texture); }, kKXErrBadParam},
        {"texture to initialize", [&] { return context()->initializeTextureFromDesc(&textureDesc, nullptr, nullptr); },
         kKXErrNoObject},
        {"image to load",
         [&] {
             return context()->loadTexture(nullptr, {0, 0, 4, 4}, texture);
         },
         kKXErrNoObject},
        {"texture to load into",
         [&] {
             const KXImagePtr image = KXImageMake({0, 0, 4, 4}, 16, 4);
             return context()->loadTexture(image, {0, 0, 4, 4}, nullptr);
         },
         kKXErrNoObject},
        {"texture to mipmap", [&] { return context()->generateMipmaps(nullptr); }, kKXErrNoObject},
        {"texture to download", [&] { return context()->downloadTexture(nullptr, downloaded.outRef()); },
         kKXErrNoObject},
        {"texture to dump", [&] { return context()->dumpTexture(nullptr, "missing", {}); }, kKXErrNoObject},
    };
    for (const auto& [what, call, expected] : rows)
        EXPECT_EQ(call(), expected) << "no " << what;
    // The refused download must not have left an image in its output.
    EXPECT_FALSE(downloaded);
}

// The pipeline cache stores only what a maker built: a key or maker that is missing, a maker that fails or one that
// says it built a pipeline and left none, stores nothing, and a later request builds again.
TEST_F(Recording, ThePipelineCacheRefusesWhatItCannotStore)
{
    // The cache belongs to the device and not to this test, so the pipeline stored below is
    // removed again at the end.
    KXGPUPipelineCache* cache = device()->pipelineCache();
    KXGPUPipelineKey key;
    key.setName("refusals");
    key.setCode(nullptr, nullptr, KXGPUComputeSmokeShaders::storageOnly());
    key.makeKeyStr();
    const KXGPUPipelineMaker fails
        = [](const KXGPUPipelineKey&, std::unique_ptr<KXGPUPipeline>&) { return int(kKXErrUnsupported); };
    // Reports success but leaves the output null, so the cache has to look at the pipeline as well
    // as at the code.
    const KXGPUPipelineMaker leavesNone
        = [](const KXGPUPipelineKey&, std::unique_ptr<KXGPUPipeline>&) { return int(kKXNoError); };
    // Counts the real builds, which tells a pipeline found in the cache from one built anew.
    int built = 0;
    const KXGPUPipelineMaker builds = [&](const KXGPUPipelineKey& asked, std::unique_ptr<KXGPUPipeline>& made) {
        ++built;
        made = device()->createPipelineInstance();
        made->setKey(asked);
        return int(kKXNoError);
    };
    KXGPUPipeline* pipeline = nullptr;
    const struct {
        const char* what;
        KXGPUPipelineKey key;
        KXGPUPipelineMaker maker;
        int code;
    } rows[] = {
        {"an empty key", {}, builds, kKXErrBadData},
        {"no maker", key, {}, kKXErrBadData},
        {"a maker that fails", key, fails, kKXErrUnsupported},
        {"a maker that leaves no pipeline", key, leavesNone, kKXErrBadData},
    };
    // The last three rows share one key. Had any of them left an entry under it, the valid request
    // after the loop would not build.
    for (const auto& row : rows) {
        EXPECT_EQ(cache->pipelineForKey(row.key, row.maker, pipeline), row.code) << row.what;
        EXPECT_EQ(pipeline, nullptr) << row.what;
    }
    // The row with the empty key passes the counting maker, so zero shows that the key is refused
    // before its maker is run.
    EXPECT_EQ(built, 0);

    ASSERT_OK(cache->pipelineForKey(key, builds, pipeline));
    ASSERT_TRUE(pipeline);
    KXGPUPipeline* again = nullptr;
    ASSERT_OK(cache->pipelineForKey(key, builds, again));
    EXPECT_EQ(again, pipeline);
    EXPECT_EQ(built, 1);
    // Made directly by the device and never stored, so the cache can't find it. Removing null, by
    // contrast, counts as success.
    const std::unique_ptr<KXGPUPipeline> stranger = device()->createPipelineInstance();
    EXPECT_OK(cache->removePipeline(nullptr));
    EXPECT_EQ(cache->removePipeline(stranger.get()), kKXErrBadData) << "a pipeline the cache does not hold";
    EXPECT_OK(cache->removePipeline(pipeline));
}

// Submits jobs that are refused for their dependency, then a valid pair, to show that the refusals
// used up no room in the queue.
TEST_F(Recording, JobsThatCannotBeQueuedGiveTheirPlaceBack)
{
    // Runs off the main thread because only jobs made there take a place in the queue. The join
    // keeps the test waiting until the thread is done.
    std::jthread([context = context()] {
        // One attempt more than the queue has places: if refused jobs kept theirs, the last
        // attempt would find none free.
        for (int attempt = 0; attempt <= KXGPUQueue::kMaxJobsInFlight; ++attempt) {
            const auto job = emptyJob(context);
            ASSERT_OK(job->addDependency(emptyJob(context)));
            EXPECT_EQ(context->submitRenderJob(job), kKXErrBadData) << "its dependency was never queued";
        }

        const auto first = emptyJob(context);
        const auto second = emptyJob(context);
        // The dependency has to be submitted first. In the reverse order the second job would be
        // refused like those in the loop.
        ASSERT_OK(second->addDependency(first));
        ASSERT_OK(context->submitRenderJob(first));
        ASSERT_OK(context->submitRenderJob(second));
        EXPECT_GT(second->jobID(), first->jobID());
        EXPECT_OK(second->completionSemaphore()->wait(second->completionValue()));
        // The first job is already submitted, and the second depends on it, so this dependency
        // comes too late and would also close a circle.
        EXPECT_EQ(first->addDependency(second), kKXErrBadData);
    }).join();
}

// A submission waits for and signals each semaphore at one value: a second value for it is refused and the first
// stays. The job adds its waits to its first submission and its signals to its last, and needs one of each.
TEST_F(Recording, ASubmissionTakesEachSemaphoreOnce)
{
    std::shared_ptr<KXGPUSemaphore> semaphore;
    ASSERT_OK(device()->createTimelineSemaphore(semaphore));
    std::shared_ptr<KXGPUJob> job;
    ASSERT_OK(context()->createRenderJob(job));
    EXPECT_EQ(job->addWaitSemaphore(semaphore.get(), 5), kKXErrBadData) << "no submission";
    EXPECT_EQ(job->addSignalSemaphore(semaphore.get(), 5), kKXErrBadData) << "no submission";
    // Two submissions, so that the first and the last differ and the checks below can tell where
    // waits and signals went.
    ASSERT_OK(job->addSubmission({}));
    ASSERT_OK(job->addSubmission({}));
    EXPECT_EQ(job->addWaitSemaphore(nullptr, 5), kKXErrBadData);
    EXPECT_EQ(job->addSignalSemaphore(nullptr, 5), kKXErrBadData);

    ASSERT_OK(job->addWaitSemaphore(semaphore.get(), 5));
    // The same semaphore at 9 is refused instead of replacing 5 or being added beside it, so the
    // first submission still lists just {semaphore, 5}.
    EXPECT_EQ(job->addWaitSemaphore(semaphore.get(), 9), kKXErrBadData);
    ASSERT_OK(job->addSignalSemaphore(semaphore.get(), 6));
    EXPECT_EQ(job->addSignalSemaphore(semaphore.get(), 10), kKXErrBadData);
    const std::vector<KXGPUSubmission>& submissions = job->submissions();
    EXPECT_EQ(submissions.front().waitSemaphores, (KXGPUSemaphoreValues {{semaphore.get(), 5}}));
    EXPECT_TRUE(submissions.front().signalSemaphores.empty());
    EXPECT_TRUE(submissions.back().waitSemaphores.empty());
    EXPECT_EQ(submissions.back().signalSemaphores, (KXGPUSemaphoreValues {{semaphore.get(), 6}}));
}

// Only the first command buffer's waits go before the job's work, so the job waits there for every image that any of
// its command buffers reads while another queue may still be writing it.
TEST_F(Recording, AJobWaitsForTheImagesOfAllItsCommandBuffers)
{
    std::shared_ptr<KXGPUSemaphore> elsewhere;
    ASSERT_OK(device()->createTimelineSemaphore(elsewhere));
    const Texture texture = makeTexture(context(), {{0, 0, 4, 4}, 16, 4});
    ASSERT_TRUE(texture);
    const std::shared_ptr<KXGPUImage> image = texture->gpuImage();
    ASSERT_TRUE(image && image->info());
    const KXGPUCompletion written = image->info()->completion();
    // Makes the image look as if another queue were writing it until the semaphore reaches 7.
    image->info()->setCompletion({elsewhere.get(), 7});
    // The image holds a plain pointer to the semaphore, so its own completion must be back before
    // the semaphore goes. Being declared last of the three, the guard runs before the texture and
    // the semaphore are released, also when an assertion leaves early.
    const auto restore = qScopeGuard([&] { image->info()->setCompletion(written); });

    std::shared_ptr<KXGPUCmdBuffer> writes, reads;
    ASSERT_OK(context()->createCmdBuffer(KXGPUQueueRole::Graphics, writes));
    ASSERT_OK(writes->endRecording());
    ASSERT_OK(context()->createCmdBuffer(KXGPUQueueRole::Graphics, reads));
    // Only the second command buffer records the wait, and it goes into the second submission. The
    // wait for 7 must still turn up in the first.
    ASSERT_OK(reads->addImageCompletionWait(image.get()));
    ASSERT_OK(reads->endRecording());
    std::shared_ptr<KXGPUJob> job;
    ASSERT_OK(context()->createRenderJob(job));
    ASSERT_OK(job->addSubmission({writes}));
    ASSERT_OK(job->addSubmission({reads}));

    ASSERT_OK(job->resolveWaits(KXGPUQueueRole::Graphics));
    EXPECT_EQ(job->submissions().front().waitSemaphores, (KXGPUSemaphoreValues {{elsewhere.get(), 7}}));
}

// An image handed to a texture keeps the work still pending on it when the texture has none of its own to hand on:
// whoever reads the image next must wait for that work.
TEST_F(Recording, AnImageHandedToATextureKeepsItsPendingWork)
{
    std::shared_ptr<KXGPUSemaphore> elsewhere;
    ASSERT_OK(device()->createTimelineSemaphore(elsewhere));
    const Texture texture = makeTexture(context(), {{0, 0, 4, 4}, 16, 4});
    const Texture other = makeTexture(context(), {{0, 0, 4, 4}, 16, 4});
    ASSERT_TRUE(texture && other && texture->gpuImage() && other->gpuImage());
    // Lets the work of making both textures finish first, because the completions that record it
    // are overwritten below. An image without a semaphore has nothing to wait for.
    for (const Texture& made : {texture, other}) {
        if (KXGPUSemaphore* semaphore = made->gpuImage()->info()->completionSemaphore())
            ASSERT_OK(semaphore->wait(made->gpuImage()->info()->completionValue()));
    }
    // With an empty completion the texture has nothing to hand on. If it were copied to the new
    // image all the same, the pending value 7 would be lost.
    texture->gpuImage()->info()->setCompletion({});

    const std::shared_ptr<KXGPUImage> handed = other->gpuImage();
    handed->info()->setCompletion({elsewhere.get(), 7});
    texture->setGPUImage(handed);
    EXPECT_EQ(handed->info()->completionSemaphore(), elsewhere.get());
    EXPECT_EQ(handed->info()->completionValue(), 7u);
    // Nothing raises the semaphore to 7, so the image must not keep asking for it once the test
    // ends.
    handed->info()->setCompletion({});
}

/// Counts the samplers that it makes, and fails as long as `status` says so.
struct CountingSamplerMgr : KXGPUSamplerMgr {
    struct Sampler : KXGPUSampler {
        int initialize(KXGPUDevice*, const KXGPUSamplerDesc&) override { return kKXNoError; }
    };

    int createSampler(const KXGPUSamplerDesc&, std::shared_ptr<KXGPUSampler>& sampler) override
    {
        // A failing status returns before the count, so `made` holds only samplers that were
        // really handed out.
        KX_TRY(status);
        ++made;
        sampler = std::make_shared<Sampler>();
        return kKXNoError;
    }

    int status = kKXNoError;
    // Atomic because several threads can ask for samplers at once. `status` is plain, as it
    // changes only before those threads start.
    std::atomic<size_t> made = 0;
};

TEST(Samplers, ThreadsMakeOneForEachDescriptionUntilTheTableIsFull)
{
    CountingSamplerMgr manager;
    ASSERT_OK(manager.initialize(nullptr));
    // Only maxLod varies, so each whole number asked for is a description of its own.
    const auto ask = [&](size_t maxLod) {
        std::shared_ptr<KXGPUSampler> sampler;
        return manager.samplerForDesc({.maxLod = float(maxLod)}, sampler);
    };

    // The failed request uses maxLod 0, which the threads ask for again. It must take no room in
    // the table, or they could not fit all their descriptions.
    manager.status = kKXErrMemory;
    EXPECT_EQ(ask(0), kKXErrMemory);
    manager.status = kKXNoError;

    std::vector<std::jthread> threads;
    // All four threads ask for the same descriptions, so there are four requests for each, and
    // just one of them may make a sampler.
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (size_t maxLod = 0; maxLod < KXGPUSamplerMgr::kCapacity; ++maxLod)
                EXPECT_OK(ask(maxLod));
        });
    }
    // Destroying the threads joins them, so the count is read after the last request.
    threads.clear();
    EXPECT_EQ(manager.made, KXGPUSamplerMgr::kCapacity);
    // The first number that no thread asked for, and so a new description for which the full table
    // has no room.
    EXPECT_EQ(ask(KXGPUSamplerMgr::kCapacity), kKXErrBadData);
}

} // namespace
