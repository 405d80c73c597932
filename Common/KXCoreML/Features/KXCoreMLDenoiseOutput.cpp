/*
 * Hands the tiles of one photo to inference jobs and gathers the results in one image that the
 * jobs share. A tile leaves the pending set when prepareJob gives it to a job, and comes back
 * through finishJob after a failure or through a new generation. The image appears with the first
 * successful outputImageCopy; until then prepareJob and imageCopy return null. The public methods
 * take one lock that is not recursive, so none may call another while holding it.
 */
#include "Common/KXCoreML/Features/KXCoreMLDenoiseOutput.h"

#include "Common/KXCoreML/Features/KXCoreMLDenoise.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseSource.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"

#include <chrono>
#include <thread>

KXCoreMLDenoiseOutput::Lock::Lock(std::atomic<int>& flag)
    : mFlag(flag)
{
    // exchange returns the old value: 0 means this thread has just taken the flag, 1 that another
    // holder still has it. The acquire pairs with the release in the destructor, so the new holder
    // sees what the last one wrote.
    while (mFlag.exchange(1, std::memory_order_acquire) == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

KXCoreMLDenoiseOutput::Lock::~Lock()
{
    mFlag.exchange(0, std::memory_order_release);
}

KXCoreMLDenoiseOutput::KXCoreMLDenoiseOutput()
{
    // -1 names no model, so the first job with real settings tiles afresh.
    mParams.denoiseID = kKXCoreMLDenoiseIDAny;
    mParams.deblurID = kKXCoreMLDeblurIDAny;
    mPendingTiles.max_load_factor(1.0f);
    mPendingTiles.rehash(8);
}

KXCoreMLDenoiseOutput::~KXCoreMLDenoiseOutput()
{
    Lock lock(mLock);
    mImage.reset();
}

bool KXCoreMLDenoiseOutput::prepareJob(KXCoreMLDenoiseSource* source, const KXCoreMLDenoiseParams& params,
                                       const _KXRectF& rect, const KXSharedPtrC<__KXProgress>& progress,
                                       KXCoreMLInferenceJob& job, KXSharedPtrC<__KXImage>& image, uint64_t& version,
                                       bool retile)
{
    image.reset();
    version = 0;
    Lock lock(mLock);
    if (mMethods.empty())
        mMethods = KXCoreMLDenoise::methods();
    // Amounts are compared with the stored settings, not with the last request: from a stored
    // 0.500, requests of 0.5004 and 0.5008 stay in the generation and are computed with 0.500,
    // while 0.5012 starts a new one.
    if (retile || !params.matches(mParams)) {
        std::vector<KXCoreMLDenoiseTile> all;
        KXCoreMLDenoise::tilesInRect(mMethods, source, params, KXRectToKXRectF(source->bounds()), all);
        mParams = params;
        mPendingTiles.clear();
        mPendingTiles.insert(all.begin(), all.end());
        mJobTypeID = KXCoreMLInferenceJob::createJobTypeID();
    }
    std::vector<KXCoreMLDenoiseTile> wanted;
    KXCoreMLDenoise::tilesInRect(mMethods, source, params, rect, wanted);
    std::vector<KXCoreMLDenoiseTile> tiles;
    for (const KXCoreMLDenoiseTile& tile : wanted)
        if (mPendingTiles.count(tile))
            tiles.push_back(tile);
    const bool scheduled = !tiles.empty();
    if (scheduled) {
        const auto provider = KXMakeShared<KXCoreMLDenoise>();
        KXString modelID;
        provider->initialize(mMethods, source, mParams, tiles, this, modelID);
        if (progress) {
            provider->setForwardProgress(progress);
            const KXSharedPtrC<__KXProgress> forwarding = KXProgressCreate();
            KXProgressSetCB(forwarding, &KXCoreMLDenoise::forwardProgress, provider.get());
            job.setProgress(forwarding);
        }
        job.setProvider(provider.get());
        job.setModelID(modelID.toCFString());
        job.setJobTypeID(mJobTypeID);
        job.setMaxBatchSize(1);
        // Taken off at hand-out, not at completion, so that an overlapping request made meanwhile
        // doesn't schedule them again. A job that fails must therefore report to finishJob, or its
        // tiles stay off the list until the next generation.
        for (const KXCoreMLDenoiseTile& tile : tiles)
            mPendingTiles.erase(tile);
    }
    // Read under the same lock as the version. A new generation doesn't reset the version, so a
    // larger number means a later result.
    if (mImage) {
        image = mImage;
        version = mOutputVersion;
    }
    return scheduled;
}

void KXCoreMLDenoiseOutput::finishJob(const KXCoreMLDenoiseParams& params,
                                      const std::vector<KXCoreMLDenoiseTile>& tiles, int status)
{
    Lock lock(mLock);
    if (!params.matches(mParams))
        return;
    // After a retile with unchanged settings these tiles may be pending already; the set ignores
    // the duplicates.
    if (status != kKXNoError)
        mPendingTiles.insert(tiles.begin(), tiles.end());
    else
        ++mOutputVersion;
}

void KXCoreMLDenoiseOutput::imageCopy(KXSharedPtrC<__KXImage>& image, uint64_t& version) const
{
    image.reset();
    version = 0;
    Lock lock(mLock);
    if (mImage) {
        image = mImage;
        version = mOutputVersion;
    }
}

int KXCoreMLDenoiseOutput::outputImageCopy(KXCoreMLDenoiseSource* source, KXSharedPtrC<__KXImage>& image)
{
    image.reset();
    KX_REQUIRE(source && source->cpuPixels(), kKXErrNoObject);
    {
        Lock lock(mLock);
        if (mImage) {
            image = mImage;
            return kKXNoError;
        }
    }
    // Copied outside the lock, so that other callers don't wait for a whole image.
    KXSharedPtrC<__KXImage> copy;
    if (const int status = KXImageCreateCopy(source->cpuPixels(), copy.out()); status != kKXNoError)
        return status == kKXErrCancelled ? status : KXLogEvent(status, __FILE_NAME__, __LINE__);
    Lock lock(mLock);
    // Two jobs may have copied at once: the first copy stored is the one that every job writes into.
    if (!mImage)
        mImage = copy;
    image = mImage;
    return kKXNoError;
}

KXCoreMLDenoiseParams KXCoreMLDenoiseOutput::params() const
{
    Lock lock(mLock);
    return mParams;
}

KXCoreMLDenoiseOutput::TileSet KXCoreMLDenoiseOutput::pendingTiles() const
{
    Lock lock(mLock);
    return mPendingTiles;
}

uint64_t KXCoreMLDenoiseOutput::version() const
{
    Lock lock(mLock);
    return mOutputVersion;
}

uint64_t KXCoreMLDenoiseOutput::jobTypeID() const
{
    Lock lock(mLock);
    return mJobTypeID;
}
