#pragma once

#include "Common/KXServices/ImageCache/KXImageCacheDatabase.h"
#include "Common/KXServices/ImageCache/KXImageCacheParams.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QTime>
#include <QWaitCondition>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class KXExploreKey;
struct __KXDoc;
struct __KXDoc;
struct __KXImage;
struct __KXImageFormatOptions;
struct __KXProgress;

/// JPEG XL, in which the image caches keep their large items.
inline constexpr KXImageFormatType kKXImageCacheFormatJXL = kKXImageFormatJXL;

/// Gives a catalog object's display name and file path, for dumps of a cache.
class IImageCacheNameResolver {
public:
    virtual ~IImageCacheNameResolver() = default;
    virtual QString displayName(const KXExploreKey& key) = 0;
    virtual KXQtPath filePath(const KXExploreKey& key) = 0;
};

struct KXImageCacheReadRequest {
    QString key;
    int type = 0;
    int origin = 0;
    QString userRef;
    QString display;
    KXSharedPtrC<__KXImageFormatOptions> formatOptions; ///< Carried; the read doesn't use it.
    bool dumpImages = false;
    int threadCount = 0;

    void initialize(const QString& key, int type, int origin, QString userRef, const QString& display);
    void initialize(const QString& key, QString userRef);
    void setThreadCount(int count) { threadCount = count; }
};

struct KXImageCacheWriteRequest {
    QString key;
    KXSharedPtrC<__KXImage> image;
    int type = 0;
    int origin = 0;
    QString userRef;
    QString display;
    int largestPossible = 0;
    KXColorProfileStandardProfile assignedProfile = KXColorProfileStandardProfile(0);
    KXImageFormatType format = kKXImageFormatUnknown; ///< 0: the cache's own.
    QString ext;
    QJsonObject optionalData;
    _KXPoint imageOrigin {0, 0};
    bool hasImageOrigin = false;
    int threadCount = 0;
    QString persistentKey;

    void initialize(const QString& key, QString userRef, __KXImage* image, const QJsonObject& optionalData);
    void setThreadCount(int count) { threadCount = count; }
};

struct KXImageCacheResult {
    KXSharedPtrC<__KXImage> image;
    KXSharedPtrC<__KXDoc> doc;
    int origin = 0;
    KXColorProfileStandardProfile assignedProfile = KXColorProfileStandardProfile(0);
    QString display;
    QJsonObject optionalData;

    void reset();
};

class KXImageCache;

/// A write queued on the image cache manager, which runs it on its own thread.
class KXImageCacheWriteCmd : public CBaseCore {
public:
    void setCache(KXImageCache* cache);
    void setImage(__KXImage* image);
    int write();
    /// Pixel memory of the image, in KiB.
    uint64_t memoryKB() const;

    KXSharedPtrCpp<KXImageCache> mCache;
    __KXProgress* mProgress = nullptr;
    KXSharedPtrC<__KXImage> mImage;
    _KXPoint mImageOrigin {0, 0};
    bool mLargestPossible = false;
    QTime mQueuedAt;
    int mOrigin = 0;
    int mType = 0;
    QString mUserRef;
    QString mKey;
    QString mDisplay;
    bool mDroppable = true;
    KXColorProfileStandardProfile mAssignedProfile = KXColorProfileStandardProfile(0);
    KXImageFormatType mFormat = kKXImageFormatUnknown; ///< 0: the cache's own.
    QJsonObject mOptionalData;
};

/// One disk cache of rendered images: a folder of image files, each under a random ID in a subfolder named by the
/// ID's first characters, and an index (`KXImageCacheDatabase`) that maps a client's key, type, user reference and
/// display to a file. Made and shared by `KXImageCacheMgr::getCacheCopy`, one for each location.
///
/// Any thread may read, write and query at once. A file is written beside its final name and renamed into place
/// before its record is stored, so a reader never meets a half-written file, and an ID lock keeps one file from being
/// read and written at once. `mCacheMutex` serialises the walks of the whole cache (pruning, purging, removals);
/// reads and writes don't take it, and no thread holds it together with an ID lock.
///
/// With a quota, a thread of the cache's own wakes every 4 seconds and deletes the oldest entries while the total is
/// over it. The total is stored at a clean exit; a cache that was not closed cleanly recounts it from the files.
class KXImageCache : public QThread, public CBaseCore {
    Q_OBJECT

public:
    explicit KXImageCache(KXImageCacheParams* params);
    ~KXImageCache() override;

