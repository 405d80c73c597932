/*
 * Moves, checks and times the request that the inference service queues. Both moves go through
 * swap, and run stamps the times that the service later turns into latencies. Two process-wide
 * values sit beside the jobs: the default device and the counter of job groups.
 */
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXErrors.h"

#include <atomic>

namespace {

KXCoreMLDeviceID gDefaultAccelerator;
std::atomic<uint64_t> gNextJobTypeID {1000};

} // namespace

KXCoreMLDeviceID KXCoreMLConfigureParams::defaultAccelerator()
{
    return gDefaultAccelerator;
}

void KXCoreMLConfigureParams::setDefaultAccelerator(const KXCoreMLDeviceID& id)
{
    gDefaultAccelerator = id;
}

KXCoreMLInferenceJob::KXCoreMLInferenceJob()
    : mCreateTime(Clock::now())
{
}

KXCoreMLInferenceJob::KXCoreMLInferenceJob(const KXCoreMLInferenceJob& other) = default;

// Swaps with freshly defaulted members, so the source is left without model, provider and
// callback, and with a creation time at the clock's origin.
KXCoreMLInferenceJob::KXCoreMLInferenceJob(KXCoreMLInferenceJob&& other) noexcept
{
    swap(other);
}

KXCoreMLInferenceJob& KXCoreMLInferenceJob::operator=(const KXCoreMLInferenceJob& other) = default;

KXCoreMLInferenceJob& KXCoreMLInferenceJob::operator=(KXCoreMLInferenceJob&& other) noexcept
{
    swap(other);
    return *this;
}

KXCoreMLInferenceJob::~KXCoreMLInferenceJob() = default;

// Names each data member: one left out here would stay behind in a move.
void KXCoreMLInferenceJob::swap(KXCoreMLInferenceJob& other) noexcept
{
    std::swap(mModelID, other.mModelID);
    std::swap(mConfigParams, other.mConfigParams);
    std::swap(mEvalParams, other.mEvalParams);
    std::swap(mPriority, other.mPriority);
    std::swap(mJobTypeID, other.mJobTypeID);
    std::swap(mProvider, other.mProvider);
    std::swap(mProgress, other.mProgress);
    std::swap(mDoneCallback, other.mDoneCallback);
    std::swap(mCancellable, other.mCancellable);
    std::swap(mCreateTime, other.mCreateTime);
    std::swap(mStartTime, other.mStartTime);
    std::swap(mEndTime, other.mEndTime);
}

void KXCoreMLInferenceJob::setProvider(IKXCoreMLFeatureProvider* provider)
{
    mProvider = KXSharedPtrCpp<IKXCoreMLFeatureProvider>::retain(provider);
}

bool KXCoreMLInferenceJob::valid() const
{
    return mModelID && !mModelID->isEmpty() && mProvider;
}

// The end time is set only when evaluate succeeds, so a failed job keeps its start alone and is
// logged with eval and total 0.
int KXCoreMLInferenceJob::run(KXCoreMLModel* model, __KXProgress* progress)
{
    KX_REQUIRE(model, kKXErrNoObject);
    mStartTime = Clock::now();
    KX_TRY(model->evaluate(mEvalParams, mProvider, progress));
    mEndTime = Clock::now();
    return kKXNoError;
}

// Atomic, so threads that ask at once get different numbers: the first call returns 1000, the next
// 1001.
uint64_t KXCoreMLInferenceJob::createJobTypeID()
{
    return gNextJobTypeID.fetch_add(1);
}
