#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Sources/ICatalogPerformanceModel.h"
#include "Common/KXServices/ExploreService/Sources/IExploreCatalogStatusModel.h"
#include "Platform/Core/KXSharedPtr.h"

#include <condition_variable>
#include <functional>
#include <mutex>

class KXNDPresetWrapper;
class KXPhotoLocation;
struct __KXImage;

/// The host's preview generator: the library renders no catalog previews itself, and asks this object for them,
/// for their state and for a photo's settings. The host reports each finished preview through
/// `invokePreviewDoneCallback`.
///
/// Copies are used on many threads at once; the host's implementation guards its own state.
class IExplorePreviewBridge : public CBaseCore {
public:
    using PreviewDoneCallback = std::function<void(const KXExploreKey& key, int result)>;

    IExplorePreviewBridge() = default;
    ~IExplorePreviewBridge() override = default;
    IExplorePreviewBridge(const IExplorePreviewBridge&) = delete;
    IExplorePreviewBridge& operator=(const IExplorePreviewBridge&) = delete;

    /// `hasPreview` and `valid` go in as what the caller knows and come back as what the generator found.
    virtual int requestPreview(KXPhotoLocation* location, bool& hasPreview, bool& valid) = 0;
    virtual int updatePreview(KXPhotoLocation* location) = 0;
    virtual int invalidatePreview(KXPhotoLocation* location) = 0;
    /// `image` comes with a reference for the caller.
    virtual int getPreview(const KXExploreKey& key, bool flag, __KXImage*& image) = 0;
    virtual bool hasPreview(const KXExploreKey& key) = 0;
    virtual void pausePreviews() = 0;
    virtual void resumePreviews() = 0;
    /// `settings` comes with a reference for the caller.
    virtual int getSettingsCopy(const KXExploreKey& key, KXNDPresetWrapper*& settings) = 0;
    virtual void hasPreviewData(const KXExploreKey& key, int kind, bool& result) = 0;

    /// Replaces the callback with a copy of `callback`.
    void setPreviewDoneCallback(const PreviewDoneCallback& callback)
    {
        std::lock_guard lock(mMutex);
        mPreviewDone = callback;
    }

    /// Clears the callback and returns once no call of it runs. Must not be called from the callback.
    void clearPreviewDoneCallbackSync()
    {
        std::unique_lock lock(mMutex);
        mPreviewDone = nullptr;
        mIdle.wait(lock, [this] { return mCallsInProgress == 0; });
    }

    /// Calls the callback, if one is set, outside the bridge's mutex.
    void invokePreviewDoneCallback(const KXExploreKey& key, int result)
    {
        PreviewDoneCallback callback;
        {
            std::lock_guard lock(mMutex);
            if (!mPreviewDone)
                return;
            callback = mPreviewDone;
            ++mCallsInProgress;
        }
        callback(key, result);
        std::lock_guard lock(mMutex);
        if (--mCallsInProgress == 0)
            mIdle.notify_all();
    }

    /// Each retains the new model and lets the previous one go.
    void setPerformanceModel(ICatalogPerformanceModel* model)
    {
        std::lock_guard lock(mMutex);
        mPerformanceModel = KXRetain(model);
    }
    void setStatusModel(IExploreCatalogStatusModel* model)
    {
        std::lock_guard lock(mMutex);
        mStatusModel = KXRetain(model);
    }
    /// With a reference for the caller; null until set.
    KXSharedPtrCpp<ICatalogPerformanceModel> performanceModel()
    {
        std::lock_guard lock(mMutex);
        return mPerformanceModel;
    }
    KXSharedPtrCpp<IExploreCatalogStatusModel> statusModel()
    {
        std::lock_guard lock(mMutex);
        return mStatusModel;
    }

private:
    std::mutex mMutex;
    std::condition_variable mIdle;
    PreviewDoneCallback mPreviewDone;                           // Guarded by `mMutex`.
    int mCallsInProgress = 0;                                   // Guarded by `mMutex`.
    KXSharedPtrCpp<ICatalogPerformanceModel> mPerformanceModel; // Guarded by `mMutex`.
    KXSharedPtrCpp<IExploreCatalogStatusModel> mStatusModel;    // Guarded by `mMutex`.
};