    int init();
    void setParams(KXImageCacheParams* params);
    KXImageCacheParams* params() const { return mParams; }
    void setDebugLogging(const KXQtLog::LogParams& params);
    const KXQtLog::LogParams& logParams() const { return mLogParams; }

    /// While paused, `scheduleWrite` waits; reads and direct writes go on.
    void pause();
    void resume();
    /// Ends the quota thread; reads and writes still work.
    void stop();
    /// Stores the totals record.
    int sync();

    uint64_t totalSize() const { return mTotalSize.load(); }
    uint64_t totalSizeMB() const { return mTotalSize.load() >> 20; }
    uint32_t entryCount() const { return mEntryCount; }
    void incrementTotalSize(uint64_t bytes);
    void decrementTotalSize(uint64_t bytes);
    static bool isCacheSubFolder(const QString& name) { return name.size() == 3; }

    int setPersistentKey(const QString& key);
    int persistentKeyExists(const QString& key, bool& exists);

    /// The key of images that belong to a file: an MD5 of the path as the platform compares paths.
    static QString makeID(const KXQtPath& path);
    /// The parts joined with "#".
    static QString buildCacheRef(const std::vector<std::string>& parts);
    int makePathFromID(const QString& id, KXImageFormatType format, const QString& extension, KXQtPath& path) const;
    int makePath(const QString& key, int type, int origin, const QString& userRef, const QString& display,
                 KXQtPath& path);

    bool entryExists(const QString& key, int type, const QString& userRef, const QString& display);
    bool entryExists(const QString& key, int type, int origin, const QString& userRef, const QString& display);
    bool entryExists(const QString& key, int type, const std::vector<int>& origins, const QString& userRef,
                     const QString& display);
    bool sizeExists(const QString& key, const _KXSize& size, const QString& userRef, const QString& display, int& type,
                    int& origin);
    bool getSize(const QString& key, const QString& userRef, const QString& display, _KXSize& size);
    int userRefs(const QString& key, std::set<QString>& refs);

    int readCopy(const KXImageCacheReadRequest& request, __KXProgress* progress, KXImageCacheResult& result);
    int readCopy(const QString& key, int type, int origin, QString userRef, const QString& display,
                 __KXProgress* progress, __KXImage*& image, int& originOut, KXColorProfileStandardProfile& profile,
                 QString& displayOut);
    int readCopy(const QString& key, int type, int origin, QString userRef, const QString& display,
                 __KXProgress* progress, __KXImage*& image, int& originOut, KXColorProfileStandardProfile& profile);
    int readCopy(const QString& key, int type, int origin, QString userRef, __KXProgress* progress, __KXImage*& image,
                 int& originOut, KXColorProfileStandardProfile& profile);
    int readCopy(const QString& key, int type, int origin, QString userRef, const QString& display,
                 __KXProgress* progress, __KXImageFormatOptions* options, __KXDoc*& doc, int& originOut,
                 KXColorProfileStandardProfile& profile);

