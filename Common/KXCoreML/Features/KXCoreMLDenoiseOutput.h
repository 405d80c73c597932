#pragma once

#include "Common/KXCoreML/Features/KXCoreMLDenoiseMethod.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseParams.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <atomic>
#include <unordered_set>
#include <vector>

class KXCoreMLDenoiseSource;
class KXCoreMLInferenceJob;
struct __KXProgress;

/// The assembly of one photo's AI denoise, tile by tile: the output image, the settings that its tiles are being
/// computed for, the tiles of those settings that no job has taken yet, the number of jobs that finished for them,
/// and the job type ID of the current generation. A change of settings, or a retile, starts a new generation with
/// every tile pending; the image is kept, and each finished tile overwrites its part.
///
/// Shared by the adjustment, which asks for jobs and reads the image from its own threads, and by every job's
/// provider, which reports on the inference worker. A spin lock that sleeps 1 ms between tries guards every member.
class KXCoreMLDenoiseOutput final : public CBaseCore {
public:
    using TileSet = std::unordered_set<KXCoreMLDenoiseTile, KXCoreMLDenoiseTileHash>;

    KXCoreMLDenoiseOutput();
    ~KXCoreMLDenoiseOutput() override;

    /// Fills `job` with a provider for the tiles of `rect` (raw coordinates) that are pending for `params`, and
    /// takes them off the list; true when there were any. With `retile`, or other settings, a new generation starts
    /// first. `image` and `version` receive the current image and its version in every case.
    bool prepareJob(KXCoreMLDenoiseSource* source, const KXCoreMLDenoiseParams& params, const _KXRectF& rect,
                    const KXSharedPtrC<__KXProgress>& progress, KXCoreMLInferenceJob& job,
                    KXSharedPtrC<__KXImage>& image, uint64_t& version, bool retile);
    /// The verdict of a job computed with `params`: a success raises the version, any other end puts its tiles back
    /// on the list. A job of other settings than the current ones changes nothing.
    void finishJob(const KXCoreMLDenoiseParams& params, const std::vector<KXCoreMLDenoiseTile>& tiles, int status);
    /// The image and its version; none and 0 before the first job made it.
    void imageCopy(KXSharedPtrC<__KXImage>& image, uint64_t& version) const;
    /// The image that jobs write into, made on first use as a copy of the source's CPU pixels. kKXErrNoObject
    /// without a source or its pixels.
    int outputImageCopy(KXCoreMLDenoiseSource* source, KXSharedPtrC<__KXImage>& image);

    KXCoreMLDenoiseParams params() const;
    TileSet pendingTiles() const;
    uint64_t version() const;
    uint64_t jobTypeID() const;

private:
    class Lock {
    public:
        explicit Lock(std::atomic<int>& flag);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        std::atomic<int>& mFlag;
    };

    mutable std::atomic<int> mLock {0};
    KXSharedPtrC<__KXImage> mImage;              ///< Guarded by mLock.
    KXCoreMLDenoiseParams mParams;               ///< Guarded by mLock.
    TileSet mPendingTiles;                       ///< Guarded by mLock.
    uint64_t mOutputVersion = 0;                 ///< Guarded by mLock.
    uint64_t mJobTypeID = 0;                     ///< Guarded by mLock.
    std::vector<KXCoreMLDenoiseMethod> mMethods; ///< Guarded by mLock.
};
