#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

/// The kinds of downloadable assets. The numbers are stored in the component database and must not change.
enum KXComponentAssetType : int32_t {
    kKXComponentAssetTypeNone = 0,
    kKXComponentAssetTypeCameraProfile = 1,
    kKXComponentAssetTypeLensProfile = 2,
    kKXComponentAssetTypeTexture = 3,
    kKXComponentAssetTypeBorder = 4,
    kKXComponentAssetTypeBackground = 5,
    kKXComponentAssetTypeLut = 6,
    kKXComponentAssetTypeBrush = 7,
    kKXComponentAssetTypeSunflare = 8,
    kKXComponentAssetTypeSky = 9,
    kKXComponentAssetTypeFilmGrain = 10,
    kKXComponentAssetTypePreset = 11,
    kKXComponentAssetTypeStyle = 12,
    kKXComponentAssetTypeAIModel = 13,
    kKXComponentAssetTypeVectorDB = 14,
    kKXComponentAssetTypeAppData = 15,
    kKXComponentAssetTypePhotoSample = 16,
    kKXComponentAssetTypeTemplate = 17,
    kKXComponentAssetTypeWatermark = 18,
    kKXComponentAssetTypeDoubleExposure = 19,
};

/// Which assets a start-up install covers.
enum KXComponentMgrInstallScope : int32_t {
    /// Assets flagged `forceOnStart`, `blockingUpdate` or `requiresRestart`.
    kKXComponentMgrInstallScopeRequired = 0,
    /// The required ones and those flagged `silentUpdate`.
    kKXComponentMgrInstallScopeRequiredAndSilent = 1,
    /// What the scope filters of the asset types choose; every asset of a type without a filter.
    kKXComponentMgrInstallScopeRecommended = 2,
    kKXComponentMgrInstallScopeComplete = 3,
    /// Ends the start-up attempt as cancelled.
    kKXComponentMgrInstallScopeCancel = 4,
};

/// One downloadable asset: an entry of the component server's manifest, or, with `installedPath` set, an asset that
/// is installed. A plain value; whoever shares one between threads guards it. Its JSON form is written and read by
/// `KXComponentMgrUtils`.
struct KXComponentMgrAsset {
    /// The least system that the asset needs; empty or 0 for no requirement.
    struct Requirements {
        /// "win" or "mac".
        QString platform;
        /// Megabytes of dedicated video memory.
        int32_t vram = 0;
        QString minOS;
    };

    QString uuid;
    bool active = false;
    /// The file that carries the asset, and, when that is a zip archive, its SHA-256 in hexadecimal.
    QString url;
    QString urlChecksum;
    int64_t urlSize = 0;
    QString name;
    /// Relative to the asset type's folder.
    QString path;
    QString description;
    int32_t version = 0;
    /// The bytes of the asset itself. Models pass 2 GB, so this takes 64 bits like `urlSize`.
    int64_t size = 0;
    /// SHA-256 of the asset's own file, in hexadecimal.
    QString checksum;
    KXComponentAssetType type = kKXComponentAssetTypeNone;
    QString subtype;
    /// "zip" when the download is an archive that holds the asset.
    QString compress;
    /// For the asset's consumer; an AI model keeps its model manifest here.
    QString metadata;
    bool factory = false;
    bool blockingUpdate = false;
    bool forceOnStart = false;
    QString notificationType;
    QString updateText;
    bool requiresRestart = false;
    bool silentUpdate = false;
    /// Both in UTC.
    QDateTime expiration;
    QDateTime createdDate;
    Requirements requirements;
    QStringList dependencies;
    /// Empty while the asset is not installed.
    KXQtPath installedPath;

    bool isValid() const { return !uuid.isEmpty() && type != kKXComponentAssetTypeNone; }
    bool isCompressed() const { return compress == u"zip"; }
    /// The normalized `path`, or `name` when there is no path: the key by which installed assets are compared.
    QString normalizedPath() const;
};
