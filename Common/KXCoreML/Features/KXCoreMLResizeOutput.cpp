/*
 * Keeps the schedule of an enlargement that one or more jobs fill: updateParams puts missing
 * regions on the pending list, setupFromSourceImageCopy hands that list to a job, and finalizeJob
 * takes the job's regions off it, adding them to the done list on success. The parameters and the
 * source pixel ID together key both lists, so a job that ends under another key leaves them alone.
 */
#include "Common/KXCoreML/Features/KXCoreMLResizeOutput.h"

#include "Common/KXCoreML/Features/KXCoreMLResizeSource.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

void KXCoreMLResizeOutput::setPixels(__KXImage* pixels)
{
    // Remembers whose image it is: updateParams may drop an image made here, but keeps the
    // caller's.
    mExternalPixels = pixels != nullptr;
    mPixels = KXRetainC(pixels);
}

bool KXCoreMLResizeOutput::updateParams(const KXCoreMLResizeParams& params, const _KXRect& sourceBounds,
                                        const _KXRect& roi, uint64_t pixelsID)
{
    bool changed = false;
    KXImagePtr image;
    uint64_t version = 0;
    return updateParamsWithImageCopy(params, sourceBounds, roi, pixelsID, changed, image, version);
}

bool KXCoreMLResizeOutput::updateParamsWithImageCopy(const KXCoreMLResizeParams& params, const _KXRect& sourceBounds,
                                                     const _KXRect& roi, uint64_t pixelsID, bool& changed,
                                                     KXImagePtr& image, uint64_t& version)
{
    std::lock_guard lock(mMutex);
    changed = false;
    image = {};
    version = 0;
    _KXRect region = roi;
    if (params != mParams || pixelsID != mSourcePixelsID) {
        // Must be worked out before mSourcePixelsID is overwritten, because the choice about the
        // image below depends on it.
        const bool sourceChanged = pixelsID != mSourcePixelsID;
        mParams = params;
        mSourcePixelsID = pixelsID;
        mDoneROIs.clear();
        mPendingROIs.clear();
        if (mPixels) {
            // The caller's image stays whatever its size, so the request is clipped to it. An
            // image made here survives only if the source is the same and the scaled bounds still
            // match, as when just a noise amount changes.
            if (mExternalPixels)
                region = KXRectIntersect(roi, KXImageGetBounds(mPixels.get()));
            else if (sourceChanged
                     || !KXRectEqual(KXImageGetBounds(mPixels.get()), KXRectScaleD(sourceBounds, params.scaleFactor())))
                mPixels = {};
        }
        changed = true;
    }
    image = mPixels;
    version = mVersion;
    return insertPendingROIs(region);
}

bool KXCoreMLResizeOutput::insertPendingROIs(const _KXRect& roi)
{
    // Pending regions count as covered too, so asking twice doesn't compute twice: with columns 0
    // to 100 done, a request for 50 to 150 on the same rows schedules just 100 to 150.
    std::vector<_KXRect> covered = mDoneROIs;
    covered.insert(covered.end(), mPendingROIs.begin(), mPendingROIs.end());
    const std::vector<_KXRect> parts = KXRectUncoveredRects(roi, covered);
    if (parts.empty())
        return false;
    mPendingROIs.insert(mPendingROIs.end(), parts.begin(), parts.end());
    return true;
}

int KXCoreMLResizeOutput::setupFromSourceImageCopy(const KXCoreMLResizeParams& params,
                                                   const std::shared_ptr<KXCoreMLResizeSource>& source,
                                                   const _KXRect& roi, std::vector<_KXRect>& jobROIs, KXImagePtr& image)
{
    std::unique_lock lock(mMutex);
    image = {};
    const KXImagePtr sourcePixels = source ? source->pixels() : KXImagePtr {};
    if (!sourcePixels)
        return KX_LOGGED(kKXErrNoObject);
    // An outdated job gets success with no image and its region list untouched.
    if (params != mParams)
        return kKXNoError;
    insertPendingROIs(roi);
    if (!mPendingROIs.empty())
        jobROIs = mPendingROIs;
    if (!mPixels) {
        KXImageCreateParams create;
        KX_TRY(KXImageGetCreateParams(sourcePixels.get(), &create));
        create.bounds
            = KXRectFToKXRectISQ(KXRectFScaleD(KXRectToKXRectF(source->sourceBounds()), mParams.scaleFactor()));
        // Making and resampling a whole image is slow, so other callers may take the lock
        // meanwhile. The parameters can change in that gap, hence the second comparison before the
        // image is stored.
        lock.unlock();
        KXImagePtr made;
        KX_TRY(KXImageCreateWithParams3(create, made.out()));
        KX_TRY(KXImageBlit(sourcePixels.get(), KXImageGetBounds(sourcePixels.get()), made.get(), create.bounds,
                           kKXBlitModeBilinear));
        lock.lock();
        if (params == mParams)
            mPixels = made;
    }
    image = mPixels;
    return kKXNoError;
}

int KXCoreMLResizeOutput::finalizeJob(const KXCoreMLResizeParams& params, const _KXRect& roi,
                                      const std::vector<_KXRect>& jobROIs, uint64_t pixelsID, int status)
{
    std::lock_guard lock(mMutex);
    if (params != mParams || pixelsID != mSourcePixelsID)
        return status;
    if (status == kKXNoError) {
        ++mVersion;
        mDoneROIs.insert(mDoneROIs.end(), jobROIs.begin(), jobROIs.end());
    }
    // After a failure the regions leave this list without being done, so a later request schedules
    // them again. A job without regions of its own clears whatever pending region touches its roi.
    std::erase_if(mPendingROIs, [&](const _KXRect& pending) {
        if (jobROIs.empty())
            return !KXRectEmpty(KXRectIntersect(pending, roi));
        return std::any_of(jobROIs.begin(), jobROIs.end(), [&](const _KXRect& r) { return KXRectEqual(pending, r); });
    });
    return status;
}

std::vector<_KXRect> KXCoreMLResizeOutput::doneROIs() const
{
    std::lock_guard lock(mMutex);
    return mDoneROIs;
}

std::vector<_KXRect> KXCoreMLResizeOutput::pendingROIs() const
{
    std::lock_guard lock(mMutex);
    return mPendingROIs;
}

uint64_t KXCoreMLResizeOutput::version() const
{
    std::lock_guard lock(mMutex);
    return mVersion;
}