    int write(const KXImageCacheWriteRequest& request, __KXProgress* progress);
    int write(const QString& key, __KXImage* image, int type, int origin, bool largestPossible, const QString& userRef,
              KXColorProfileStandardProfile profile, const QString& display, __KXProgress* progress,
              KXImageFormatType format);
    int write(const QString& key, __KXImage* image, int type, int origin, bool largestPossible, const QString& userRef,
              KXColorProfileStandardProfile profile, const QString& display, __KXProgress* progress);
    /// Stores bytes that already are an encoded file.
    int write(const QString& key, const QByteArray& data, int type, int origin, const QString& userRef,
              __KXProgress* progress, KXImageFormatType format, const QString& extension);
    int scheduleWrite(const QString& key, __KXImage* image, int type, int origin, KXColorProfileStandardProfile profile,
                      const QString& display, bool largestPossible, const QString& userRef);
    int scheduleWrite(const QString& key, __KXImage* image, int type, int origin, KXColorProfileStandardProfile profile,
                      const QString& display, bool largestPossible, bool droppable, const QString& userRef);
    /// Queues a write as it stands; the command's cache becomes this one.
    int scheduleWrite(KXImageCacheWriteCmd* command);

    /// One quota pass.
    Q_INVOKABLE int manageQuota();
    int purge(__KXProgress* progress);
    int moveLocation(const KXQtPath& newLocation, __KXProgress* progress);
    /// From now on pruning considers entries of every type.
    void setAlwaysPruneEntries() { mAlwaysPruneEntries = true; }
    /// Walks the index and the files: drops records whose files are gone, corrects recorded sizes, deletes files
    /// that no record names, and sets the totals from what is left.
    int recount();

    int remove(const QString& key);
    int remove(const QString& key, int type, const QString& userRef);
    int remove(int type);
    int removeUserRefs(const QString& key, const QString& userRef);
    int updatePath(const QString& oldKey, const QString& newKey);
    int duplicate(const QString& sourceKey, const QString& destinationKey, const QString& sourceUserRef,
                  const QString& destinationUserRef);
    int rotate90(const QString& key, bool clockwise);
    QString dumpToString(IImageCacheNameResolver* resolver);

    static void restoreImageOrigin(__KXImage* image, bool present, _KXPoint origin);

signals:
    void writeError(int code);

protected:
    void run() override;
    int prune(const int* types, int count, int& removed);

private:
    int loadMetaData();
    int writeMetaData();
    int ensureSubfolderExists(const QString& id);
    void lockCacheFile(const QString& id);
    void unlockCacheFile(const QString& id);
    KXImageFormatType formatOf(const KXImageCacheDatabase::Entry& entry) const;
    /// The one-layer document that saving needs around an image.
    static int createDocForSave(__KXImage* image, KXSharedPtrC<__KXDoc>& doc);
    /// Deletes a record's file with retries, and then the record; false when the file stays.
    bool removeEntryFile(const KXImageCacheDatabase::Entry& entry, const std::string& rawKey, int& status);
    bool belongsToKey(const KXImageCacheDatabase::Iterator& cursor, const QString& key,
                      const KXImageCacheDatabase::Entry& entry) const;
    int storeFile(const QString& id, const KXQtPath& path, const std::function<int(const KXQtPath&)>& save);
    void elapsedLog(int level, const char* text, double ms) const;

public:
    int mSizeTolerance = 3;
    int mRemoveRetries = 4;
    int mRemoveRetryDelayMS = 50;

private:
    std::atomic<uint64_t> mTotalSize {0};
    uint32_t mEntryCount = 0;
    KXQtLog::LogParams mLogParams;
    KXSharedPtrCpp<KXImageCacheParams> mParams;
    std::unique_ptr<KXImageCacheDatabase> mDatabase;
    QMutex mCacheMutex;
    QMutex mSubfolderMutex;
    QSet<QString> mKnownSubfolders; ///< Guarded by `mSubfolderMutex`.
    std::atomic<bool> mStopRequested {false};
    std::mutex mQuotaMutex;
    std::condition_variable mQuotaCondition;
    std::atomic<int> mPauseCount {0};
    std::mutex mPauseMutex;
    std::condition_variable mPauseCondition; ///< Waited on under `mPauseMutex`; woken for all at each resume.
    QSet<QString> mLockedIDs;                ///< Guarded by `mLockedIDsMutex`.
    QMutex mLockedIDsMutex;
    QWaitCondition mLockedIDsCondition;
    bool mAlwaysPruneEntries = false;
    bool mUncleanOpen = false;
};
