#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectOperationsFacade.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectServiceCore.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The image cache's type of a photo's editable proxy document.
constexpr int kCacheTypeEditableProxy = 5;
/// Update flags: store in the sync model only; hand the items to the job queue.
constexpr int kUpdateLocalOnly = 0x80;
constexpr int kUpdateQueued = 0x100;

/// The item types that an update sends to the server itself.
bool storesDirectly(int type)
{
    return type == kExploreItemTypeFolder || type == kExploreItemTypeAlbum || type == kExploreItemTypePhoto
        || type == kExploreItemTypeVersion;
}

} // namespace

KXExploreKey KXCloudConnect::keyFromGuid(const QString& guid, ExploreItemType type)
{
    return KXCloudConnectModel::makeGuidKey(guid, type);
}

QString KXCloudConnect::guidFromKey(const KXExploreKey& key)
{
    return QString::fromStdString(key.value());
}

bool KXCloudConnect::guidExists(const QString& guid)
{
    return mModel && !guid.isEmpty() && mModel->exists(guid);
}

bool KXCloudConnect::keyExists(const KXExploreKey& key)
{
    return guidExists(guidFromKey(key));
}

void KXCloudConnect::setToolsForFilterFactory(IKXExploreToolsForFilterFactory* factory)
{
    const std::lock_guard lock(mToolsMutex);
    mToolsFactory = KXRetain(factory);
}

IKXExploreOperations* KXCloudConnect::createOpsInterface()
{
    return new KXCloudConnectOperationsFacade(this);
}

IKXExploreToolsForFilter* KXCloudConnect::createToolsForFilter()
{
    KXSharedPtrCpp<IKXExploreToolsForFilterFactory> factory;
    {
        const std::lock_guard lock(mToolsMutex);
        factory = mToolsFactory;
    }
    if (!factory)
        return nullptr;
    const auto core = KXAdopt<IKXExploreCore>(new KXCloudConnectServiceCore(this));
    return factory->create(core.get(), true);
}

int KXCloudConnect::readCopy(const std::vector<KXExploreKey>& keys, int flags, std::vector<KXExploreBaseItem*>& items)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    if (keys.empty())
        return KX_LOGGED(kKXErrBadParam);
    KX_REQUIRE(mModel, kKXErrNotReady);
    int result = kKXNoError;
    std::vector<KXExploreKey> missing;
    for (const KXExploreKey& key : keys) {
        KXExploreBaseItem* item = nullptr;
        result = logged(mModel->readCopy(key, flags, item, nullptr));
        if (item)
            items.push_back(item);
        else
            missing.push_back(key);
    }
    if (missing.empty() || (flags & kExploreReadNoServer) || !mController || !mController->isNetworkReachable())
        return result;
    return logged(readCopyFromCloud(missing, items));
}

int KXCloudConnect::readCopy(const QString& guid, ExploreItemType type, int, KXExploreBaseItem*& item)
{
    item = nullptr;
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    if (guid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    KX_REQUIRE(mModel, kKXErrNotReady);
    if (const int error = KXCloudConnectModel::readCopyByGuid(mModel.get(), guid, item); error != kKXNoError)
        return error;
    if (item)
        return kKXNoError;
    std::vector<KXExploreBaseItem*> found;
    const int result = logged(readCopyFromCloud({keyFromGuid(guid, type)}, found));
    for (size_t index = 0; index < found.size(); ++index) {
        if (index == 0)
            item = found[index];
        else
            found[index]->Release();
    }
    return result;
}

int KXCloudConnect::readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item)
{
    item = nullptr;
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    if (key.origin() != KXExploreKey::kOriginCloudConnect)
        return KX_LOGGED(kKXErrBadParam);
    std::vector<KXExploreBaseItem*> found;
    const int result = logged(readCopy(std::vector<KXExploreKey> {key}, flags, found));
    for (size_t index = 0; index < found.size(); ++index) {
        if (index == 0 && result == kKXNoError)
            item = found[index];
        else
            found[index]->Release();
    }
    return result;
}

