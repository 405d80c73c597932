#pragma once

#include "Common/KXServices/NDService/IKXNDReconcilerTools.h"
#include "Common/KXServices/NDService/KXNDPhotoSettings.h"

#include <QMap>

/// Brings a sidecar or preset file that changed outside the service into agreement with the preset store and the
/// catalog: photo GUIDs, photos and versions the catalog lacks, the catalog data that travels with each photo, the
/// photos' settings, the file's categories and presets; then notes that the file was seen. It changes the file in
/// memory where it must and says so through `writeBack`; it never writes a file.
///
/// One reconciliation per object, on the caller's thread, while the caller holds the model's store lock and the
/// sidecar's path lock.
class KXNDReconciler : public CBaseCore {
public:
    /// Borrows the tools.
    explicit KXNDReconciler(IKXNDReconcilerTools* tools);

    void setLogLevel(int level) { mLogLevel = level; }
    /// Old photo GUID to new, after a run.
    const QMap<QString, QString>& replacedGuids() const { return mReplacedGuids; }

    int reconcile(const KXQtPath& path, KXNDSettingsFile* file, bool& changed, bool& writeBack,
                  std::vector<KXNDServiceMsg>& messages, bool reconcileExisting);
    int reconcile(const KXQtPath& path, KXNDSettingsFile* file, bool& changed, bool& writeBack, bool reconcileExisting);

    /// Whether a photo entry's name can stand for a file in the sidecar's folder: a plain file name.
    static bool isPlainName(const QString& name);

private:
    void removeDuplicateEntries(const KXQtPath& path, KXNDSettingsFile* file, QList<QString>& keys, bool& writeBack);
    void repairMissingSetting(const KXQtPath& path, KXNDSettingsFile* file, bool& writeBack);
    int reconcilePhotos(const KXQtPath& path, KXNDSettingsFile* file, KXNDSettingsFile* cached,
                        const QList<QString>& keys, bool& changed, bool& writeBack,
                        std::vector<KXNDServiceMsg>& messages, QList<std::string>& seenStoreUuids);
    int reconcilePhotoGuid(KXNDSettingsFile* file, KXNDSettingsFile* cached, KXNDPhotoSettings* photo,
                           const KXQtPath& photoPath, const KXQtPath& sidecar, bool& writeBack, bool& force,
                           bool& skip);
    int reconcileVersion(KXNDSettingsFile* file, KXNDSettingsFile* cached, KXNDPhotoSettings* photo,
                         const KXQtPath& sidecar, const QList<QString>& keys, bool& changed, bool& writeBack);
    int reconcileSettings(KXNDSettingsFile* file, KXNDSettingsFile* cached, KXNDPhotoSettings* photo, bool& changed,
                          std::vector<KXNDServiceMsg>& messages, QList<std::string>& seenStoreUuids);
    int reconcileCategories(const KXQtPath& path, KXNDSettingsFile* file, bool& changed,
                            std::vector<KXNDServiceMsg>& messages, std::map<std::string, std::string>& mapped);
    int reconcilePresets(KXNDSettingsFile* file, bool reconcileExisting, const QList<std::string>& seenStoreUuids,
                         const std::map<std::string, std::string>& mapped, std::vector<KXNDServiceMsg>& messages);
    void logInfo(const char* format, const QString& a, const QString& b = {}) const;

    IKXNDReconcilerTools* mTools;
    QMap<QString, QString> mReplacedGuids;
    const QString mName = QStringLiteral("KXNDReconciler");
    int mLogLevel = 0;
};
