#pragma once

#include "Common/KXServices/NDService/IKXNDServiceIterators.h"
#include "Common/KXServices/NDService/KXMessageBus.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDServiceErrors.h"
#include "Common/KXServices/NDService/KXNDServiceMsg.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Common/KXServices/NDService/KXNDServiceUuid.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QImage>
#include <QMap>
#include <QMutex>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class IKXCloudConnect;
class IKXNDMenuProvider;
class IKXUserDataMigrationTools;
class KXNDApplyParams;
class KXNDServiceDbValidatorBridge;
class KXNDModel;
class KXPhotoLocation;
class KXConfig;
class PCStackSettings;
struct __KXImage;
struct __KXProgress;

/// The settings and presets service: one process-wide object through which the host and the other subsystems keep
/// each photo's edit settings (in the preset store and in the sidecars beside the photos), presets and preset
/// categories, and render a photo with its settings. It checks its arguments, calls the settings model and announces
/// every change on its bus.
///
/// Any thread. Messages reach listeners on the bus thread, except `kKXNDMsgWillRemovePhotoSetting` and flushes,
/// which run on the posting thread: a listener must accept calls from any thread and must not post, add or remove
/// listeners from inside `message`. Lock order: the class mutex, then the pause mutex; the model's own locks after.
///
/// Out-parameters named "Copy" hand the caller a reference. Without `initialize`, operations that need the model fail
/// with `kKXErrFailed` (and `searchPresets` with `kKXErrNotReady`).
class KXNDService : public CBaseCore {
public:
    using Listener = KXMessageBus<KXNDServiceMsg>::IKXMessageBusListener<KXNDServiceMsg>;
    /// Called with a photo's record before it is copied to another photo; a non-zero result ends the copy.
    using AdjustFunction = std::function<int(KXNDPresetWrapper*)>;
    using PresetFilter = std::function<bool(KXNDPresetWrapper*)>;

    static const QString kConfigNdService;          ///< "nde_service"
    static const QString kConfigNdService_LogLevel; ///< "log_level"
    static const QString kSidecarExtension;         ///< ".vyn"
    static const QString kRawPresetExtension;       ///< ".kxp"
    static const QString kRawResizePresetExtension; ///< ".kxr"
    static const QString kNDMimeType;               ///< "vyn/nde_uuid"
    static constexpr int kMaxPresetNameSize = 128;
    static constexpr int kMaxPresetCategoryNameSize = 128;
    static const std::string kKXVeskPluginIDProcess;
    static const std::string kKXVeskPluginIDLocalAdjustments;
    static const std::string kKXVeskPluginIDPriskEffects;
    static const std::string kKXVeskPluginIDResize;

    /// The instance, made on first use, with a reference for the caller.
    static KXSharedPtrCpp<KXNDService> sharedInstanceAddRef();
    /// Stops the running service: the model first (its sidecar writer drains, then the store closes), then a backup
    /// of the store. `kKXErrNoObject` without an instance.
    static int shutdown();

    ~KXNDService() override;

    /// Starts the service over the host's parameters (retained). Checks the store and, if it is damaged, restores it
    /// from its backup; a store that another process has open fails the check (`kKXErrNDStoreUnrecoverable`) and is
    /// left alone.
    /// A second call stops the running model before it starts a new one.
    int initialize(KXNDServiceParams* params);
    int pause();
    int resume();
    bool isPaused() const;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    void sendMessage(const KXNDServiceMsg& message);
    void sendMessages(const std::vector<KXNDServiceMsg>& messages);
    /// Delivers everything pending now, on this thread.
    void flushMessages();

    QString machineUUID() const;
    /// Borrowed.
    IKXNDMenuProvider* menuProvider() const { return mMenuProvider.get(); }
    static bool isDatabaseValid(const KXQtPath& folder);
    static int verifyDatabase(const KXQtPath& folder, bool& valid);
    bool wasDatabaseRestored() const;
    void setCloudConnect(IKXCloudConnect* cloud);
    int setWriteSidecars(bool write);
    int setAlwaysUpdateFromSidecar(bool always);
    static int checkNeedToMigrateUserData(IKXUserDataMigrationTools* tools, bool& need);
    /// Copies the old store beside the new location, then renames it into place.
    static int migrateUserData(IKXUserDataMigrationTools* tools);

