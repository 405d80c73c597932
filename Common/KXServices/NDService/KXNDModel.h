#pragma once

#include "Common/KXServices/NDService/IKXNDServiceDatabase.h"
#include "Common/KXServices/NDService/IKXNDServiceIterators.h"
#include "Common/KXServices/NDService/KXNDServiceMsg.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Common/KXServices/NDService/KXNDSettingsFile.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QHash>
#include <QReadWriteLock>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class KXNDServiceSidecarTools;
class KXNDFileMetadataModel;
class KXNDModelSidecarWriterThread;
class KXNDPresetCategory;
class KXNDReconciler;
struct __KXProgress;

/// The engine behind `KXNDService`: the preset store, the sidecar tools, the file-metadata model, the cache of loaded
/// sidecars and the sidecar writer thread. It tells when a sidecar on disk changed and lets the reconciler take it in.
///
/// Any thread. Locks, in the order in which they nest: the store lock (reader-writer, not recursive: shared around
/// every store use, exclusive only to open, close, pause, resume and shut down), a path lock on the sidecar being
/// reconciled, the lock of the sidecar cache, a sidecar file's own lock. The write-claim and path-lock sets have leaf
/// mutexes of their own.
class KXNDModel : public CBaseCore {
public:
    KXNDModel();
    ~KXNDModel() override;

    int initialize(KXNDServiceParams* params);
    /// Closes the store, then stops the writer after the batch in hand; what is still queued is not written.
    int shutdown();
    int pause();
    int resume();
    bool isPaused() const { return mPauseCount.load() > 0; }
    static bool isDatabaseValid(const KXQtPath& folder);

    bool databaseRestored() const { return mDatabaseRestored.load(); }
    void setDatabaseRestored(bool restored) { mDatabaseRestored = restored; }
    int logLevel() const { return mLogLevel.load(); }
    void setLogLevel(int level) { mLogLevel = level; }
    KXSharedPtrCpp<KXNDServiceParams> params() const { return mParams; }

    // The sidecar cache and the freshness check.
    /// The cached file of the sidecar, loading it (from disk with `readFromDisk`) or making an empty one.
    int getSettingsFile(const KXQtPath& path, KXNDSettingsFile** file, bool readFromDisk);
    /// As `getSettingsFile` for the photo's sidecar; no file when the photo has none.
    int getSettingsFileForPhoto(const QString& guid, const KXQtPath& path, KXNDSettingsFile** file, bool readFromDisk);
    int findCachedSettingsFileForPhoto(const QString& guid, KXQtPath& path, KXNDSettingsFile** file, bool readAgain);
    int addCatalogPhotosToSettingsFile(const KXQtPath& path, KXNDSettingsFile* file);
    int renameCachedSettingsFile(const KXQtPath& oldPath, const KXQtPath& newPath);
    int removeSidecar(const KXQtPath& path);
    int pruneSidecar(const KXQtPath& path);
    int isSidecarNewer(const KXQtPath& path, bool& newer, bool& created);
    int isSidecarNewerForPhoto(const QString& guid, bool& newer, bool& created);

    // The store.
    int categoriesByTypeCopy(const QString& type, IKXNDServiceCategoryIterator** categories);
    int categoriesByUsageCopy(KXNDUsage usage, const std::string& pluginID, IKXNDServiceCategoryIterator** categories);
    int categoryPreviewExists(const std::string& uuid, bool& exists);
    int deleteAllSidecarMetadata();
    int deleteCategory(KXNDPresetCategory* category);
    int getCategoryByNameCopy(const QString& type, const QString& name, KXNDPresetCategory** category, KXNDUsage usage,
                              const std::string& pluginID);
    int getCategoryByUUIDCopy(const std::string& uuid, KXNDPresetCategory** category);
    int getCategoryCopy(KXNDUsage usage, const QString& type, const std::string& pluginID,
                        KXNDPresetCategory** category);
    int isNameUnique(const QString& name, KXNDUsage usage, bool& unique);
    int presetExists(const std::string& uuid, bool& exists);
    int presetsByCategoryCopy(KXNDPresetCategory* category, IKXNDServicePresetIterator** presets);
    int readCategoryPreview(const std::string& uuid, QImage& image);
    int saveCategory(KXNDPresetCategory* category);
    int saveCategoryPreview(const std::string& uuid, const QImage& image);
    int searchPresets(const KXNDSearchParams& params, IKXNDServicePresetIterator** presets, __KXProgress* progress);

