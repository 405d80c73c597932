#pragma once

#include "Common/KXServices/NDService/IKXNDPhotoMetadataTools.h"
#include "Common/KXServices/NDService/IKXNDSidecarPathResolver.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXSharedPtr.h"

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <string>

class IKXNDServicePresetProcessor;
class KXNDPresetWrapper;
class IKXNDServiceDatabase;

/// A settings record that the host found unusable.
struct KXNDBadSetting {
    QString photoGuid;
    std::string uuid;
};

/// The host's configuration of the settings service, read on every operation. The host changes nothing after
/// `KXNDService::initialize` except through the service's two sidecar switches, which are atomic.
class KXNDServiceParams : public CBaseCore {
public:
    using SidecarUpdateDialog = std::function<bool(const KXQtPath& sidecar, bool& rewrite, bool& apply)>;
    using ErrorDialog = std::function<void(const KXQtPath& file, const QString& text)>;

    KXNDServiceParams() = default;
    ~KXNDServiceParams() override;

    /// These two may change while the service runs; any thread reads them.
    bool writeSidecarFiles() const { return mWriteSidecarFiles.load(); }
    void setWriteSidecarFiles(bool write) { mWriteSidecarFiles = write; }
    bool alwaysUpdateFromSidecar() const { return mAlwaysUpdateFromSidecar.load(); }
    void setAlwaysUpdateFromSidecar(bool always) { mAlwaysUpdateFromSidecar = always; }
    /// The store is its folder "Core".
    KXQtPath databaseLocation() const { return mDatabaseLocation; }
    void setDatabaseLocation(const KXQtPath& folder) { mDatabaseLocation = folder; }
    KXQtPath userPresetFileLocation() const { return mUserPresetFileLocation; }
    void setUserPresetFileLocation(const KXQtPath& folder) { mUserPresetFileLocation = folder; }
    KXQtPath commonPresetFileLocation() const { return mCommonPresetFileLocation; }
    void setCommonPresetFileLocation(const KXQtPath& folder) { mCommonPresetFileLocation = folder; }
    KXQtPath factoryPresetFileLocation() const { return mFactoryPresetFileLocation; }
    void setFactoryPresetFileLocation(const KXQtPath& folder) { mFactoryPresetFileLocation = folder; }
    /// Borrowed: it must outlive the service.
    IKXNDServicePresetProcessor* presetProcessor() const { return mPresetProcessor; }
    void setPresetProcessor(IKXNDServicePresetProcessor* processor) { mPresetProcessor = processor; }
    IKXNDSidecarPathResolver* sidecarPathResolver() const { return mSidecarPathResolver.get(); }
    /// Takes over the caller's reference.
    void setSidecarPathResolver(IKXNDSidecarPathResolver* resolver);
    IKXNDPhotoMetadataTools* photoMetadataTools() const { return mPhotoMetadataTools.get(); }
    /// Retains the tools.
    void setPhotoMetadataTools(IKXNDPhotoMetadataTools* tools) { mPhotoMetadataTools = KXRetain(tools); }
    QString machineUUID() const { return mMachineUUID; }
    void setMachineUUID(const QString& machine) { mMachineUUID = machine; }
    SidecarUpdateDialog sidecarUpdateDialog() const { return mSidecarUpdateDialog; }
    void setSidecarUpdateDialog(const SidecarUpdateDialog& dialog) { mSidecarUpdateDialog = dialog; }
    ErrorDialog errorDialogCallback() const { return mErrorDialogCallback; }
    void setErrorDialogCallback(const ErrorDialog& dialog) { mErrorDialogCallback = dialog; }

    std::list<std::string> photoSettingPresetTypes(const std::string& pluginID) const;
    void setPhotoSettingPresetTypes(const std::string& pluginID, const std::list<std::string>& types);
    /// The module whose list holds the type; empty when none does.
    std::string pluginForPhotoSettingPresetType(const std::string& type) const;
    bool hasPhotoSettingsPresetTypes() const;

    std::list<KXNDBadSetting>& badPhotoSettings() { return mBadPhotoSettings; }
    void setBadPhotoSettings(const std::list<KXNDBadSetting>& settings) { mBadPhotoSettings = settings; }

private:
    std::atomic<bool> mWriteSidecarFiles {false};
    std::atomic<bool> mAlwaysUpdateFromSidecar {false};
    KXQtPath mDatabaseLocation;
    KXQtPath mUserPresetFileLocation;
    KXQtPath mCommonPresetFileLocation;
    KXQtPath mFactoryPresetFileLocation;
    IKXNDServicePresetProcessor* mPresetProcessor = nullptr;
    KXSharedPtrCpp<IKXNDSidecarPathResolver> mSidecarPathResolver;
    KXSharedPtrCpp<IKXNDPhotoMetadataTools> mPhotoMetadataTools;
    QString mMachineUUID;
    SidecarUpdateDialog mSidecarUpdateDialog;
    ErrorDialog mErrorDialogCallback;
    std::map<std::string, std::list<std::string>> mPhotoSettingPresetTypes;
    std::list<KXNDBadSetting> mBadPhotoSettings;
};

/// Reads a photo's settings from an existing preset store without the service's machinery. Opened once, then read.
class KXNDSlimService : public CBaseCore {
public:
    KXNDSlimService();
    ~KXNDSlimService() override;

    /// `kKXErrFileNotFound` when the store doesn't exist: it is never made here.
    int open(KXNDServiceParams* params);
    /// The record read for the photo's last setting type, for the caller; null when there is none.
    KXNDPresetWrapper* getGuid(const QString& guid);

private:
    KXSharedPtrCpp<IKXNDServiceDatabase> mStore;
};