int KXCloudConnect::readCopyFromCloud(const std::vector<KXExploreKey>& keys, std::vector<KXExploreBaseItem*>& items)
{
    const bool reachable = mController && mController->isNetworkReachable();
    if (!reachable && !loginDenied())
        return kKXErrForbidden;
    if (keys.empty())
        return kKXNoError;
    KX_REQUIRE(mService && mModel, kKXErrNotReady);
    std::vector<KXExploreKey> albums;
    std::vector<KXExploreKey> folders;
    std::vector<KXExploreKey> photos;
    for (const KXExploreKey& key : keys) {
        switch (key.itemType()) {
        case kExploreItemTypeAlbum: albums.push_back(key); break;
        case kExploreItemTypeFolder: folders.push_back(key); break;
        case kExploreItemTypePhoto:
        case kExploreItemTypeVersion: photos.push_back(key); break;
        default: break;
        }
    }
    const QString own = mConfig ? mConfig->getClientGuid() : mClientGuid;
    std::vector<KXExploreServiceChange> changes; // Nothing is announced: the reader asked for the items.
    int result = kKXNoError;
    // Another client's item becomes a cloud item of the model; this client's own are the catalog's.
    const auto keep = [&](KXExploreBaseItem* item) {
        if (item->getCloudConnectClientGuid() != own) {
            const KXExploreItemLocker lock(item);
            result = logged(mModel->update({item}, kContext, changes));
        }
        items.push_back(item);
    };
    if (!albums.empty()) {
        std::vector<KXExploreAlbum*> read;
        KX_TRY(logged(mService->getAlbums(albums, nullptr, read)));
        for (KXExploreAlbum* album : read)
            keep(album);
    }
    if (!folders.empty()) {
        KXHttp http;
        std::vector<KXExploreFolder*> read;
        KX_TRY(logged(mService->getFolders(folders, &http, nullptr, read)));
        for (KXExploreFolder* folder : read)
            keep(folder);
    }
    if (!photos.empty() && reachable) {
        KXHttp http;
        std::vector<_KXCloudConnectPhotoDownloadRec> read;
        KX_TRY(logged(mService->getPhotos(photos, false, &http, nullptr, read)));
        for (_KXCloudConnectPhotoDownloadRec& record : read) {
            KXExploreBaseItem* photo = record.item;
            keep(photo);
            // Another client's photo comes with the settings that it is shown with here.
            if (record.settings && mSettingsService && photo->getCloudConnectClientGuid() != own)
                result = writeCloudSettings(photo->guid(), record.settings.get(), false);
            for (const auto& [kind, data] : record.previewData)
                result = logged(mModel->storePreviewData(photo->guid(), kind, data));
        }
    }
    return result;
}

int KXCloudConnect::update(const std::vector<KXExploreBaseItem*>& items, int flags, const QString& reason,
                           std::vector<KXExploreServiceChange>& changes)
{
    return logged(update(items, true, flags, reason, {}, changes));
}

int KXCloudConnect::update(const std::vector<KXExploreBaseItem*>& items, bool storeLocally, int flags,
                           const QString& reason, const KXCloudConnectService::HintMap& givenHints,
                           std::vector<KXExploreServiceChange>& changes)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    // Each item's own hints, unless the caller gave some for its GUID.
    KXCloudConnectService::HintMap hints = givenHints;
    for (KXExploreBaseItem* item : items) {
        if (hints.find(item->guid()) == hints.end())
            item->getChangeHints(hints[item->guid()]);
    }
    // The server takes the changed items by type, in ascending type order: folders before the photos in them.
    std::map<int, std::vector<KXExploreBaseItem*>> groups;
    for (KXExploreBaseItem* item : items) {
        if (item->isChanged())
            groups[item->type()].push_back(item);
    }
    if (storeLocally) {
        KX_REQUIRE(mModel, kKXErrNotReady);
        KX_TRY(logged(mModel->update(QList<KXExploreBaseItem*>(items.begin(), items.end()), reason, changes)));
    }
    if (!(flags & kUpdateLocalOnly)) {
        // Without a controller the network counts as unreachable, and there is no queue to take the items either.
        if (!mController || !mController->isNetworkReachable() || (flags & kUpdateQueued))
            KX_TRY(queueItemStores(items, hints));
        else
            KX_TRY(storeChangedGroups(groups, hints));
    }
    for (KXExploreBaseItem* item : items) {
        item->setChanged(false);
        item->clearChangeHints();
    }
    return kKXNoError;
}