    // A photo's settings.
    int getPresetCopy(const std::string& uuid, KXNDPresetWrapper** record, bool loadFromFile);
    int getSettingTypesForPhoto(const QString& guid, QList<std::string>& types, bool filter);
    int getSettingForPhotoOfType(const QString& guid, const std::string& type, KXNDPresetWrapper** record);
    int getSettingForPhoto(QString& guid, const std::string& type, bool skipSidecarCheck, KXNDPresetWrapper** record);
    int getFirstSettingForPhoto(QString& guid, bool checkSidecar, KXNDPresetWrapper** record, bool& changed);
    int setSettingForPhoto(const QString& guid, const std::string& type, KXNDPresetWrapper* settings,
                           std::string& storedUuid, bool writeSidecar, bool checkSidecar, bool keepUuid,
                           std::vector<KXNDServiceMsg>& messages);
    int removeSettingForPhoto(const QString& guid, const std::string& type, bool writeSidecar);
    int deletePhoto(const QString& guid, bool writeSidecar);

    // Writing sidecars.
    int writeSidecarForPhoto(const QString& guid, const KXQtPath& path, bool force);
    int updatePhotoInSettingsFile(KXNDSettingsFile* file, const QString& guid, bool replaceMetadata);
    /// Replaces the sidecar whole (or deletes it when the file holds nothing), with the folder watcher paused, one
    /// writer per path at a time, and notes the write so that the freshness check doesn't take it for a foreign one.
    int writeSidecarFile(const KXQtPath& path, KXNDSettingsFile* file);
    int updateSidecar(const QString& guid, bool force);
    void logSidecarWrite(const KXQtPath& path, const QString& context) const;
    /// Whether a write of the sidecar is queued or running on the writer thread.
    bool isWritePending(const KXQtPath& path) const;

    // Sidecar maintenance.
    int updatePath(const QString& guid, const KXQtPath& oldPath, const KXQtPath& newPath, const QString& extension);
    int updateFromSidecar(const KXQtPath& path, bool& agreed, std::vector<KXNDServiceMsg>& messages);
    int ingest(const KXQtPath& path, bool& changed, std::vector<KXNDServiceMsg>& messages, bool reconcile);
    int copySidecarMetadataForPhotos(const QString& source, const QString& target);
    static void pruneUnusedSettings(KXNDSettingsFile* file);

    // Preset files.
    int presetFilePath(const std::string& uuid, KXQtPath& path, const QString& extension) const;
    int presetFileExists(const std::string& uuid, bool& exists) const;
    int loadPresetFromFile(const std::string& uuid, bool reconcile, KXNDPresetWrapper** record);
    int savePreset(KXNDPresetWrapper* record, bool writeFile);
    int deletePreset(const std::string& uuid, bool deleteFile, const QString& context);
    int readTypesFromFile(const KXQtPath& path, std::vector<std::string>& types);
    int ingestPreset(const KXQtPath& path, const std::string& categoryUuid, std::vector<KXNDServiceMsg>& messages,
                     int& count, const std::function<bool(KXNDPresetWrapper*)>& filter);
    int nameExistsInCategory(const std::string& categoryUuid, const QString& name, bool& exists);
    /// Held while a reconciliation looks the "Unknown" category up and makes it when missing: the preset ingests run
    /// in parallel, and each would otherwise make one of its own.
    std::mutex& userCategoryLock() { return mUserCategoryLock; }

