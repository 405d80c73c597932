/*
 * Gathers command buffers and works out what they wait for and what their completion means for the
 * images they use. Submissions and dependencies are added first. resolveWaits then folds the waits
 * into the first submission, setCompletion seals the job, and publishImageCompletion passes the
 * completion on to the images. A dependency must have its own completion before resolveWaits runs
 * here.
 */
#include "Common/KXCoreImage/GPU/KXGPUJob.h"

#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

int KXGPUSubmission::addWaitSemaphore(KXGPUSemaphore* semaphore, uint64_t value)
{
    // try_emplace leaves an existing entry as it is, so a second value for the same semaphore is
    // an error and the first value stays.
    KX_REQUIRE(semaphore && waitSemaphores.try_emplace(semaphore, value).second, kKXErrBadData);
    return kKXNoError;
}

int KXGPUSubmission::addSignalSemaphore(KXGPUSemaphore* semaphore, uint64_t value)
{
    KX_REQUIRE(semaphore && signalSemaphores.try_emplace(semaphore, value).second, kKXErrBadData);
    return kKXNoError;
}

KXGPUJob::KXGPUJob(KXGPUContext* context)
    : mContext(context)
    , mMainThreadJob(KXProcessGetIsMainThread())
{
    // Started here so that the first accumulate call counts from the job's construction.
    mTimer.start();
}

KXGPUJob::~KXGPUJob() = default;

const char* KXGPUJob::typeName() const
{
    switch (mType) {
    case KXGPUJobType::Render: return "Render";
    case KXGPUJobType::Upload: return "Upload";
    case KXGPUJobType::Compute: return "Compute";
    default: return "Unknown";
    }
}

int KXGPUJob::addSubmission(const KXGPUSubmission& submission)
{
    mSubmissions.push_back(submission);
    return kKXNoError;
}

int KXGPUJob::addDependency(const std::shared_ptr<KXGPUJob>& job)
{
    KX_REQUIRE(job && job.get() != this && !mSealed, kKXErrBadData);
    // Only the pointer is compared here. Whether the other job has been given its completion is
    // checked later, in resolveWaits.
    KX_REQUIRE(std::ranges::find(mDependencies, job) == mDependencies.end(), kKXErrBadData);
    mDependencies.push_back(job);
    return kKXNoError;
}

int KXGPUJob::setImageCompletion(KXGPUImage* image, KXGPUSemaphore* semaphore, uint64_t value)
{
    KX_REQUIRE(image && semaphore && !mSealed, kKXErrBadData);
    KX_REQUIRE(mImageCompletions.try_emplace(image, semaphore, value).second, kKXErrBadData);
    return kKXNoError;
}

int KXGPUJob::addWaitSemaphore(KXGPUSemaphore* semaphore, uint64_t value)
{
    // The wait is stored in a submission and not in the job, so at least one submission must exist
    // by now.
    KX_REQUIRE(!mSubmissions.empty(), kKXErrBadData);
    return mSubmissions.front().addWaitSemaphore(semaphore, value);
}

int KXGPUJob::addSignalSemaphore(KXGPUSemaphore* semaphore, uint64_t value)
{
    KX_REQUIRE(!mSubmissions.empty(), kKXErrBadData);
    return mSubmissions.back().addSignalSemaphore(semaphore, value);
}

int KXGPUJob::queueRole(KXGPUQueueRole& role) const
{
    KX_REQUIRE(!mSubmissions.empty() && mSubmissions.front().cmdBuffer, kKXErrBadData);
    role = mSubmissions.front().cmdBuffer->queueRole();
    // The role is written before this check, so the caller may use it only if the call succeeds.
    for (const KXGPUSubmission& submission : mSubmissions)
        KX_REQUIRE(submission.cmdBuffer && submission.cmdBuffer->queueRole() == role, kKXErrBadData);
    return kKXNoError;
}

void KXGPUJob::images(std::unordered_set<KXGPUImage*>& images) const
{
    for (const KXGPUSubmission& submission : mSubmissions) {
        if (submission.cmdBuffer)
            submission.cmdBuffer->images(images);
    }
}

int KXGPUJob::resolveWaits(KXGPUQueueRole role)
{
    KX_REQUIRE(!mSubmissions.empty(), kKXErrBadData);

    // The waits are built in a copy, so an error part way leaves the first submission unchanged.
    // Waits of later command buffers are moved to the front as well, which holds back the whole
    // job.
    KXGPUSemaphoreValues waits = mSubmissions.front().waitSemaphores;
    for (const KXGPUSubmission& submission : mSubmissions) {
        KX_REQUIRE(submission.cmdBuffer, kKXErrBadData);
        for (const auto& [semaphore, value] : submission.cmdBuffer->imageWaitSemaphores())
            KXGPUMergeWait(waits, semaphore, value);
    }
    for (const auto& dependency : mDependencies) {
        KX_REQUIRE(dependency->hasCompletion(), kKXErrBadData);
        // A dependency with the same role adds no semaphore wait; it only has to have its
        // completion already.
        if (dependency->mQueueRole != role)
            KXGPUMergeWait(waits, dependency->completionSemaphore(), dependency->completionValue());
    }
    mSubmissions.front().waitSemaphores = std::move(waits);
    return kKXNoError;
}

void KXGPUJob::setCompletion(KXGPUSemaphore* semaphore, uint64_t value, KXGPUQueueRole role)
{
    // The role is kept because jobs that depend on this one compare it with theirs in
    // resolveWaits.
    mCompletion = {semaphore, value};
    mQueueRole = role;
    mSealed = true;
}

int KXGPUJob::publishImageCompletion()
{
    KX_REQUIRE(hasCompletion(), kKXErrBadData);

    // A set, so an image used by several command buffers is stamped once.
    std::unordered_set<KXGPUImage*> usedImages;
    images(usedImages);
    for (KXGPUImage* image : usedImages) {
        KX_REQUIRE(image->info(), kKXErrBadData);
        // A completion from setImageCompletion wins over the job's. One given for an image that no
        // command buffer uses is never looked up.
        const auto own = mImageCompletions.find(image);
        image->info()->setCompletion(own == mImageCompletions.end() ? mCompletion : own->second);
    }
    return kKXNoError;
}

int64_t KXGPUJob::accumulate(int64_t& total)
{
    // restart returns the milliseconds since the last start and begins anew, so the totals never
    // count the same time twice. Calls 5 and 12 ms after construction add 5 and 7.
    const int64_t elapsed = mTimer.restart();
    total += elapsed;
    return elapsed;
}