int KXCloudConnect::queueItemStores(const std::vector<KXExploreBaseItem*>& items,
                                    const KXCloudConnectService::HintMap& hints)
{
    KX_REQUIRE(mController, kKXErrNotReady);
    for (const KXExploreBaseItem* item : items) {
        int id = -1;
        KX_TRY(logged(mController->queueStoreObject(item->guid(), hints.at(item->guid()),
                                                    KXCloudConnectController::kPriorityHigh, id)));
    }
    return kKXNoError;
}

int KXCloudConnect::storeChangedGroups(const std::map<int, std::vector<KXExploreBaseItem*>>& groups,
                                       const KXCloudConnectService::HintMap& hints)
{
    // The callers hold the items' locks.
    constexpr bool kLockItems = false;
    for (auto group = groups.begin(); group != groups.end(); ++group) {
        int error = kKXNoError;
        switch (group->first) {
        case kExploreItemTypeFolder: error = mService->storeFolder(group->second, hints, kLockItems, nullptr); break;
        case kExploreItemTypeAlbum: error = mService->storeAlbums(group->second, hints, kLockItems, nullptr); break;
        case kExploreItemTypePhoto:
        case kExploreItemTypeVersion: error = mService->storePhoto(group->second, hints, kLockItems, nullptr); break;
        default: continue;
        }
        if (error == kKXNoError)
            continue;
        // Nothing would send these items again unless the same item happened to be updated once more (the sync
        // model's write has taken their change marks already): what did not reach the server, this group and those
        // after it, is queued as well.
        std::vector<KXExploreBaseItem*> unsent;
        for (auto rest = group; rest != groups.end(); ++rest) {
            if (storesDirectly(rest->first))
                unsent.insert(unsent.end(), rest->second.begin(), rest->second.end());
        }
        queueItemStores(unsent, hints);
        return logged(error);
    }
    return kKXNoError;
}

int KXCloudConnect::prepareRemove(const std::vector<KXExploreKey>& keys, bool flag, const QString& source,
                                  std::vector<KXExploreKey>& localKeys)
{
    const auto operations = KXAdopt<IKXExploreOperations>(new KXCloudConnectOperationsFacade(this));
    for (const KXExploreKey& key : keys) {
        if (key.origin() == KXExploreKey::kOriginExploreService) {
            // A catalog key is the catalog's to remove: the caller gets the whole list back for it.
            localKeys.insert(localKeys.end(), keys.begin(), keys.end());
            continue;
        }
        if (key.origin() != KXExploreKey::kOriginCloudConnect)
            continue;
        std::vector<KXExploreBaseItem*> unlinked;
        const int result = KXExplorePrivateUtils::removeImpl(key, source, flag, operations.get(), unlinked);
        for (KXExploreBaseItem* item : unlinked)
            item->Release();
        KX_TRY(logged(result));
    }
    return kKXNoError;
}

int KXCloudConnect::countPublishedFiles(int& count)
{
    count = 0;
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    constexpr int kNoSyncModel = 1048;
    if (!mModel)
        return KX_LOGGED(kNoSyncModel);
    KX_REQUIRE(mCatalog, kKXErrNotReady);
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeVersion, kExploreItemTypeVideo}, kSearchOpIs);
    params.setCloudConnectState(kKXCloudConnectStateSynced, kSearchOpIs);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    node->setSearchType(KXExploreSearchNode::kSearchTypeObjectCache);
    KXExploreResultView* raw = nullptr;
    KX_TRY(logged(mCatalog->searchAdvancedSync(node.get(), KXExploreSortParams(), raw, nullptr)));
    if (const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(raw))
        count = int(view->count());
    return kKXNoError;
}