    KXNDFileMetadataModel* fileMetadataModel() const { return mFileMetadataModel.get(); }
    IKXNDSidecarPathResolver* sidecarPathResolver() const { return mSidecarPathResolver; }
    IKXNDPhotoMetadataTools* photoMetadataTools() const { return mPhotoMetadataTools; }

private:
    friend class KXNDModelSidecarWriterThread;
    friend class KXNDModelPathLock;

    /// The store, for a caller that holds the store lock shared.
    IKXNDServiceDatabase* store() const { return mStore.get(); }
    /// Adds a record for each of the photos that the file doesn't have yet; the caller holds the file's lock.
    int addCatalogPhotosNoLock(KXNDSettingsFile* file, const QList<QString>& guids);
    /// Runs a reconciliation of the sidecar under its path lock.
    int reconcile(const KXQtPath& path, KXNDSettingsFile* file, bool& changed, bool& writeBack,
                  std::vector<KXNDServiceMsg>* messages, bool reconcileExisting, QMap<QString, QString>* replaced,
                  bool takePathLock);
    std::list<std::string> processTypes() const;
    /// The photo's sidecar path, and the sidecar read from it; no file when there is none on disk.
    int readPhotoSidecar(const QString& guid, KXQtPath& path, KXSharedPtrCpp<KXNDSettingsFile>& file);
    int claimWrite(const KXQtPath& path);
    void releaseWrite(const KXQtPath& path);
    void logInfo(const QString& text) const;

    /// Holds `mStoreLock` shared for the length of a scope, unless the calling thread holds it already: the store
    /// calls that a long operation makes run under that operation's hold and don't take the lock again, since the lock
    /// is not recursive and a second shared lock behind a waiting writer would never be granted.
    class StoreReadHold {
    public:
        explicit StoreReadHold(const KXNDModel* model);
        ~StoreReadHold();
        StoreReadHold(const StoreReadHold&) = delete;
        StoreReadHold& operator=(const StoreReadHold&) = delete;

    private:
        const KXNDModel* mModel = nullptr; // Null when an outer hold of this thread covers the scope.
    };

    const int64_t mSidecarCheckInterval = 2;
    mutable QReadWriteLock mStoreLock;
    KXSharedPtrCpp<IKXNDServiceDatabase> mStore; // Guarded by `mStoreLock`.
    KXSharedPtrCpp<KXNDServiceSidecarTools> mSidecarTools;
    IKXNDSidecarPathResolver* mSidecarPathResolver = nullptr;
    IKXNDPhotoMetadataTools* mPhotoMetadataTools = nullptr;
    KXSharedPtrCpp<KXNDServiceParams> mParams;
    std::map<KXQtPath, KXSharedPtrCpp<KXNDSettingsFile>> mSettingsFiles; // Guarded by `mSettingsFilesLock`.
    mutable QReadWriteLock mSettingsFilesLock;
    KXSharedPtrCpp<KXNDFileMetadataModel> mFileMetadataModel;
    std::unique_ptr<KXNDModelSidecarWriterThread> mWriterThread;
    std::atomic<bool> mDatabaseRestored {false};
    std::atomic<int> mPauseCount {0};
    std::mutex mWriteClaimsLock;
    QSet<KXQtPath> mWriteClaims; // Guarded by `mWriteClaimsLock`.
    std::mutex mPathLocksLock;
    std::condition_variable mPathLocksChanged;
    QSet<KXQtPath> mPathLocks; // Guarded by `mPathLocksLock`.
    std::mutex mUserCategoryLock;
    std::atomic<int> mLogLevel {0};
};

/// Holds one sidecar path of the model while it is reconciled, so that two threads never reconcile one sidecar at once.
class KXNDModelPathLock {
public:
    KXNDModelPathLock(KXNDModel* model, const KXQtPath& path);
    ~KXNDModelPathLock();
    KXNDModelPathLock(const KXNDModelPathLock&) = delete;
    KXNDModelPathLock& operator=(const KXNDModelPathLock&) = delete;

private:
    KXNDModel* mModel;
    KXQtPath mPath;
};
