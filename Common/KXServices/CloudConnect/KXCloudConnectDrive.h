#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRunnable>
#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

class KXCloudConnect;
class KXRemoteDrive;
class KXRemoteDriveResult;
struct __KXProgress;

/// Where the stored files of photos and assets live on the user's file storage, and how to fetch and delete them.
/// A Backblaze B2 bucket keeps every file of the user under "USERID/"; Dropbox and Google Drive keep a photo's files
/// in "VynSync/cache/" followed by the first three characters of the photo's GUID.
///
/// One per facade, called by the controller's jobs at once. Each operation makes its own storage drive through the
/// facade, so the drive holds no connection. `mCacheMutex` guards the folder identifiers; it may be taken while
/// `mRootMutex` or `mFolderMutex` is held, never the other way round. The throttle figures are atomics shared by
/// every job, so one throttled request slows all the others.
class KXCloudConnectDrive final : public CBaseCore {
public:
    /// How long a back-off that a 429 asked for lasts after the last 429, in milliseconds.
    static constexpr int kThrottleInterval = 2000;

    explicit KXCloudConnectDrive(KXCloudConnect* facade);
    ~KXCloudConnectDrive() override;

    int photoFolderId(KXRemoteDrive* drive, const QString& guid, QString& folderId);
    bool rootFolderId(KXRemoteDrive* drive, bool create, QString& folderId);
    bool cacheFolderId(KXRemoteDrive* drive, bool create, QString& folderId);
    bool cachedFolderId(const QString& accountKey, const QString& name, QString& folderId);
    void rememberFolderId(const QString& accountKey, const QString& name, const QString& folderId);
    /// Forgets every folder identifier, as when the storage credentials change.
    void clearFolderIds();

    /// "_thumb", "_preview", "_op", "_proxy", "_original"; "_unknown" for any other kind.
    static QString fileSuffix(int kind);
    /// "PREFIX/GUID_suffix" with ".kxphoto" for an editable proxy, nothing for an original and ".jpg" otherwise.
    static int backblazeFileName(const QString& prefix, const QString& guid, int kind, QString& name);
    int storageFileName(KXRemoteDrive* drive, const QString& guid, int kind, QString& name);

    /// One stored rendition of a photo. 1059 when it isn't stored; other failures give 1091.
    int downloadFile(const QString& guid, int kind, __KXProgress* progress, QByteArray& bytes);
    /// One rendition by its Backblaze name, with `prefix` in place of the user ID.
    int downloadStorageFile(const QString& prefix, const QString& guid, int kind, __KXProgress* progress,
                            QByteArray& bytes);
    /// As `downloadStorageFile`, for a file stored under another folder than the user's own.
    int downloadFileFromFolder(const QString& folder, const QString& guid, int kind, __KXProgress* progress,
                               QByteArray& bytes);
    /// One asset file of a Backblaze bucket, by its path under the user's folder.
    int downloadAssetFile(const QString& assetPath, __KXProgress* progress, QByteArray& bytes);
    int downloadAsset(const QString& assetPath, __KXProgress* progress, QByteArray& bytes)
    {
        return downloadAssetFile(assetPath, progress, bytes);
    }
    /// Deletes one file of the user by its name under the user's folder.
    int deleteRemoteFiles(const QString& fileName, const QString& remoteId, __KXProgress* progress);
    /// Deletes one stored rendition; 0 when it has no stored file.
    int deletePreviewFile(const QString& guid, int kind, __KXProgress* progress);
    /// Deletes every file of the user on a Backblaze bucket, sixteen at a time. Always 0: a file that stays is
    /// listed again by the next round, up to `kMaxWipeRounds` rounds.
    int resetBackblazeStorage(KXRemoteDrive* drive, __KXProgress* progress);
    /// Ends the back-off; returns the delay it had.
    int resetBackoff();
    int throttleCount() const { return mThrottleCount; }

    static constexpr int kMaxWipeRounds = 50;

private:
    /// Makes a storage drive with the progress object and access; 1092 without access.
    int open(__KXProgress* progress, KXRemoteDrive*& drive);
    /// A folder look-up or creation, tried up to three times while the storage answers 429.
    template <typename Request>
    bool throttled(KXRemoteDriveResult& result, Request&& request);
    int backoffDelay();
    bool lookUpOrCreate(KXRemoteDrive* drive, const QString& parent, const QString& name, bool create,
                        const QString& cacheKey, std::mutex& mutex, const char* failureText, QString& folderId,
                        int* lastStatus = nullptr);

    KXCloudConnect* const mFacade; // Not owned: the facade owns the drive.
    std::mutex mCacheMutex;
    std::map<QString, QString> mFolderIds; // Guarded by `mCacheMutex`.
    std::mutex mRootMutex;
    std::mutex mFolderMutex;
    std::atomic<int> mThrottleCount = 0;
    std::atomic<int> mBackoffDelay = 0;
    std::atomic<qint64> mLastThrottle = 0; ///< Milliseconds on `mClock` of the last 429.
    QElapsedTimer mClock;
};

/// One batch of the storage wipe, run on a private pool.
class DeleteFileJob final : public QRunnable {
public:
    DeleteFileJob(std::vector<std::pair<QString, QString>> files, KXRemoteDrive* drive, __KXProgress* progress,
                  std::atomic<int>* failures, std::atomic<int>* processed);
    ~DeleteFileJob() override;
    void run() override;

private:
    std::vector<std::pair<QString, QString>> mFiles; ///< Name and remote identifier.
    KXRemoteDrive* mDrive;                           // Holds a reference.
    __KXProgress* mProgress;                         // Holds a reference, or null.
    std::atomic<int>* mFailures;
    std::atomic<int>* mProcessed;
};
