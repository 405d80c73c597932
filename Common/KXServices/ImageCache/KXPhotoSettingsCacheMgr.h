#pragma once

#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreML/Features/IKXPhotoSettingsCache.h"
#include "Common/KXServices/ExploreService/Items/KXExploreServiceChange.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheEntry.h"
#include "Common/KXServices/NDService/KXMessageBus.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Utilities/KXQtKeyedMutex.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Document/KXImageFormatTypes.h"

#include <QJsonObject>
#include <QMutex>
#include <QReadWriteLock>
#include <QRecursiveMutex>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class IKXUserDataMigrationTools;
class KXConfig;
class KXCorePixelPair;
class KXCoreStackDocCtrlr;
class KXGPUTexture;
class KXImageCache;
struct KXCoreRotateParams;
struct __KXDoc;
struct __KXImage;
struct __KXProduct;
struct __KXProgress;

struct KXPhotoSettingsCacheWriteParams {
    QString photoID;
    QString settingsKey;
    int threadCount = 0; ///< For the image file writer; 0 or less leaves its default.
};

/// Keeps pixels that the editing engine computed from one photo under one set of settings and that are slow to
/// compute again: AI masks, cached stack items, denoise chroma, global mask items. An item is a photo ID and a
/// settings key. Items live on disk in an image cache ("PhotoSettingsCache" below the product's folder, with "Files"
/// and "Database.db"); the last ten stored or read also live in memory with their textures. An item missing from the
/// current cache is looked up in the 2026 edition's cache, when that is on the machine, and copied over once.
///
/// A process-wide singleton that any thread may call. Operations on one item are serialised by a lock for each item
/// key; different items go in parallel. Lock order: `mRemovalMutex`, then `mMemoryLock`, then the inner mutex of
/// `mItemLocks`. The two bus handlers run on the buses' threads.
class KXPhotoSettingsCacheMgr
    : public KXMessageBus<KXNDServiceMsg>::IKXMessageBusListener<KXNDServiceMsg>,
      public KXMessageBus<_KXExploreServiceChange>::IKXMessageBusListener<_KXExploreServiceChange> {
public:
    using SettingsListener = KXMessageBus<KXNDServiceMsg>::IKXMessageBusListener<KXNDServiceMsg>;
    using CatalogListener = KXMessageBus<_KXExploreServiceChange>::IKXMessageBusListener<_KXExploreServiceChange>;
    using MessageCallback = std::function<void(KXPhotoSettingsCacheMgr*, const KXNDServiceMsg&)>;

    static constexpr uint64_t sJXLMinimumUncompressedBytes = 16777216;
    static constexpr int kMaxMemoryEntries = 10;

    /// Made on the first call, on the host's start-up thread; never destroyed by the library.
    static KXPhotoSettingsCacheMgr* sharedInstance();
    static void registerConfig();
    static void loadConfig(KXConfig* config);

    /// Opens the caches and listens to the settings and catalog buses. Call once, after those services are up.
    int initialize(CFStringRef productName);
    /// Stops listening, deletes the items scheduled for removal and releases the caches.
    int shutdown();

    bool exists(const QString& photoID, const QString& settingsKey);
    bool path(const QString& photoID, const QString& settingsKey, KXQtPath& path);
    int putImage(const KXPhotoSettingsCacheWriteParams& params, __KXImage* image);
    int putImage2(const KXPhotoSettingsCacheWriteParams& params, __KXImage* image, const QJsonObject& optionalData);
    /// Null with status 0 when the item isn't cached.
    int getImageCopy(const KXPhotoSettingsCacheReadParams& params, KXSharedPtrC<__KXImage>& image);
    /// Cached pixels that `acceptPixels` takes, or else those that `createPixels` makes, as image and pixel pair.
    int getImageCopy2(const KXPhotoSettingsCacheReadParams& params, KXPhotoSettingCachePixelsResult& result);
    /// `kKXErrNotFound` when the item isn't cached.
    int getPixelPairCopy(const KXPhotoSettingsCacheReadParams& params, KXSharedPtrCpp<KXCorePixelPair>& pair);
    /// Copies the item to the same settings key under another photo.
    int makeUnique(const KXPhotoSettingsCacheReadParams& params, const QString& newPhotoID);
    int rotate(const KXPhotoSettingsCacheReadParams& params, const KXCoreRotateParams& rotateParams);
    int purgeItem(const QString& photoID, const QString& settingsKey);
    int purge(__KXProgress* progress);
    /// Names the item's memory entry and lock. A separator keeps (AB, C) and (A, BC) apart.
    QString makeKey(const QString& photoID, const QString& settingsKey) const;

    static int checkNeedToMigrateUserData(IKXUserDataMigrationTools* tools, bool& needed);
    static int migrateUserData(IKXUserDataMigrationTools* tools);

    // Timing the two storage formats in a scratch folder; the index is never touched, and the results are logged.
    int rawSandboxPhotoSettingsCache();
    int rawSandboxPhotoSettingsCacheImage(__KXImage* chroma);
    int rawSandboxPhotoSettingsCacheRead();
    /// The scratch folder of the three operations; fails when its base can't be made.
    static int rawSandboxFolder(KXQtPath& folder);

    // Memory, textures and removal
    int scheduleRemove(const QString& photoID, const std::vector<QString>& settingsKeys);
    int unscheduleRemove(const QString& photoID, const std::vector<QString>& settingsKeys);
    /// Schedules every stored key of the photo but those in use, and unschedules those.
    int resolve(const QString& photoID, const std::set<QString>& keysInUse);
    int flushRemoval();
    void purgeMemoryTexturesForDocCtrlr(KXCoreStackDocCtrlr* controller);
    void purgeMemoryTexturesForPhotoID(const QString& photoID);
    void setCB(MessageCallback callback);
    void dumpImages();
    int memoryEntryCount();

    void message(const std::vector<KXNDServiceMsg>& messages) override;
    void message(const std::vector<_KXExploreServiceChange>& changes) override;

    // These two are reference counted through both bases; the first decides.
    int AddRef() const override { return SettingsListener::AddRef(); }
    int Release() const override { return SettingsListener::Release(); }

    KXImageCache* cache() const { return mCache.get(); }
    KXImageCache* cache2026() const { return mCache2026.get(); }

protected:
    KXPhotoSettingsCacheMgr();
    ~KXPhotoSettingsCacheMgr() override;

    int initializeCache(CFStringRef productName);
    int createCache(__KXProduct* product, int sizeMB, KXSharedPtrCpp<KXImageCache>& holder);
    int createCacheAt(const KXQtPath& root, int sizeMB, KXSharedPtrCpp<KXImageCache>& holder);
    int createRootPath(__KXProduct* product, KXQtPath& root);
    static bool is2026(__KXProduct* product);
    static bool isMobile(__KXProduct* product);
    int registerListeners();
    static QString make2026MigrationKey(const QString& photoID, const QString& settingsKey);
    int canMigrate2026(const QString& photoID, const QString& settingsKey, bool& canMigrate);
    int getImageCopyImpl(const QString& photoID, const QString& settingsKey, KXSharedPtrC<__KXImage>& image,
                         QJsonObject& optionalData, int threadCount);
    int getImageCopyImpl2026(const QString& photoID, const QString& settingsKey, KXSharedPtrC<__KXImage>& image,
                             QJsonObject& optionalData, int threadCount);
    int putImageImpl(const QString& photoID, const QString& settingsKey, __KXImage* image,
                     const QJsonObject& optionalData, const QString& persistentKey, int threadCount);

    static int createRawSandboxDocForSave(__KXImage* image, KXSharedPtrC<__KXDoc>& doc);

    void scheduleRemoveGlobal(const QString& photoID);
    void unscheduleRemoveGlobal(const QString& photoID);
    std::set<QString>* findEntrySet(const QString& photoID);
    void removeImageMemory(const std::vector<QString>& itemKeys);
    void purgeMemory();
    void purgeMemoryTexturesForPhotoIDs(const std::set<QString>& photoIDs);
    bool getImageMemoryCopy(const QString& itemKey, KXSharedPtrC<__KXImage>& image, QJsonObject& optionalData);
    bool getImageMemoryTextureCopy(const QString& itemKey, bool mipmap, KXSharedPtrCpp<KXGPUTexture>& texture);
    void putImageMemory(const QString& photoID, const QString& itemKey, __KXImage* image,
                        const QJsonObject& optionalData);
    void putImageMemoryTexture(const QString& itemKey, KXGPUTexture* texture, bool mipmap);
    int createPixelPairForPixels(const QString& itemKey, __KXImage* image, KXPhotoSettingsCacheTextureMode mode,
                                 bool mipmap, bool useMemoryTexture, KXSharedPtrCpp<KXCorePixelPair>& pair);
    int getPixelPairCopyImpl(const QString& photoID, const QString& settingsKey, KXPhotoSettingsCacheTextureMode mode,
                             bool mipmap, KXSharedPtrCpp<KXCorePixelPair>& pair, int threadCount);

private:
    KXSharedPtrCpp<KXImageCache> mCache;
    KXSharedPtrCpp<KXImageCache> mCache2026;
    std::map<QString, std::unique_ptr<std::set<QString>>> mRemovalSets; ///< Guarded by `mRemovalMutex`.
    QRecursiveMutex mRemovalMutex;
    QReadWriteLock mMemoryLock;
    std::map<QString, KXSharedPtrCpp<KXPhotoSettingsCacheEntry>> mMemoryEntries; ///< Guarded by `mMemoryLock`.
    MessageCallback mMessageCallback;
    KXQtKeyedMutex mItemLocks;
    bool mListening = false;

    static KXPhotoSettingsCacheMgr* sSharedInstance;
    static bool sConfigRegistered;
    static bool sLog;
    static bool sDebug;
    static int sPhotoSettingsCacheSize;
    static KXImageFormatType sPhotoSettingsCacheFileFormat;
};