int KXCloudConnect::preflightContainer(KXExploreBaseItem* container)
{
    KX_REQUIRE(container, kKXErrBadParam);
    std::vector<KXExploreKey> children;
    {
        const KXExploreItemLocker lock(container);
        KX_TRY(logged(container->getChildren(children)));
    }
    if (children.empty())
        return kKXNoError;
    std::vector<KXExploreBaseItem*> items;
    const int result = logged(readCopy(children, 0, items));
    for (KXExploreBaseItem* item : items)
        item->Release();
    return result;
}

int KXCloudConnect::ensureVersionInFolderParent(KXExploreBaseItem* version)
{
    KX_REQUIRE(version && mCatalog, kKXErrNotReady);
    KXExploreKey parent;
    {
        const KXExploreItemLocker lock(version);
        parent = version->parent();
    }
    KXExploreFolder* raw = nullptr;
    KX_TRY(logged(mCatalog->readFolderCopy(parent, raw)));
    const auto folder = KXSharedPtrCpp<KXExploreFolder>::adopt(raw);
    if (!folder)
        return kKXNoError;
    std::vector<KXExploreKey> children;
    {
        const KXExploreItemLocker lock(folder.get());
        KX_TRY(logged(folder->getChildren(children)));
    }
    KXExploreKey local;
    KX_TRY(logged(machineLocalizeKey(version->id(), local)));
    if (std::find(children.begin(), children.end(), local) != children.end())
        return kKXNoError;
    {
        const KXExploreItemLocker lock(folder.get());
        folder->addChild(local);
    }
    return logged(mCatalog->update(folder.get(), 0, kContext));
}

int KXCloudConnect::findOriginalForVersion(const QString& guid, KXExploreBaseItem*& original)
{
    original = nullptr;
    if (guid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrNotReady);
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(logged(mCatalog->readCopy(guid, kExploreReadNoServer, raw)));
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    if (!item)
        return kKXNoError;
    return logged(KXCloudConnectUtils::versionOriginalCopy(mCatalog, item.get(), original));
}

int KXCloudConnect::canCreateVersion(const QString& guid, bool& canCreate)
{
    canCreate = false;
    if (guid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    // The editable proxy is here already.
    if (mSyncCache && mSyncCache->entryExists(guid, kCacheTypeEditableProxy, QString(), QString())) {
        canCreate = true;
        return kKXNoError;
    }
    if (!mController || !mController->isNetworkReachable())
        return kKXNoError;
    KX_REQUIRE(mCatalog, kKXErrNotReady);
    QString photo = guid;
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(logged(mCatalog->readCopy(guid, 0, raw)));
    if (const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        item && item->type() == kExploreItemTypeVersion) {
        photo = static_cast<KXExploreVersion*>(item.get())->original();
    }
    if (!mModel)
        return KX_LOGGED(kKXErrNotReady);
    if (photo.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    KXCloudConnectAsset* rawAsset = nullptr;
    KX_TRY(logged(mModel->getAssetCopy(photo, kCloudAssetEditableProxy, rawAsset)));
    auto proxy = KXSharedPtrCpp<KXCloudConnectAsset>::adopt(rawAsset);
    if (!proxy && mService) {
        KXHttp http;
        std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
        logged(mService->getAssets({photo}, &http, nullptr, assets));
        for (const auto& asset : assets) {
            if (asset->type == kCloudAssetEditableProxy) {
                proxy = asset;
                logged(mModel->storeAssets({&*asset}));
                break;
            }
        }
    }
    if (proxy && !proxy->storageId.isEmpty()) {
        canCreate = true;
        return kKXNoError;
    }
    KXCloudConnectAsset* rawOriginal = nullptr;
    const int result = logged(getAssetDataCopy(photo, kCloudAssetOriginal, true, rawOriginal));
    const auto original = KXSharedPtrCpp<KXCloudConnectAsset>::adopt(rawOriginal);
    canCreate = original && !original->storageId.isEmpty();
    return result;
}
