#pragma once

#include "Common/Utilities/KXQtLog.h"
#include "Common/Utilities/KXQtPath.h"

#include <QMap>
#include <QVariant>

#include <functional>
#include <mutex>

/// The named parameters and the callbacks through which the host configures the catalog.
///
/// The values may be read and changed from any thread. The callbacks are set before the catalog starts.
class KXExploreParams {
public:
    using SidecarUpdateDialog = std::function<bool(const KXQtPath&, bool&, bool&)>;

    static const QString kDatastore;
    static const QString kDatastoreType;
    static const QString kDatastoreLocation;
    static const QString kDatastore10Location;
    static const QString kRunConsistencyCheck;
    static const QString kBadFilePaths;
    static const QString kIgnoreMetadataPaths;
    static const QString kMetadataFileExtensions;
    static const QString kEnableWatchedFolders;
    static const QString kTimeBetweenWatchedFolderScanMS;
    static const QString kKeylume_Enabled;
    static const QString kKeylume_ScanObjects;
    static const QString kKeylume_ScanFaces;
    static const QString kKeylume_ScanHistogramProperties;
    static const QString kKeylume_UseGPS;
    static const QString kKeylume_EstimateAge;
    static const QString kKeylume_EstimateGender;
    static const QString kKeylume_WriteToXmp;
    static const QString kKeylume_AddRelatedTerms;
    static const QString kKeylume_AddResultsToStandardKeywords;
    static const QString kKeylume_AddSeasons;
    static const QString kKeylume_HomeHemisphere;
    static const QString kKeylume_ScanFolderNames;
    static const QString kKeylume_ScanPhotographicProperties;

    /// The parameters that every part of the catalog reads. `KXExploreService::initialize` copies the host's into them.
    static KXExploreParams* globalInstance();
    /// How the catalog logs. Set the level before the catalog's threads start; `flags` are `KXQtLog::LogFlag`s.
    static const KXQtLog::LogParams& logParams();
    static void setLogLevel(int level, int flags);

    KXExploreParams() = default;
    KXExploreParams(const KXExploreParams& other) { *this = other; }
    KXExploreParams& operator=(const KXExploreParams& other);

    /// Adding and updating both store the value; each warns when the other was meant. An empty name is ignored.
    void addParam(const QString& name, const QVariant& value);
    void addParamList(const QString& name, const QStringList& values);
    void addParamList(const QString& name, const QList<KXQtPath>& values);
    void addParams(const QMap<QString, QVariant>& values);
    void updateParam(const QString& name, const QVariant& value);
    void removeParam(const QString& name);

    /// Each returns false, with `value` cleared, when the parameter is missing or of another kind.
    bool getBoolParam(const QString& name, bool& value) const;
    bool getIntParam(const QString& name, int& value) const;
    bool getStringParam(const QString& name, QString& value) const;
    bool getStringListParam(const QString& name, QStringList& value) const;
    bool getKXQtPathParam(const QString& name, KXQtPath& value) const;
    bool getKXQtPathsParam(const QString& name, QList<KXQtPath>& value) const;

    /// Held for the host; the catalog never calls it.
    SidecarUpdateDialog sidecarUpdateDialog() const { return mSidecarUpdateDialog; }
    void setSidecarUpdateDialog(const SidecarUpdateDialog& dialog) { mSidecarUpdateDialog = dialog; }

    /// Asked before a damaged database is restored from a backup; false refuses. Without it nobody is asked.
    std::function<bool()> restorePrompt;
    /// Reads a photo's settings sidecar, and tells whether that changed anything.
    std::function<int(const KXQtPath&, bool& changed)> settingsSidecarReader;

private:
    QMap<QString, QVariant> values() const;
    bool store(const QString& name, const QVariant& value);
    template <typename Value>
    bool getParam(const char* getter, const char* noun, const QString& name, Value& value) const;

    mutable std::mutex mMutex;
    QMap<QString, QVariant> mValues; // Guarded by `mMutex`.
    SidecarUpdateDialog mSidecarUpdateDialog;
};
