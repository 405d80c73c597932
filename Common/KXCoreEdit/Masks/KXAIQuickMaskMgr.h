#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXServices/ExploreService/Items/KXExploreServiceChange.h"
#include "Common/KXServices/NDService/KXMessageBus.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Common/Utilities/KXQtKeyedMutex.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <map>
#include <memory>

class KXAIQuickMask;
class KXAIQuickMaskMgrJob;
struct KXCoreRotateParams;
struct __KXProgress;

namespace leveldb {
class DB;
}

/// A quick mask in the manager's memory, with the time it was last asked for.
class KXAIQuickMaskMgrItem {
public:
    KXAIQuickMaskMgrItem() = default;
    explicit KXAIQuickMaskMgrItem(KXSharedPtrCpp<KXAIQuickMask> mask);

    KXAIQuickMask* aiQuickMask() const { return mAIQuickMask.get(); }
    void setAIQuickMask(KXSharedPtrCpp<KXAIQuickMask> mask) { mAIQuickMask = std::move(mask); }
    QDateTime lastUse() const { return mLastUse; }
    void setLastUse(const QDateTime& time) { mLastUse = time; }

private:
    KXSharedPtrCpp<KXAIQuickMask> mAIQuickMask;
    QDateTime mLastUse;
};

/// What a quick mask is made from, and what becomes of it. Copies share the image and the progress object.
class KXAIQuickMaskCreateParams {
public:
    QString key() const { return mKey; }
    /// Empty: nothing is looked up or stored.
    void setKey(const QString& key) { mKey = key; }
    KXCoreImage* optimalImage() const { return mOptimalImage.get(); }
    void setOptimalImage(KXCoreImage* image);
    __KXProgress* progress() const { return mProgress.get(); }
    void setProgress(__KXProgress* progress);
    /// Whether memory and disk are consulted first, and a new mask stored in both. At first it is.
    bool addToRecentsAndSave() const { return mAddToRecentsAndSave; }
    void setAddToRecentsAndSave(bool add) { mAddToRecentsAndSave = add; }
    /// Makes the image when none is set.
    const std::function<int(KXCoreImage*&)>& createOptimalImageCB() const { return mCreateOptimalImageCB; }
    void setCreateOptimalImageCB(std::function<int(KXCoreImage*&)> callback)
    {
        mCreateOptimalImageCB = std::move(callback);
    }
    /// An all-zero map of the image's extent instead of the model's, for text.
    bool text() const { return mText; }
    void setText(bool text) { mText = text; }
    /// Called on the background thread when a job has finished.
    const std::function<void(KXAIQuickMaskMgrJob*)>& doneCB() const { return mDoneCB; }
    void setDoneCB(std::function<void(KXAIQuickMaskMgrJob*)> callback) { mDoneCB = std::move(callback); }
    bool hasDoneCB() const { return bool(mDoneCB); }
    int inferencePriorityBias() const { return mInferencePriorityBias; }
    void setInferencePriorityBias(int bias) { mInferencePriorityBias = bias; }

private:
    QString mKey;
    KXSharedPtrCpp<KXCoreImage> mOptimalImage;
    KXSharedPtrC<__KXProgress> mProgress;
    bool mAddToRecentsAndSave = true;
    std::function<int(KXCoreImage*&)> mCreateOptimalImageCB;
    bool mText = false;
    std::function<void(KXAIQuickMaskMgrJob*)> mDoneCB;
    int mInferencePriorityBias = 0;
};

/// A background job that makes a quick mask through the manager.
class KXAIQuickMaskMgrJob : public IKXBackgroundTaskMgrImplementation {
public:
    explicit KXAIQuickMaskMgrJob(const KXAIQuickMaskCreateParams& params)
        : mParams(params)
    {
    }

    void run() override;
    /// Only marks the job: the model run stops through the parameters' progress object.
    void cancel() override { mCanceled = true; }

    const KXAIQuickMaskCreateParams& params() const { return mParams; }
    /// The status of the creation, once the job ran.
    int error() const { return mError; }
    bool canceled() const { return mCanceled; }

private:
    KXAIQuickMaskCreateParams mParams;
    std::atomic<int> mError = 0;
    std::atomic<bool> mCanceled = false;
};

