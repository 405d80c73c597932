#pragma once

#include "Common/KXCoreML/Features/KXCoreMLResizeParams.h"
#include "Platform/Core/KXImage.h"

#include <memory>
#include <mutex>
#include <vector>

class KXCoreMLResizeSource;

/// The output of an AI resize, filled region by region over one or more jobs: the output image and which of its
/// regions are finished and which are scheduled, for one set of parameters and one version of the source pixels.
/// When either changes, the bookkeeping starts over. Rectangles are in output pixels (the source bounds times the
/// scale). Shared by the caller and every job that works on it; every call but `setPixels` takes `mMutex`, so the
/// caller's threads and the inference worker may call it at once.
class KXCoreMLResizeOutput {
public:
    KXCoreMLResizeOutput() = default;
    KXCoreMLResizeOutput(const KXCoreMLResizeOutput&) = delete;
    KXCoreMLResizeOutput& operator=(const KXCoreMLResizeOutput&) = delete;

    /// The caller's own output image, or none. Takes no lock: call it before the output is shared.
    void setPixels(__KXImage* pixels);

    /// True when `roi` holds output that is neither finished nor scheduled; that part is now scheduled.
    bool updateParams(const KXCoreMLResizeParams& params, const _KXRect& sourceBounds, const _KXRect& roi,
                      uint64_t pixelsID);
    /// The same, and tells whether the bookkeeping started over, and hands out the output image and its version.
    bool updateParamsWithImageCopy(const KXCoreMLResizeParams& params, const _KXRect& sourceBounds, const _KXRect& roi,
                                   uint64_t pixelsID, bool& changed, KXImagePtr& image, uint64_t& version);
    /// Called by a job before it tiles: every scheduled region goes into `jobROIs`, and `image` receives the output
    /// image, made from the resampled source when there is none yet. Parameters that are no longer the output's leave
    /// both empty.
    int setupFromSourceImageCopy(const KXCoreMLResizeParams& params,
                                 const std::shared_ptr<KXCoreMLResizeSource>& source, const _KXRect& roi,
                                 std::vector<_KXRect>& jobROIs, KXImagePtr& image);
    /// Called by a job when it ends, with its status, which it returns. A success finishes the job's regions; any end
    /// takes them off the schedule. A job of other parameters or an older source changes nothing.
    int finalizeJob(const KXCoreMLResizeParams& params, const _KXRect& roi, const std::vector<_KXRect>& jobROIs,
                    uint64_t pixelsID, int status);

    /// Under the lock, for callers that read the bookkeeping.
    std::vector<_KXRect> doneROIs() const;
    std::vector<_KXRect> pendingROIs() const;
    uint64_t version() const;

private:
    /// Schedules the parts of `roi` that are neither finished nor scheduled; false when there are none. The caller
    /// holds `mMutex`.
    bool insertPendingROIs(const _KXRect& roi);

    mutable std::mutex mMutex;
    KXCoreMLResizeParams mParams;      ///< Guarded by mMutex.
    std::vector<_KXRect> mDoneROIs;    ///< Guarded by mMutex.
    std::vector<_KXRect> mPendingROIs; ///< Guarded by mMutex.
    KXImagePtr mPixels;                ///< Guarded by mMutex.
    bool mExternalPixels = false;      ///< Guarded by mMutex.
    uint64_t mSourcePixelsID = 0;      ///< Guarded by mMutex.
    uint64_t mVersion = 0;             ///< Guarded by mMutex.
};
