#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <string>
#include <vector>

class KXExploreFace;
class KXExploreMetadataProperties;

/// One photo's entry in a sidecar: its catalog identity, the settings records it links (one uuid per setting type)
/// and the catalog data that travels with the photo.
///
/// Its mutex guards the metadata record, and the sidecar reader and writer hold it around the face and classification
/// fields; the other fields take no lock: the file's lock serialises them (`KXNDSettingsFile`).
class KXNDPhotoSettings : public CBaseCore {
public:
    /// The kinds of catalog item that an entry can be.
    enum ItemType : int { kItemNone = 0, kItemPhoto = 2, kItemVersion = 6 };

    KXNDPhotoSettings();
    ~KXNDPhotoSettings() override;

    bool changed() const { return mChanged; }
    void setChanged(bool changed) { mChanged = changed; }

    int type() const { return mType; }
    void setType(int type);
    const QString& guid() const { return mGuid; }
    void setGuid(const QString& guid);
    bool guidLocked() const { return mGuidLocked; }
    void setGuidLocked(bool locked);
    const QString& original() const { return mOriginal; }
    void setOriginal(const QString& original);
    const QString& name() const { return mName; }
    void setName(const QString& name);
    const QString& blurhash() const { return mBlurhash; }
    void setBlurhash(const QString& blurhash);

    QDateTime faceScanTimestamp() const { return mFaceScanTimestamp; }
    void setFaceScanTimestamp(const QDateTime& time);
    /// Borrowed faces.
    std::vector<KXExploreFace*> faces() const;
    /// Takes a reference on each face; raises no flag.
    void setFaces(const std::vector<KXExploreFace*>& faces);
    KXExploreMLClassification& mlClassification() { return mClassification; }
    const KXExploreMLClassification& mlClassification() const { return mClassification; }

    /// Keeps a copy of `metadata`, or none.
    void setMetadata(const KXExploreMetadataProperties* metadata);
    /// With a reference for the caller, or null.
    KXExploreMetadataProperties* metadataCopy() const;
    /// Takes the incoming record over the held one when that is older, else fills only the held one's empty fields.
    void mergeMetadata(const KXExploreMetadataProperties* incoming);

    /// The uuid linked for a setting type; empty when none.
    std::string settingFor(const std::string& pluginID) const;
    /// An empty uuid unlinks the type.
    void setSettingFor(const std::string& pluginID, const std::string& uuid);
    void removeSettingFor(const std::string& pluginID);
    QList<std::string> pluginIds() const;

    void lock() const { mMutex.lock(); }
    void unlock() const { mMutex.unlock(); }

private:
    mutable QMutex mMutex;
    bool mChanged = false;
    int mType = 0;
    QString mGuid;
    bool mGuidLocked = false;
    QString mOriginal;
    KXSharedPtrCpp<KXExploreMetadataProperties> mMetadata; // Guarded by `mMutex`.
    QMap<std::string, std::string> mLinks; // Plug-in identifier to settings uuid, in byte order as the file's settings.
    QString mName;

public:
    /// Written directly by the sidecar reader and the settings model; it raises no flag. -1 when unknown.
    int layerCount = -1;
    /// Set by the sidecar reader when the entry holds no count: its 0 then stands for a count the sidecar doesn't know.
    bool layerCountMissing = false;

private:
    QString mBlurhash;
    QDateTime mFaceScanTimestamp;
    std::vector<KXSharedPtrCpp<KXExploreFace>> mFaces;

public:
    /// Written directly, as `layerCount`; -1 when the photo is in no culling group.
    int cullGroupIndex = -1;

private:
    KXExploreMLClassification mClassification;
};