/// Keeps the photos' quick masks: at most 14 of the last used in memory, and every one, compressed, in a LevelDB store
/// ("AIQuickMask-Cache" in the product's folder), under the photo's catalog GUID. Keys that start with "model-id" are
/// kept in memory only. A photo's mask goes when the catalog reports the photo removed or its file or orientation
/// changed.
///
/// One per process. Any thread may call it. Operations on one key are serialised by that key's lock, which is taken
/// before the memory cache's mutex; the model runs with the key's lock held, so a mask is made once per key at a time.
class KXAIQuickMaskMgr : public KXMessageBus<_KXExploreServiceChange>::IKXMessageBusListener<_KXExploreServiceChange> {
public:
    /// The most masks kept in memory.
    static constexpr size_t kMaxRecents = 14;

    static KXAIQuickMaskMgr* sharedInstance();

    /// Opens the store in the product's folder and listens to the catalog.
    int startup(KXBackgroundTaskMgr* backgroundTaskMgr, const QString& productName);
    /// The same with the store in a folder of the caller's, for hosts and tests that choose it.
    int startupAt(KXBackgroundTaskMgr* backgroundTaskMgr, const KXQtPath& path);
    /// Stops listening and closes the store, once the operations that were using it have finished with it; the masks
    /// in memory stay.
    int shutdown();

    /// The key's mask, from memory, from disk or made now. The caller owns `out`, the kept object itself.
    int aiQuickMaskCopy(const KXAIQuickMaskCreateParams& params, KXAIQuickMask*& out);
    /// Queues a background job that calls `aiQuickMaskCopy`.
    int makeAIQuickMaskAsync(KXAIQuickMaskCreateParams& params);
    int saveAIQuickMask(const QString& key, KXAIQuickMask* mask);
    /// Forgets the key's mask in memory and on disk. Never fails.
    int clearQuickMask(const QString& key);
    /// The mask turned; with a key, it replaces the key's mask in memory and on disk.
    int createRotated(const QString& key, const KXCoreRotateParams& params, KXAIQuickMask* mask, KXAIQuickMask*& out);
    /// Turns the key's kept mask, if there is one.
    int rotateAIQuickMask(const QString& key, const KXCoreRotateParams& params);
    /// The key of a document without a catalog GUID.
    static QString createModelIDKey(const QString& modelID);

    /// The catalog's changes, on its bus thread.
    void message(const std::vector<_KXExploreServiceChange>& changes) override;

    /// How many masks memory holds, and whether it holds the key's; for tests and diagnostics.
    size_t recentsCount() const;
    bool recentsContains(const QString& key) const;

protected:
    KXAIQuickMaskMgr() = default;
    ~KXAIQuickMaskMgr() override;

    /// Null with status 0 when the store has no record of the key.
    int loadAIQuickMaskCopy(const QString& key, KXSharedPtrCpp<KXAIQuickMask>& out);
    int openDatabase(const KXQtPath& path);
    int closeDatabase();

private:
    KXSharedPtrCpp<KXAIQuickMask> recentsFind(const QString& key);
    void recentsAdd(const QString& key, KXAIQuickMask* mask);
    void recentsReplace(const QString& key, KXAIQuickMask* mask);
    void recentsRemove(const QString& key);
    /// The database, for one operation; null when closed.
    std::shared_ptr<leveldb::DB> database() const;

    QMutex mMutex; // Guards startup and shutdown.
    mutable QMutex mDatabaseMutex;
    std::shared_ptr<leveldb::DB> mDB; // Guarded by `mDatabaseMutex`.
    // Whether the store opened last is still open, held by `mDB` or by an operation. Guarded by `mDatabaseMutex`.
    bool mStoreOpen = false;
    QWaitCondition mStoreClosed; // Signalled, with `mDatabaseMutex`, when the store has closed.
    KXQtPath mDatabasePath;
    KXBackgroundTaskMgr* mBackgroundTaskMgr = nullptr; // Not owned.
    int mClientID = 0;
    KXQtKeyedMutex mKeyLocks;
    mutable QMutex mRecentsMutex;
    std::map<QString, KXAIQuickMaskMgrItem> mRecents; // Guarded by `mRecentsMutex`.
};
