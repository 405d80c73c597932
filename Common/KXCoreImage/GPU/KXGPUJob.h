#pragma once

#include "Common/KXCoreImage/GPU/KXGPUSemaphore.h"

#include <QElapsedTimer>

#include <unordered_set>
#include <vector>

class KXGPUCmdBuffer;
class KXGPUContext;
class KXGPUImage;

enum class KXGPUJobType : uint32_t {
    Unknown = 0,
    Render = 1,
    Upload = 2,
    Compute = 3,
};

/// One command buffer of a job, with the values that it waits for and those that it signals.
struct KXGPUSubmission {
    std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
    KXGPUSemaphoreValues waitSemaphores = {};
    KXGPUSemaphoreValues signalSemaphores = {};

    /// Refuse a semaphore that is there already.
    int addWaitSemaphore(KXGPUSemaphore* semaphore, uint64_t value);
    int addSignalSemaphore(KXGPUSemaphore* semaphore, uint64_t value);
};

/// Work for one queue: recorded command buffers, in order, and the jobs that must be done first. One thread builds it
/// and gives it to the device, whose queue seals it with its completion, submits it, and keeps it until it is done.
class KXGPUJob {
public:
    /// Where a job's time went, in milliseconds.
    struct Times {
        int64_t cpu = 0;
        int64_t wait = 0;
        int64_t submit = 0;
        int64_t gpu = 0;
    };

    explicit KXGPUJob(KXGPUContext* context);
    virtual ~KXGPUJob();

    KXGPUContext* context() const { return mContext; }

    KXGPUJobType type() const { return mType; }
    void setType(KXGPUJobType type) { mType = type; }
    const char* typeName() const;

    /// Jobs made on the main thread never wait for room in their queue.
    bool isMainThreadJob() const { return mMainThreadJob; }

    /// The flag of the render that made the job. Submitting never waits, whatever it says.
    bool sync() const { return mSync; }
    void setSync(bool sync) { mSync = sync; }

    int addSubmission(const KXGPUSubmission& submission);
    const std::vector<KXGPUSubmission>& submissions() const { return mSubmissions; }

    /// The other job must be queued before this one is.
    int addDependency(const std::shared_ptr<KXGPUJob>& job);

    /// Gives one image a completion other than the job's.
    int setImageCompletion(KXGPUImage* image, KXGPUSemaphore* semaphore, uint64_t value);

    /// A wait goes to the first submission, a signal to the last.
    int addWaitSemaphore(KXGPUSemaphore* semaphore, uint64_t value);
    int addSignalSemaphore(KXGPUSemaphore* semaphore, uint64_t value);

    /// The role that all the command buffers share.
    int queueRole(KXGPUQueueRole& role) const;

    /// Adds the images of all the command buffers to the set.
    void images(std::unordered_set<KXGPUImage*>& images) const;

    /// Makes the first submission wait for the job's images and for its dependencies on other queues than `role`.
    int resolveWaits(KXGPUQueueRole role);

    /// Seals the job: it takes no more dependencies or image completions.
    void setCompletion(KXGPUSemaphore* semaphore, uint64_t value, KXGPUQueueRole role);

    /// Null and 0 until a queue has taken the job. The value is also the job's identifier.
    KXGPUSemaphore* completionSemaphore() const { return mCompletion.semaphore(); }
    uint64_t completionValue() const { return mCompletion.value(); }
    uint64_t jobID() const { return mCompletion.value(); }

    /// Stamps each image with its completion, which later command buffers then wait for.
    int publishImageCompletion();

    /// Each adds the time since the last of these calls to one total, and returns it.
    int64_t accumulateElapsed() { return accumulate(mTimes.cpu); }
    int64_t accumulateWaitTime() { return accumulate(mTimes.wait); }
    int64_t accumulateGpuTime() { return accumulate(mTimes.gpu); }
    void addSubmitTime(int64_t milliseconds) { mTimes.submit += milliseconds; }
    const Times& times() const { return mTimes; }

private:
    int64_t accumulate(int64_t& total);
    bool hasCompletion() const { return completionSemaphore() && completionValue() != 0; }

    KXGPUContext* mContext;
    KXGPUJobType mType = KXGPUJobType::Unknown;
    bool mMainThreadJob;
    bool mSync = false;
    bool mSealed = false;
    QElapsedTimer mTimer;
    Times mTimes;
    std::vector<KXGPUSubmission> mSubmissions;
    std::vector<std::shared_ptr<KXGPUJob>> mDependencies;
    KXGPUCompletion mCompletion;
    KXGPUQueueRole mQueueRole = KXGPUQueueRole::Graphics;
    std::map<KXGPUImage*, KXGPUCompletion> mImageCompletions;
};
