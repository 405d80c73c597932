#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <set>

/// The kinds of file that the sync keeps in the cloud storage as assets.
enum KXCloudConnectAssetType : int {
    kCloudAssetUnknown = 0,
    kCloudAssetEditableProxy = 1,
    kCloudAssetOriginal = 2,
    kCloudAssetExtra = 3,
    kCloudAssetCategoryPreview = 4,
    kCloudAssetPresetPreview = 5,
    kCloudAssetBorder = 6,
    kCloudAssetTexture = 7,
    kCloudAssetBackground = 8,
    kCloudAssetCustomBrush = 9,
    kCloudAssetColorTable = 10,
    kCloudAssetColorProfile = 11,
    kCloudAssetSunFlare = 12,
    kCloudAssetCameraProfile = 13,
    kCloudAssetExportPreset = 14,
    kCloudAssetResizeCropPreset = 15,
    kCloudAssetWatermark = 16,
    kCloudAssetSky = 17,
    kCloudAssetDoubleExposure = 18,
};

/// Which set of presets and extras an asset belongs to; the cloud keeps each space apart.
enum KXCloudConnectAssetSpace : int {
    kCloudAssetSpaceAny = 0,     ///< In a search: any space. In a record: none given.
    kCloudAssetSpaceFactory = 1, ///< The presets that came with the product.
    kCloudAssetSpaceUser = 2,    ///< The user's own presets and extras.
};

/// The filter of asset searches; each criterion that is set must hold.
struct _KXCloudConnectAssetSearchParams {
    int extraType = 0;
    int assetSpace = kCloudAssetSpaceAny;
    QString category;
    QString name;
    std::set<int> types;
};

/// The record of one file in the cloud storage, with the count of its users. A plain value holder.
class KXCloudConnectAsset final : public CBaseCore {
public:
    bool visible = true;
    int refCount = 0;
    QString guid;
    int type = 0;
    int storageType = 0;
    int permissions = 1;
    QString storageId;
    int assetSpace = kCloudAssetSpaceAny; ///< A `KXCloudConnectAssetSpace`.
    QDateTime createTs;
    QString clientGuid;
    int size = 0;
    QString uri;
    QString category;
    int extraType = 0;
    QString name;

    void setVisible(bool value) { visible = value; }
    void setRefCount(int value) { refCount = value; }
    void setGuid(const QString& value) { guid = value; }
    void setType(int value) { type = value; }
    void setStorageType(int value) { storageType = value; }
    void setPermissions(int value) { permissions = value; }
    void setStorageId(const QString& value) { storageId = value; }
    void setAssetSpace(int value) { assetSpace = value; }
    void setCreateTs(const QDateTime& value) { createTs = value; }
    void setClientGuid(const QString& value) { clientGuid = value; }
    void setSize(int value) { size = value; }
    void setUri(const QString& value) { uri = value; }
    void setCategory(const QString& value) { category = value; }
    void setExtraType(int value) { extraType = value; }
    void setName(const QString& value) { name = value; }

    QJsonObject toJson() const;
    int fromJson(const QJsonObject& json);
    bool matches(const _KXCloudConnectAssetSearchParams& params) const;
    bool isExtra() const { return (type >= 6 && type <= 15) || type == 17 || type == 18; }
};
