/*
 * Moves sync assets between three places: the model's stored records, the server behind
 * `mService`, and the job queue of `mController`. Lookups and list syncs call the server directly
 * and write what comes back to the model, while uploads, downloads and deletions of files are only
 * queued as jobs. Each entry point checks the members it needs first, because a facade that is
 * stopped or was never initialised lacks them. The later functions manage the storage credentials,
 * the cached drive and the storage service; the last two are replaced under `mStorageMutex`. A
 * comma-separated report of the synced catalog items closes the set.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Remote/Auth/KXAuthorize.h"
#include "Common/Remote/Drives/KXRemoteDriveBackblaze.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Registry/KXRemoteService.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QBuffer>
#include <QFileInfo>

// The types whose files are fetched after a list sync. They are compared with an asset's `type`,
// not its `extraType`, and only membership counts, so the order of the entries has no effect.
const QList<int> KXCloudConnect::kAssetsToDownload {6, 7, 8, 9, 10, 12, 11, 13, 14, 15, 16, 17, 18};

namespace {

// Success and a cancel pass through silently, so a user's cancel doesn't fill the log as an error;
// any other code is logged on its way to the caller.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The sync model is missing: a facade that was never initialised.
constexpr int kNoSyncModel = 1048;

// The pointers are borrowed and no reference is added: the vector passed in must outlive the
// result. An asset must not be adopted again from here, or it would be released twice.
std::vector<KXCloudConnectAsset*> raw(const std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& assets)
{
    std::vector<KXCloudConnectAsset*> pointers;
    pointers.reserve(assets.size());
    for (const auto& asset : assets)
        pointers.push_back(asset.get());
    return pointers;
}

} // namespace

// Folds the finer support types into the kinds that storage knows, so several numbers can share
// one kind: 8 and 9 both give a texture. The mapping can't be reversed. A number that isn't listed
// gives the unknown kind, which `buildAssetStoragePath` refuses.
int KXCloudConnect::translateAssetType(int supportType)
{
    switch (supportType) {
    case 6:
    case 7: return kCloudAssetBorder;
    case 8:
    case 9: return kCloudAssetTexture;
    case 10: return kCloudAssetBackground;
    case 22: return kCloudAssetColorTable;
    case 23: return kCloudAssetCustomBrush;
    case 24: return kCloudAssetWatermark;
    case 25:
    case 26: return kCloudAssetSunFlare;
    case 27:
    case 28: return kCloudAssetSky;
    case 29:
    case 30: return kCloudAssetDoubleExposure;
    default: return kCloudAssetUnknown;
    }
}

// True for the lower number of the border, texture, sun flare and sky pairs in
// `translateAssetType`: 8 gives true and 9 false, though both are textures.
bool KXCloudConnect::isSmallAssetType(int supportType)
{
    return supportType == 6 || supportType == 8 || supportType == 25 || supportType == 27;
}

// A caller must check `path` as well as the code, since success with an empty path means that this
// kind has no file here. The path is cleared first, so a failure never leaves an earlier one
// behind.
int KXCloudConnect::buildAssetStoragePath(const KXCloudConnectAsset* asset, QString& path) const
{
    path.clear();
    if (!asset)
        return KX_LOGGED(kKXErrBadParam);
    if (asset->type == kCloudAssetUnknown)
        return KX_LOGGED(kKXErrNotImplemented);
    // The range test below relies on the numeric order of the kinds from border to double
    // exposure. A category preview is let through by name, wherever its own value lies.
    const bool preview = asset->type == kCloudAssetCategoryPreview;
    // Other kinds keep their files elsewhere: no path, and no failure.
    if (!preview && (asset->type < kCloudAssetBorder || asset->type > kCloudAssetDoubleExposure))
        return kKXNoError;
    // The GUID comes from the server or another client: only a plain name makes a name in the storage.
    KX_REQUIRE(KXCloudConnectUtils::isSafeGuid(asset->guid), kKXErrBadParam);
    // For the GUID "a1-b2", a category preview gets the name "a1-b2.jpg" in the assets folder, and
    // any other kind plain "a1-b2" without an extension.
    path = QString(preview ? "%1/%2.jpg" : "%1/%2").arg(kAssetsFolder, asset->guid);
    return kKXNoError;
}

// Puts the bytes under a folder named after the user, so `storagePath` must be relative to that
// folder. The user ID becomes a path segment itself and has to pass the same test as a GUID.
int KXCloudConnect::uploadData(const QByteArray& bytes, const QString& storagePath, QString& fileId)
{
    KX_REQUIRE(!storagePath.isEmpty(), kKXErrBadParam);
    const QString user = userID();
    KX_REQUIRE(KXCloudConnectUtils::isSafeGuid(user), kKXErrBadParam);
    // The split compares whole segments: "a/../b" is refused, while "a..b" is an ordinary name and
    // passes.
    KX_REQUIRE(!storagePath.startsWith('/') && !storagePath.split('/').contains(".."), kKXErrBadParam);
    // QBuffer takes a pointer to a byte array that isn't const. The copy shares its data with
    // `bytes`, so it costs no second block of memory as long as nothing writes to it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return uploadToStorage(user + '/' + storagePath, &buffer, fileId);
}

// Answers from the model when it can. The server is asked only if `fetch` is set and nothing is
// stored under the GUID, so a stored record is returned without a check for a newer one. Without
// `fetch`, an unknown GUID gives success and an empty list.
int KXCloudConnect::getAssetDataCopy(const QString& guid, bool fetch,
                                     std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& assets)
{
    assets.clear();
    KX_REQUIRE(mModel, kKXErrNotReady);
    if (guid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    std::vector<KXCloudConnectAsset*> stored;
    const int read = mModel->getAssetsForGuid(guid, stored);
    // Ownership is taken before the read's code is looked at, so records handed over by a read
    // that then failed are still released.
    for (KXCloudConnectAsset* asset : stored)
        assets.push_back(KXSharedPtrCpp<KXCloudConnectAsset>::adopt(asset));
    if (read != kKXNoError)
        return logged(read);
    if (!fetch || !assets.empty())
        return kKXNoError;
    KX_REQUIRE(mService, kKXErrNotReady);
    KXHttp http;
    // What came is stored, but a server that failed is never answered as a success.
    const int asked = logged(mService->getAssets({guid}, &http, nullptr, assets));
    const int kept = logged(mModel->storeAssets(raw(assets)));
    return asked != kKXNoError ? asked : kept;
}

// Finds the stored records for an extra by asset space, category, asset type and the file name of
// its main path. Matches are appended to `found`, which is not cleared here, and are added even
// when the search reports an error.
int KXCloudConnect::storedExtraAssets(const _KXCloudConnectExtraParams& extra,
                                      std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& found)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    if (!mModel)
        return KX_LOGGED(kNoSyncModel);
    KX_REQUIRE(mController, kKXErrNotReady);
    _KXCloudConnectAssetSearchParams search;
    search.assetSpace = extra.assetSpace;
    search.category = extra.category;
    search.name = extra.path.filename();
    search.types = {extra.assetType};
    std::vector<KXCloudConnectAsset*> assets;
    const int result = mModel->searchAssets(search, assets);
    for (KXCloudConnectAsset* asset : assets)
        found.push_back(KXSharedPtrCpp<KXCloudConnectAsset>::adopt(asset));
    return logged(result);
}

// Queues an upload for the main file and one for its companion, reusing the GUIDs of records
// already stored so that a repeat replaces them instead of adding new ones.
int KXCloudConnect::storeExtra(const _KXCloudConnectExtraParams& extra)
{
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> found;
    KX_TRY(storedExtraAssets(extra, found));
    // An asset is stored under its type and GUID, so the two files never share a GUID: when the companion's extra
    // type is the main file's, the asset that the main file took is not the companion's too, or one upload would
    // replace the other.
    QString mainGuid;
    QString secondGuid;
    // With both extra types equal to 8 and two stored assets of type 8, the first becomes the main
    // file's; the second fails the `isEmpty` test and falls to the companion. With one such asset,
    // the companion's GUID stays empty and a new one is made below.
    for (const auto& asset : found) {
        if (asset->extraType == extra.extraType && mainGuid.isEmpty())
            mainGuid = asset->guid;
        else if (asset->extraType == extra.secondExtraType && secondGuid.isEmpty())
            secondGuid = asset->guid;
    }
    // A set, so that two requests answered with the same job ID count as one and no group is made
    // of a single job.
    std::set<int> ids;
    for (const auto& [path, extraType, guid] : {std::tuple {extra.path, extra.extraType, mainGuid},
                                                std::tuple {extra.secondPath, extra.secondExtraType, secondGuid}}) {
        // An extra may have just one file; the empty path is passed over.
        if (path.isEmpty())
            continue;
        KXCloudConnectController::AssetRequest request;
        request.guid = guid.isEmpty() ? KXQtStringUtils::createUniqueID() : guid;
        request.path = path;
        request.extraType = extraType;
        request.assetSpace = extra.assetSpace;
        request.category = extra.category;
        request.assetType = extra.assetType;
        request.name = path.filename();
        // Some file systems keep no creation time; Qt then gives an invalid date, which the
        // conversion to UTC leaves invalid.
        request.created = QFileInfo(path.toString()).birthTime().toUTC();
        int id = -1;
        KX_TRY(logged(mController->queueStoreAsset(request, KXCloudConnectController::kPriorityDefault, {}, id)));
        ids.insert(id);
    }
    if (ids.size() == 2)
        mController->groupJobs(ids);
    return kKXNoError;
}

// Queues a deletion for every stored record that matches either extra type. Records of other extra
// types that the search also found are left alone.
int KXCloudConnect::deleteExtra(const _KXCloudConnectExtraParams& extra)
{
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> found;
    KX_TRY(storedExtraAssets(extra, found));
    // -1 means that no deletion was queued for that role; the two jobs are grouped only when both
    // roles have one.
    int mainId = -1;
    int companionId = -1;
    for (const auto& asset : found) {
        const bool isMain = asset->extraType == extra.extraType;
        if (!isMain && asset->extraType != extra.secondExtraType)
            continue;
        int id = -1;
        KX_TRY(logged(mController->queueDeleteAsset(*asset, KXCloudConnectController::kPriorityDefault, {}, id)));
        (isMain ? mainId : companionId) = id;
    }
    if (mainId >= 0 && companionId >= 0)
        mController->groupJobs({mainId, companionId});
    return kKXNoError;
}

// Takes the whole asset list from the server, since the search parameters are empty, and stores
// it. Downloads follow only if `mAutoDownloadExtras` is set.
int KXCloudConnect::syncExtras(bool, __KXProgress* progress)
{
    KX_REQUIRE(mService && mModel, kKXErrNotReady);
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
    KXHttp http;
    if (const int error = mService->searchAssets({}, &http, progress, assets); error != kKXNoError)
        return logged(error);
    std::vector<KXCloudConnectAsset*> records;
    for (const auto& asset : assets)
        records.push_back(asset.get());
    // The records must be stored before any download is queued: a job is given just the GUID. If
    // storing fails, nothing is queued.
    int result = logged(mModel->storeAssets(records));
    if (result != kKXNoError)
        return result;
    if (mAutoDownloadExtras && mController) {
        for (const auto& asset : assets) {
            if (!kAssetsToDownload.contains(asset->type))
                continue;
            int id = -1;
            result
                = logged(mController->queueGetAsset(asset->guid, KXCloudConnectController::kPriorityDefault, {}, id));
        }
    }
    return result;
}

void KXCloudConnect::setSyncExtras(bool on)
{
    // The exchange sets the flag and gives its old value in one atomic step, so of two threads
    // that switch it the same way only one goes on. Without a controller the flag still changes,
    // but no job is touched.
    if (mSyncExtras.exchange(on) == on || !mController)
        return;
    if (on) {
        // The audit is requested even when the client isn't enrolled, but a job for it is queued
        // only when it is.
        mController->requestAudit();
        if (mConfig->isEnrolled())
            mController->queueAudit(false);
        return;
    }
    if (mConfig->isEnrolled()) {
        // Switching off takes back the asset downloads, uploads and list syncs still in the queue.
        // `count` is there because the calls need somewhere to write; its value isn't used.
        mController->deleteGetAssetJobs();
        int count = 0;
        mController->deleteJobsOfType(kStoreAsset, count);
        mController->deleteJobsOfType(kSyncronizeAssets, count);
    }
}

void KXCloudConnect::setExtrasInterface(IKXCloudConnectExtras* extras)
{
    const std::lock_guard lock(mExtrasMutex);
    // The facade keeps its own reference, so the caller may release its own afterwards. Setting
    // another interface drops the one held before.
    mExtras = KXRetain(extras);
}

// The pointer is borrowed: no reference is added for the caller, and the lock covers only the
// reading of the member.
IKXCloudConnectExtras* KXCloudConnect::extrasInterface() const
{
    const std::lock_guard lock(mExtrasMutex);
    return mExtras.get();
}

// Success means that the download was queued, not that the file has arrived.
int KXCloudConnect::downloadAssetAsync(const QString& guid, int priority, __KXProgress*)
{
    KX_REQUIRE(mController, kKXErrNotReady);
    int id = -1;
    return logged(mController->queueGetAsset(guid, priority, {}, id));
}

// Refreshes only the named assets, in the order fetch, store, queue downloads, notify. If the
// server knows none of them, it ends with success and sends no message.
int KXCloudConnect::syncAssets(const QStringList& guids, bool notify, bool download, KXHttp* http,
                               __KXProgress* progress)
{
    KX_REQUIRE(mService && mModel, kKXErrNotReady);
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
    if (const int error = mService->getAssets(std::vector<QString>(guids.begin(), guids.end()), http, progress, assets);
        error != kKXNoError)
        return logged(error);
    if (assets.empty())
        return kKXNoError;
    if (const int error = mModel->storeAssets(raw(assets)); error != kKXNoError)
        return logged(error);
    int result = kKXNoError;
    if (download) {
        for (const auto& asset : assets) {
            if (!kAssetsToDownload.contains(asset->type))
                continue;
            result = downloadAssetAsync(asset->guid, KXCloudConnectController::kPriorityDefault, progress);
        }
    }
    // Messages go out after the records are stored, so a listener that reads the model in response
    // finds the new state. They are sent as one batch.
    if (notify && mCatalog) {
        std::vector<KXExploreServiceChange> changes;
        for (const auto& asset : assets) {
            KXExploreServiceChange change;
            change.message = kExploreChangeUpdate;
            change.itemType = static_cast<ExploreItemType>(100);
            change.guid = asset->guid;
            change.reason = kContext;
            changes.push_back(change);
        }
        mCatalog->sendMessages(changes, false);
    }
    return result;
}

// Refreshes the records of the whole account. Unlike the overload for named GUIDs, it queues no
// downloads and tells the catalog nothing.
int KXCloudConnect::syncAssets(__KXProgress* progress)
{
    KX_REQUIRE(mService && mModel, kKXErrNotReady);
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
    KXHttp http;
    if (const int error = mService->searchAssets({}, &http, progress, assets); error != kKXNoError)
        return logged(error);
    return assets.empty() ? kKXNoError : logged(mModel->storeAssets(raw(assets)));
}

int KXCloudConnect::syncronizeAssets()
{
    KX_REQUIRE(mController, kKXErrNotReady);
    return logged(mController->queueSyncronizeAssetsJob(false));
}

// Searches the catalog for the items of one sync client and removes them one at a time. An index
// that gives no key is skipped, and a search that yields no view ends with success.
int KXCloudConnect::removeClientObjects(const QString& clientGuid)
{
    KX_REQUIRE(mModel, kKXErrNotReady);
    KXExploreSearchParams params;
    params.setSyncClient(clientGuid);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    KXExploreResultView* raw = nullptr;
    if (const int error = searchAdvancedSync(node.get(), KXExploreSortParams(), raw, nullptr, nullptr);
        error != kKXNoError)
        return logged(error);
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
    int result = kKXNoError;
    for (int index = 0; view && index < view->count(); ++index) {
        KXExploreKey key;
        if (!view->keyAt(index, key))
            continue;
        result = logged(remove({key}, false, false, {}, true));
    }
    return result;
}

int KXCloudConnect::calculateStorageUsageAsync()
{
    KX_REQUIRE(mController, kKXErrNotReady);
    return mController->queueEstimateStorage();
}

int KXCloudConnect::regenerateB2Keys(__KXProgress*)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    return kKXNoError;
}

// Takes the credentials that the server hands out. If either is empty, the pair is ignored with
// success, so an incomplete answer can't overwrite a working pair.
int KXCloudConnect::updateBacklazeCredentials(const QString& storageId, const QString& storageSecret)
{
    if (storageId.isEmpty() || storageSecret.isEmpty())
        return kKXNoError;
    // A stopped facade keeps no configuration, though its client for the server may still log in again.
    KX_REQUIRE(mConfig, kKXErrNotReady);
    bool changed = false;
    if (storageId != mConfig->getStorageID()) {
        mConfig->setStorageID(storageId);
        changed = true;
    }
    if (storageSecret != mConfig->getStorageSecret()) {
        mConfig->setStorageSecret(storageSecret);
        changed = true;
    }
    // Unchanged credentials stop here, which spares the open drive and a needless save.
    if (!changed)
        return kKXNoError;
    {
        // The facade's own drive was opened on the old credentials; it opens again when next used.
        const std::lock_guard lock(mStorageMutex);
        mDrive = nullptr;
    }
    const bool saved = mConfig->saveBackblazeUserAuthorization();
    KXQtLog::log(1, mLog, "Vyn Sync: Storage credentials changed.\n");
    // A failed save is reported, but the new credentials already stand in the configuration and
    // the old drive is already gone.
    return saved ? kKXNoError : KX_LOGGED(kKXErrFailed);
}

bool KXCloudConnect::isStorageInitialized()
{
    const std::lock_guard lock(mStorageMutex);
    return mStorageService != nullptr;
}

// Builds an authorization from the current configuration for each call, so the answer follows
// changed credentials. No configuration or no authorization object counts as not authorized.
bool KXCloudConnect::isStorageAuthorized()
{
    if (!mConfig)
        return false;
    KXAuthorize* raw = nullptr;
    mConfig->createStorageAuth(raw);
    const auto auth = KXSharedPtrCpp<KXAuthorize>::adopt(raw);
    return auth && auth->isAuthorized();
}

int KXCloudConnect::initializeStorage()
{
    KX_REQUIRE(mConfig, kKXErrNotReady);
    {
        // The old service goes first, so that after a failure `isStorageInitialized` answers false
        // instead of vouching for a stale one. The lock is released while the new service is made
        // and taken again only to store it, so other users of the mutex don't wait for that.
        const std::lock_guard lock(mStorageMutex);
        mStorageService = nullptr;
    }
    KXRemoteService* raw = nullptr;
    const int made = mConfig->createRemoteService(raw);
    auto service = KXSharedPtrCpp<KXRemoteService>::adopt(raw);
    if (made != kKXNoError)
        return logged(made);
    const std::lock_guard lock(mStorageMutex);
    mStorageService = std::move(service);
    return kKXNoError;
}

namespace {

/// A field of a comma-separated report: quoted, with its quotes doubled, when it holds a comma, a quote or a line
/// break, so that a name can't add columns or rows.
QString csvField(const QString& text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QString quoted = text;
    // Quotes are doubled before the outer pair is added, or the outer pair would be doubled too.
    // The text a,"b" becomes "a,""b""".
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

} // namespace

// Writes one row for each synced photo, version or video that can be read. The header is set
// before the checks, so `report` holds at least that line even on failure.
int KXCloudConnect::createStorageReport(QString& report)
{
    report = "Name,Guid,Size (KB),Local\n";
    KX_REQUIRE(mCatalog && mController, kKXErrNotReady);
    KXExploreSearchParams params;
    params.setCloudConnectState(kKXCloudConnectStateSynced, kSearchOpIs);
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeVersion, kExploreItemTypeVideo}, kSearchOpIs);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    KXExploreResultView* raw = nullptr;
    if (const int error = mCatalog->searchAdvancedSync(node.get(), KXExploreSortParams(), raw, nullptr);
        error != kKXNoError)
        return logged(error);
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items;
    for (int index = 0; view && index < view->count(); ++index) {
        KXExploreBaseItem* item = nullptr;
        // An item that can't be read is logged and left out, and the report goes on with the rest.
        logged(view->itemAtCopy(index, item));
        if (item)
            items.push_back(KXSharedPtrCpp<KXExploreBaseItem>::adopt(item));
    }
    // Sorting by GUID gives the rows an order that doesn't depend on the search, so two reports
    // can be compared line by line.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->guid() < b->guid(); });
    int result = kKXNoError;
    for (const auto& item : items) {
        // Starts at 0 for each row, so a failed lookup can't repeat the size of the row before.
        qint64 size = 0;
        result = logged(mController->getPreviewDataSize(item->guid(), size));
        bool local = false;
        mCatalog->isLocal(item->guid(), local);
        // One pass over the row: a name or GUID that holds a place marker of its own keeps it as it is.
        report += QString("%1,%2,%3,%4\n")
                      .arg(csvField(item->name()), csvField(item->guid()), QString::number(size),
                           QString::number(local ? 1 : 0));
    }
    return result;
}
