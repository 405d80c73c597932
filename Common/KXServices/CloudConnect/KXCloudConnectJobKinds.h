#pragma once

#include <QString>

/// The kinds of sync job and of the image files that file jobs move. The jobs, the controller and the facade derive
/// from this empty holder, so that they name the kinds plainly; others write `KXCloudConnectController::kGetFile`.
struct KXCloudConnectJobKinds {
    /// Stored as numbers in the job records: the numbering is part of the stored format and never changes.
    enum KXCloudConnectJobType : int {
        kAny = 1, ///< Matches a job of every kind; no job is of it.
        kSync = 2,
        kPublish = 3,
        kStoreObjects = 4,
        kDeleteObjects = 5,
        kStorePreview = 6,
        kGetFile = 7,
        kDeleteFile = 8, ///< No job class serves it.
        kStoreNDE = 9,
        kDeleteNDE = 10,
        kDownloadAndCachePreview = 11,
        kStoreMessages = 12,
        kAudit = 13,
        kReconcile = 14,
        kStoreEditableProxy = 15,
        kDeletePreview = 16,
        kModifyAsset = 17,
        kStorePreviewData = 18,
        kStoreOriginal = 19,
        kEstimateStorage = 20,
        kDeletePreviewData = 21,
        kDeleteClient = 22,
        kAuditPhotoPairsJob = 23,
        kStorePreset = 24,
        kDeletePreset = 25,
        kStorePresetCategory = 26,
        kDeletePresetCategory = 27,
        kStoreAsset = 28,
        kSyncronizeAssets = 29,
        kGetAsset = 30,
        kDeleteAsset = 31,
        kRestoreFromBackup = 32,
    };

    /// Single bits, so that a set of kinds fits one integer.
    enum KXCloudConnectFileKind : int {
        kThumbnail = 1,
        kPreview = 2,
        kOriginalPreview = 4,
        kEditablePreview = 8,
        kOriginal = 16,
    };

    /// "kGetFile" and so on; "kUnknown" for kinds without a name, 17 among them.
    static QString jobTypeToString(int kind);
    /// "Thumbnail", "Preview", "Editable Preview", "Original"; "Unknown" for every other value.
    static QString fileKindToString(int kind);
};

using KXCloudConnectJobType = KXCloudConnectJobKinds::KXCloudConnectJobType;
using KXCloudConnectFileKind = KXCloudConnectJobKinds::KXCloudConnectFileKind;