    // Presets and categories.
    int getPresetCopy(const std::string& uuid, KXSharedPtrCpp<KXNDPresetWrapper>& preset);
    int presetExists(const std::string& uuid, bool& exists);
    int searchPresets(const KXNDSearchParams& params, KXSharedPtrCpp<IKXNDServicePresetIterator>& presets,
                      __KXProgress* progress);
    int presetsByCategoryCopy(KXNDPresetCategory* category, bool sorted,
                              KXSharedPtrCpp<IKXNDServicePresetIterator>& presets);
    int categoriesByTypeCopy(const QString& type, KXSharedPtrCpp<IKXNDServiceCategoryIterator>& categories);
    int categoriesByUsageCopy(KXNDUsage usage, const std::string& pluginID,
                              KXSharedPtrCpp<IKXNDServiceCategoryIterator>& categories);
    int getCategoryCopy(KXNDUsage usage, const QString& type, const std::string& pluginID,
                        KXSharedPtrCpp<KXNDPresetCategory>& category);
    int getCategoryByNameCopy(const QString& type, const QString& name, KXSharedPtrCpp<KXNDPresetCategory>& category,
                              KXNDUsage usage);
    int getCategoryByUUIDCopy(const std::string& uuid, KXSharedPtrCpp<KXNDPresetCategory>& category);
    int isNameUnique(const QString& name, KXNDUsage usage, bool& unique);
    int categoryPreviewExists(const std::string& uuid, bool& exists);
    int readCategoryPreview(const std::string& uuid, QImage& image);
    int savePreset(KXNDPresetWrapper* preset, const QDateTime& modified, bool writeFile, const QString& source);
    int savePreset(KXNDPresetWrapper* preset, bool writeFile, const QString& source);
    /// As `savePreset`, only while the preset is still here: one deleted meanwhile is not written back. The check and
    /// the write are one step with respect to `deletePreset`. `saved` tells whether the preset was written.
    int savePresetIfPresent(KXNDPresetWrapper* preset, const QDateTime& modified, bool writeFile, const QString& source,
                            bool& saved);
    int deletePreset(const std::string& uuid, bool deleteFile, const QString& source);
    int saveCategory(KXNDPresetCategory* category, const QString& source);
    /// As `saveCategory`, only while the category is still here: one deleted meanwhile is not written back. The check
    /// and the write are one step with respect to `deleteCategory`. `saved` tells whether the category was written.
    int saveCategoryIfPresent(KXNDPresetCategory* category, const QString& source, bool& saved);
    int deleteCategory(KXNDPresetCategory* category, const QString& source);
    int saveCategoryPreview(const std::string& uuid, const QImage& image, const QString& source);
    int getOrphanCategoryCopy(KXSharedPtrCpp<KXNDPresetCategory>& category);
    static QString orphanCategoryName() { return QStringLiteral("Orphan"); }
    /// Exports a copy of the preset, under a new uuid, with its category and that one's parents.
    int writePreset(KXNDPresetWrapper* preset, const KXQtPath& path, KXNDPresetCategory* category);
    int writePreset(KXNDPresetWrapper* preset, const KXQtPath& path, KXNDPresetCategory* category,
                    const QMap<std::string, KXNDPresetCategory*>& categories);
    /// Keeps the preset's file in the common preset folder in step with the store.
    int writeCommonPreset(KXNDPresetWrapper* preset, const QString& source);

    // A photo's settings. `guid` is passed by reference where a sidecar may give the photo another GUID.
    int setSettingForPhoto(const QString& guid, const std::string& type, KXNDPresetWrapper* record, bool keepUuid,
                           bool writeSidecar, const QString& source);
    /// As `setSettingForPhoto`, only when `check`, called first, returns true. The check and the write are one step:
    /// no other write of a photo's settings comes between them, so what the check read is what the record replaces.
    /// `check` may read the photo's settings through this service but must not write any; `written` tells whether the
    /// record was written.
    int setSettingForPhotoIf(const QString& guid, const std::string& type, KXNDPresetWrapper* record, bool keepUuid,
                             bool writeSidecar, const QString& source, const std::function<bool()>& check,
                             bool& written);
    /// For tests: called by `setSettingForPhotoIf` between a check that passed and the write, with the photo's GUID.
    void setCheckedWriteHook(std::function<void(const QString&)> hook);
    int getSettingForPhotoCopy(QString& guid, const std::string& type, KXSharedPtrCpp<KXNDPresetWrapper>& record);
    int getSettingForPhotoCopy(QString& guid, KXSharedPtrCpp<KXNDPresetWrapper>& record, const std::string& type,
                               bool checkSidecar);
    /// Nothing is made for a photo without settings: 0 and a null record.
    int getSettingForPhotoCopy2(QString& guid, KXSharedPtrCpp<KXNDPresetWrapper>& record, const std::string& type,
                                bool keepCorrupt, bool checkSidecar);
    int getSettingTypesForPhoto(const QString& guid, QList<std::string>& types);
    int getNewerTypeExistsForPhoto(const QString& guid, bool& exists);
    int getPhotoSettingPresetTypes(const std::string& pluginID, std::list<std::string>& types);
    static bool hasPhotoSettings(KXNDPresetWrapper* record);
    static uint32_t stackSettingsToBitfield(const PCStackSettings& settings);
    int removeSettingForPhoto(const QString& guid, const std::string& type, bool writeSidecar, const QString& source);
    int removeSettingsForPhoto(const QString& guid, bool writeSidecar);
    int deletePhoto(const QString& guid, const QString& source);
    int copySettingsForPhotos(const QString& source, const QString& target, const AdjustFunction& adjust);
    int copySidecarMetadataForPhotos(const QString& source, const QString& target);
    int updatePath(const QString& guid, const KXQtPath& oldPath, const KXQtPath& newPath);
    /// Marks each record that the host found unusable as corrupt and stores it again.
    int updateCorruptSettings(const std::list<KXNDBadSetting>& settings);
    int updateSidecar(const QString& guid, bool force, bool flag);
    int updateFromSidecar(const KXQtPath& sidecar, bool& agreed);
    int updateFromSidecarByPhotoPath(const KXQtPath& photo, bool& agreed);
    int readTypesFromFile(const KXQtPath& file, std::vector<std::string>& types);
    void pruneSidecar(const KXQtPath& sidecar);
    /// Tells the service that a photo's sidecar has gone from the disk.
    void sidecarDeleted(const KXQtPath& sidecar);
    int deleteAllSidecarMetadata();
    int canRemoveVynSidecar(const KXQtPath& sidecar, const QList<KXPhotoLocation*>& locations, bool& canRemove);
    int canRemoveVynSidecar(const KXQtPath& sidecar, const QList<KXPhotoLocation*>& locations,
                            const QList<KXQtPath>& folderContents, bool& canRemove);
    static int loadFolderContentsHelper(const KXQtPath& path, QList<KXQtPath>& contents);
    /// The image's folder, its name without the last extension, and ".vyn".
    static KXQtPath sidecarPathForImage(const KXQtPath& image);
    /// The same for file URLs; the caller owns the new one, which is null when the image's is.
    static int createSidecarPathForImage(CFURLRef image, CFURLRef& sidecar);

