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

/// The filter of asset searches; each criterion that is set must hold.
struct _KXCloudConnectAssetSearchParams {
    int extraType = 0;
    int assetSpace = 0;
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
    int assetSpace = 0;
    QDateTime createTs;
    QString clientGuid;
    int size = 0;
    QString uri;
    QString category;
    int extraType = 0;
    QString name;

    QJsonObject toJson() const;
    int fromJson(const QJsonObject& json);
    bool matches(const _KXCloudConnectAssetSearchParams& params) const;
    bool isExtra() const { return (type >= 6 && type <= 15) || type == 17 || type == 18; }
};
