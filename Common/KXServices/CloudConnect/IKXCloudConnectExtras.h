#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXErrors.h"

#include <QByteArray>
#include <QString>

#include <vector>

class KXCloudConnectAsset;

/// One extra as the host describes it: a main file and an optional companion (a large and a small size).
struct _KXCloudConnectExtraParams {
    KXQtPath path;
    int extraType = 0;
    KXQtPath secondPath; ///< Empty when there is none.
    int secondExtraType = 0;
    int assetSpace = 0;
    QString category;
    int assetType = 0; ///< A `KXCloudConnectAssetType`.
};

/// The host's keeper of extras: borders, textures, profiles, presets and the like. The sync lists the local ones to
/// upload them and hands downloaded ones over. Called on the sync's job threads.
class IKXCloudConnectExtras : public CBaseCore {
public:
    /// 0 when stored; 1025 for a type that the host can't store.
    virtual int saveExtra(KXCloudConnectAsset* asset, const QByteArray& bytes) = 0;
    virtual int listExtras(int assetType, int assetSpace, std::vector<_KXCloudConnectExtraParams>& extras) = 0;
    virtual int listColorProfiles(int assetSpace, std::vector<KXQtPath>& paths) = 0;
    virtual int listCameraProfiles(int assetSpace, std::vector<KXQtPath>& paths) = 0;
    virtual int listExportPresets(int assetSpace, std::vector<KXQtPath>& paths) = 0;
    virtual int listResizeCropPresets(int assetSpace, std::vector<KXQtPath>& paths) = 0;
    /// Another client deleted a category of extras: its kind, its asset space and its name. 1025 for a host that
    /// keeps no categories of that kind.
    virtual int deleteCategory(int category, int assetSpace, const QString& name)
    {
        (void)category, (void)assetSpace, (void)name;
        return kKXErrNotImplemented;
    }
    /// Another client deleted an extra: the host removes its local copy. 1025 for a host that keeps none.
    virtual int deleteExtra(KXCloudConnectAsset* asset)
    {
        (void)asset;
        return kKXErrNotImplemented;
    }
};
