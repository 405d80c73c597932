/*
 * Turns a job kind into a new job object of the class that does that work. One switch is the whole
 * mapping, so code that holds only a kind can get a job without knowing the concrete classes. The
 * result comes back as the common base type, tied to the controller it was made for. Work that
 * needs the concrete type, such as giving a store job its entries, has to cast it back.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAssetJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAuditPhotoPairsJob.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectDeleteJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectMaintenanceJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPresetJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSettingsJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSyncJobs.h"
#include "Platform/Core/KXErrors.h"

// The job is allocated with new and handed out as a raw pointer, so the caller must take charge of
// it. Only the controller is passed on: GUIDs, hints and priority are for the caller to set before
// the job is queued.
KXCloudConnectControllerJob* KXCloudConnectControllerJob::create(KXCloudConnectJobType kind,
                                                                 KXCloudConnectController* controller)
{
    switch (kind) {
    case kSync: return new KXCloudConnectSyncJob(controller);
    // The catalog change code casts the job of this kind to KXCloudConnectStoreObjectsJob, so the
    // kind and the class must stay paired.
    case kStoreObjects: return new KXCloudConnectStoreObjectsJob(controller);
    case kStoreMessages: return new KXCloudConnectStoreMessagesJob(controller);
    case kStorePreview: return new KXCloudConnectStorePreviewJob(controller);
    case kStoreEditableProxy: return new KXCloudConnectStoreEditableProxyJob(controller);
    case kPublish: return new KXCloudConnectPublishJob(controller);
    case kStoreOriginal: return new KXCloudConnectStoreOriginalJob(controller);
    case kStorePreset: return new KXCloudConnectStorePresetsJob(controller);
    case kStorePresetCategory: return new KXCloudConnectStorePresetCategoryJob(controller);
    // The kinds named NDE, here and in kDeleteNDE, belong to the Settings job classes; a search
    // for one name does not find the other.
    case kStoreNDE: return new KXCloudConnectStoreSettingsJob(controller);
    case kDeleteObjects: return new KXCloudConnectDeleteObjectsJob(controller);
    case kAudit: return new KXCloudConnectAuditJob(controller);
    case kAuditPhotoPairsJob: return new KXCloudConnectAuditPhotoPairsJob(controller);
    case kDeletePreset: return new KXCloudConnectDeletePresetsJob(controller);
    case kDeleteNDE: return new KXCloudConnectDeleteSettingsJob(controller);
    case kDeletePresetCategory: return new KXCloudConnectDeletePresetCategoryJob(controller);
    case kStoreAsset: return new KXCloudConnectStoreAssetJob(controller);
    case kDeleteAsset: return new KXCloudConnectDeleteAssetJob(controller);
    case kGetAsset: return new KXCloudConnectGetAssetJob(controller);
    case kModifyAsset: return new KXCloudConnectModifyAssetJob(controller);
    case kSyncronizeAssets: return new KXCloudConnectSyncronizeAssetsJob(controller);
    case kReconcile: return new KXCloudConnectReconcileJob(controller);
    case kEstimateStorage: return new KXCloudConnectEstimateStorageJob(controller);
    case kDeleteClient: return new KXCloudConnectDeleteClientJob(controller);
    case kRestoreFromBackup: return new KXCloudConnectRestoreFromBackupJob(controller);
    case kGetFile: return new KXCloudConnectGetFileJob(controller);
    case kDownloadAndCachePreview: return new KXCloudConnectDownloadAndCachePreviewJob(controller);
    case kDeletePreview: return new KXCloudConnectDeletePreviewJob(controller);
    case kStorePreviewData: return new KXCloudConnectStorePreviewDataJob(controller);
    case kDeletePreviewData: return new KXCloudConnectDeletePreviewDataJob(controller);
    // A kind without a case gives null and no error code. The default also keeps compilers from
    // warning about an enumerator that has no case, so a new kind needs its line added here by
    // hand.
    default: return nullptr;
    }
}
