#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

#include <QDateTime>
#include <QString>

/// The change types of a sync message. 1 to 3 are the catalog's own kinds, copied as they are.
enum KXCloudConnectChangeType : int {
    kCloudChangeAdd = 1,
    kCloudChangeUpdate = 2,
    kCloudChangeRemove = 3,
    kCloudChangePreviewReady = 100,
    kCloudChangeReset = 101,
    kCloudChangeClientChange = 102,
    kCloudChangePublish = 103,
    kCloudChangeUnpublish = 104,
    kCloudChangeLoggedIn = 105, ///< Made by this client for its own catalog bus only: logged in, online.
    kCloudChangeOffline = 106,  ///< Likewise: logged in while the network is down.
    kCloudChangeResetStart = 107,
    kCloudChangeRemoveAsset = 110,
    kCloudChangeDeleteClient = 112,
    kCloudChangeUnenrolled = 113, ///< Made by this client for its own catalog bus only.
    kCloudChangeUpdateKeys = 114,
    kCloudChangeForceLogout = 115,
    kCloudChangePresetChanged = 202,
    kCloudChangeNDPhotoChanged = 203,
    kCloudChangePresetDeleted = 204,
    kCloudChangePresetCategoryChanged = 205,
    kCloudChangePresetCategoryMembershipChanged = 206,
    kCloudChangePresetCategoryDeleted = 207,
    kCloudChangeNDWillRemoveSettings = 208,
    kCloudChangeItemsLoaded = 1000, ///< Made by this client for its own catalog bus only.
    kCloudChangeEnrolled = 1003,    ///< Likewise: this client has enrolled.
    kCloudChangeMessage = 1004,
    kCloudChangeReloadSyncParams = 1005,
    kCloudChangeDeleteExtraCategory = 1100,
};

/// The object types of a sync message: the catalog's item types and the sync's own.
enum KXCloudConnectObjectType : int {
    kCloudObjectFolder = 1,
    kCloudObjectPhoto = 2,
    kCloudObjectAlbum = 3,
    kCloudObjectFile = 4,
    kCloudObjectSmartAlbum = 5,
    kCloudObjectVersion = 6,
    kCloudObjectVideo = 7,
    kCloudObjectSmartAlbum2 = 8,
    kCloudObjectNDESettings = 70,
    kCloudObjectPresetCategory = 71,
    kCloudObjectAsset = 100,
    kCloudObjectExtraCategory = 110,
};

/// The renditions of a cloud photo, as bits.
enum KXCloudConnectPreviewKind : int {
    kCloudPreviewThumbnail = 1,
    kCloudPreviewPreview = 2,
    kCloudPreviewOriginalPreview = 4,
    kCloudPreviewEditable = 8,
    kCloudPreviewOriginal = 16,
};

/// One change message between the clients of an account, through the server's change bus. A plain value.
struct _KXCloudConnectChange {
    QString index;      ///< The position on the bus, given by the server.
    QString guid;       ///< The object that the message is about.
    QString clientGuid; ///< The client that sent it.
    QDateTime timestamp;
    int type = 0;
    int objectType = 0;
    int changeHint = 0;
    KXExploreKey changeId;
    QString changeGuid;
    QString refData;
    int size = 0;
    QDateTime crDate; ///< Given by the server.
};

using KXCloudConnectChange = _KXCloudConnectChange;

/// The name of a change type as the message log shows it; other values as their number.
QString KXCloudConnectChangeTypeName(int type);
/// The name of an object type, or empty.
QString KXCloudConnectObjectTypeName(int type);
/// The message log line.
QString KXCloudConnectDescribeChange(const KXCloudConnectChange& change);