    // Preset ingest.
    /// Takes the factory, user and common preset folders into the store, in parallel, and waits for all of them.
    int ingestPresets(bool fixPreviews);
    int ingest(const KXQtPath& file, bool sendMessages, bool reconcile);
    int ingestPreset(const KXQtPath& file, int& count);
    int ingestPreset(const KXQtPath& file, const std::string& categoryUuid, int& count, const PresetFilter& filter);

    /// Renders a photo with its settings through the host's preset processor, on this thread. `kKXErrBadParam`
    /// without a source image or RAW data or without the photo's settings, `kKXErrFailed` without a processor.
    int applySync(KXNDApplyParams* params, KXSharedPtrC<__KXImage>& image);

    /// The model; null before `initialize`.
    KXSharedPtrCpp<KXNDModel> model() const;

protected:
    void fixupMissingFilterCategoryPreviews();
    int sendWillRemoveSettingForPhoto(const QString& guid, const std::string& type, const QString& source);

private:
    friend class KXNDServiceDbValidatorBridge;
    friend class KXNDIngest;

    KXNDService();
    int ingestPresets(const KXQtPath& folder, const std::shared_ptr<std::atomic<int>>& counter, bool sendMessages,
                      bool reconcile);
    int pauseImpl();
    int resumeImpl();
    static void loadConfig(KXConfig* config);
    KXSharedPtrCpp<KXNDServiceParams> params() const;
    void postPresetSaved(KXNDPresetWrapper* preset, const QString& source);
    int writeSettingForPhoto(const QString& guid, const std::string& type, KXNDPresetWrapper* record, bool keepUuid,
                             bool writeSidecar, const QString& source, std::vector<KXNDServiceMsg>& messages);

    static std::mutex sNDServiceMutex;
    static KXSharedPtrCpp<KXNDService> sNDService; // Guarded by `sNDServiceMutex`.

    const int mListenerIntervalMs = 100;
    mutable std::mutex mStateMutex; // Guards `mModel`, `mParams` and the writes of `mPresetProcessor`, briefly.
    KXSharedPtrCpp<KXNDModel> mModel;
    std::unique_ptr<KXMessageBus<KXNDServiceMsg>> mBus;
    KXSharedPtrCpp<KXNDServiceParams> mParams;
    IKXNDServicePresetProcessor* mPresetProcessor = nullptr;
    KXSharedPtrCpp<IKXNDMenuProvider> mMenuProvider;
    KXSharedPtrCpp<IKXCloudConnect> mCloudConnect;
    std::atomic<int> mPauseCount {0}; ///< Outstanding pauses, changed only atomically.
    QMutex mMutex;                    // Serialises the making of the orphan category.
    // Makes each write of a photo's settings one step with the check of a conditional write. Taken before the model's
    // locks; the write's messages are sent once it is let go.
    std::mutex mPhotoSettingsWriteMutex;
    std::function<void(const QString&)> mCheckedWriteHook; // Guarded by `mPhotoSettingsWriteMutex`.
    // Makes the deletion of a preset or category and a write that only updates one still here exclusive of each other.
    std::recursive_mutex mPresetPresenceMutex;
    std::unique_ptr<KXNDServiceDbValidatorBridge> mDbValidatorBridge;
};
