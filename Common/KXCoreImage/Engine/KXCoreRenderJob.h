#pragma once

#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCoreRingBuffer.h"
#include "Platform/Core/KXStopwatch.h"

#include <QColor>
#include <QMatrix4x4>
#include <QMutex>
#include <QWaitCondition>

#include <functional>

/// What a render job's callbacks are told.
struct _KXCoreRenderJobParams {
    int64_t reserved = 0;
    int jobID = 0;
    QString renderID;
    KXStopwatch::Stamp timestamp = 0;
};

/// The canvas's request for a new picture of one layer. It is filled in before it is handed to the renderer, which only
/// reads it, and so has no lock.
class KXCoreRenderJob final : public CBaseCore {
public:
    enum JobType : int { kJobTypeRender = 0, kJobTypeOverlay = 1 };
    using Callback = std::function<void(_KXCoreRenderJobParams)>;

    KXCoreRenderJob();

    /// Unique in the process, and greater for a later job.
    int jobID() const { return mJobID; }
    JobType jobType() const { return mJobType; }
    void setJobType(JobType type) { mJobType = type; }
    bool isRender() const { return mJobType == kJobTypeRender; }
    bool isOverlay() const { return mJobType == kJobTypeOverlay; }
    /// The renderer pairs jobs and results by it.
    QString renderID() const { return mRenderID; }
    void setRenderID(const QString& renderID) { mRenderID = renderID; }
    /// When the job was made; the render time is measured from then.
    KXStopwatch::Stamp timestamp() const { return mTimestamp; }
    void setTimestamp(KXStopwatch::Stamp timestamp) { mTimestamp = timestamp; }

    KXCoreImage* image() const { return mImage; }
    void setImage(KXCoreImage* image) { mImage = KXRetain(image); }
    _KXRectF imageROI() const { return mImageROI; }
    void setImageROI(_KXRectF rect) { mImageROI = rect; }
    KXCoreContext* context() const { return mContext; }
    void setContext(KXCoreContext* context) { mContext = KXRetain(context); }
    KXCoreRingBuffer* ringBuffer() const { return mRingBuffer; }
    void setRingBuffer(KXCoreRingBuffer* ringBuffer) { mRingBuffer = KXRetain(ringBuffer); }
    KXCoreFilterPath filterPath() const { return mFilterPath; }
    void setFilterPath(KXCoreFilterPath path) { mFilterPath = path; }
    QColor borderColor() const { return mBorderColor; }
    void setBorderColor(const QColor& color) { mBorderColor = color; }
    const QMatrix4x4& transform() const { return mTransform; }
    void setTransform(const QMatrix4x4& transform) { mTransform = transform; }

    /// Whether the render goes through a pixel job, rather than directly through the context.
    bool usePixelCreator() const { return mUsePixelCreator; }
    void setUsePixelCreator(bool use) { mUsePixelCreator = use; }
    KXCorePixelJob* pixelJob() const { return mPixelJob; }
    void setPixelJob(KXCorePixelJob* job) { mPixelJob = KXRetain(job); }
    bool isAsync() const { return mIsAsync; }
    void setIsAsync(bool isAsync) { mIsAsync = isAsync; }
    uint32_t priority() const { return mPriority; }
    void setPriority(uint32_t priority) { mPriority = priority; }
    bool shouldCollectTimingData() const { return mShouldCollectTimingData; }
    void setShouldCollectTimingData(bool collect) { mShouldCollectTimingData = collect; }
    int64_t userTag() const { return mUserTag; }
    void setUserTag(int64_t tag) { mUserTag = tag; }

    /// The renderer calls one of the two.
    Callback didCompleteJobCallback() const { return mDidComplete; }
    void setDidCompleteJobCallback(Callback callback) { mDidComplete = std::move(callback); }
    Callback didDropJobCallback() const { return mDidDrop; }
    void setDidDropJobCallback(Callback callback) { mDidDrop = std::move(callback); }

    /// For a submitter that waits for the render.
    QWaitCondition* waitCondition() { return &mWaitCondition; }
    QMutex* waitLock() { return &mWaitLock; }

private:
    const int mJobID;
    JobType mJobType = kJobTypeRender;
    QString mRenderID;
    KXStopwatch::Stamp mTimestamp = 0;
    KXSharedPtrCpp<KXCoreImage> mImage;
    _KXRectF mImageROI;
    KXSharedPtrCpp<KXCoreContext> mContext;
    KXSharedPtrCpp<KXCoreRingBuffer> mRingBuffer;
    KXCoreFilterPath mFilterPath = kKXCoreFilterPathNone;
    QColor mBorderColor = Qt::black;
    QMatrix4x4 mTransform;
    bool mUsePixelCreator = false;
    KXSharedPtrCpp<KXCorePixelJob> mPixelJob;
    bool mIsAsync = true;
    uint32_t mPriority = 0;
    bool mShouldCollectTimingData = false;
    int64_t mUserTag = 0;
    Callback mDidComplete;
    Callback mDidDrop;
    QWaitCondition mWaitCondition;
    QMutex mWaitLock;
};
