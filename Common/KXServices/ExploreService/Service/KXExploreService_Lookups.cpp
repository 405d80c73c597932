#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceSession.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtPathUtils.h"

#include <string_view>

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

} // namespace

int KXExploreService::keyForGuid(const QString& guid, KXExploreKey& key)
{
    key.clear();
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(guid, kExploreReadDefault, raw));
    if (const auto item = ItemPtr::adopt(raw))
        key = item->id();
    return kKXNoError;
}

int KXExploreService::keyFromPath(const KXQtPath& path, KXExploreKey& key)
{
    const SharedLock lock(this);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    key.clear();
    if (path.isEmpty())
        return kKXNoError;
    KXQtPath portable;
    KX_TRY(KXQtPathUtils::createMobileRelativePath(path, portable));
    KX_TRY(model()->keyFromPath(portable, key));
    return kKXNoError;
}

int KXExploreService::pathFromKey(const KXExploreKey& key, KXQtPath& path)
{
    ExploreItemType type = kExploreItemTypeUnknown;
    return pathFromKey(key, path, type, nullptr);
}

int KXExploreService::pathFromKey(const KXExploreKey& key, KXQtPath& path, ExploreItemType& type,
                                  KXExploreServiceSession* session)
{
    path = KXQtPath();
    type = kExploreItemTypeUnknown;
    const SharedLock lock(this);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KXQtPath stored;
    KX_TRY(model()->pathFromKey(key, stored, type, session));
    if (stored.isEmpty())
        return kKXNoError;
    KX_TRY(KXQtPathUtils::createFullPathFromMobileRelativePath(stored, path));
    return kKXNoError;
}

int KXExploreService::pathFromKey(const KXExploreKey& key, CFURLRef& url, KXExploreServiceSession* session)
{
    url = nullptr;
    KXQtPath path;
    ExploreItemType type = kExploreItemTypeUnknown;
    KX_TRY(pathFromKey(key, path, type, session));
    if (path.isEmpty())
        return kKXNoError;
    url = path.createCFUrl();
    KX_REQUIRE(url, kKXErrMemory);
    return kKXNoError;
}

int KXExploreService::guidForKey(const KXExploreKey& key, QString& guid)
{
    return guidForKey(key, kExploreReadDefault, guid);
}

int KXExploreService::guidForKey(const KXExploreKey& key, int flags, QString& guid)
{
    guid.clear();
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    if (key.origin() == KXExploreKey::kOriginCloudConnect) {
        guid = QString::fromStdString(key.value());
        return kKXNoError;
    }
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(key, flags, raw));
    if (const auto item = ItemPtr::adopt(raw))
        guid = item->guid();
    return kKXNoError;
}

int KXExploreService::guidFromPath(const KXQtPath& path, QString& guid)
{
    guid.clear();
    KXExploreKey key;
    KX_TRY(keyFromPath(path, key));
    if (!key.isValid())
        return kKXNoError;
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(key, kExploreReadDefault, raw));
    if (const auto item = ItemPtr::adopt(raw))
        guid = item->guid();
    return kKXNoError;
}

int KXExploreService::guidsForKeys(const std::vector<KXExploreKey>& keys, QList<QString>& guids)
{
    guids.clear();
    int status = kKXNoError;
    for (const KXExploreKey& key : keys) {
        QString guid;
        if (const int error = guidForKey(key, kExploreReadDefault, guid); error != kKXNoError) {
            status = KX_LOGGED(error);
            continue;
        }
        guids.append(guid);
    }
    return status;
}

int KXExploreService::getParentKey(const KXExploreKey& key, int flags, KXExploreKey& parent)
{
    parent.clear();
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(key, flags, raw));
    const auto item = ItemPtr::adopt(raw);
    if (!item)
        return kKXNoError;
    const KXExploreItemLocker locker(item.get());
    if (item->isCloudConnectObject() && item->getCloudConnectRoot())
        return kKXNoError;
    parent = item->parent();
    return kKXNoError;
}

bool KXExploreService::keyHasAncestor(const KXExploreKey& key, const KXExploreKey& ancestor)
{
    if (!key.isValid() || !ancestor.isValid())
        return false;
    if (key.compare(ancestor))
        return true;
    // The walk remembers where it has been, so that a loop in the catalog's parent links ends it.
    KXExploreKeySet visited;
    KXExploreKey current = key;
    while (true) {
        KXExploreBaseItem* raw = nullptr;
        if (const int error = readCopy(current, kExploreReadDefault, raw); error != kKXNoError) {
            KX_LOGGED(error);
            return false;
        }
        const auto item = ItemPtr::adopt(raw);
        if (!item || !visited.insert(current).second)
            return false;
        {
            const KXExploreItemLocker locker(item.get());
            current = item->parent();
        }
        if (current.compare(ancestor))
            return true;
        if (!current.isValid())
            return false;
    }
}

bool KXExploreService::isKeyAlbumType(const KXExploreKey& key)
{
    return KXExploreKeyFactory::hasPrefix(key, KXExploreKeyFactory::kAlbumPrefix);
}

bool KXExploreService::isKeyFolderType(const KXExploreKey& key)
{
    return KXExploreKeyFactory::hasPrefix(key, KXExploreKeyFactory::kFolderPrefix);
}

bool KXExploreService::isKeyPhotoType(const KXExploreKey& key)
{
    return KXExploreKeyFactory::hasPrefix(key, KXExploreKeyFactory::kPhotoPrefix);
}

bool KXExploreService::isKeyStackType(const KXExploreKey& key)
{
    return KXExploreKeyFactory::hasPrefix(key, KXExploreKeyFactory::kStackPrefix);
}

bool KXExploreService::isKeyVersionType(const KXExploreKey& key)
{
    return KXExploreKeyFactory::hasPrefix(key, KXExploreKeyFactory::kVersionPrefix);
}

bool KXExploreService::isKeyVideoType(const KXExploreKey& key)
{
    return KXExploreKeyFactory::hasPrefix(key, KXExploreKeyFactory::kVideoPrefix);
}

namespace {

/// Climbs from the folder of `key` until `isRoot` holds for a folder or the top is reached. Each read takes and
/// releases the service lock on its own, so the tree may change between two steps.
template <class IsRoot>
bool climbFolders(KXExploreService* service, KXExploreKey key, IsRoot&& isRoot)
{
    KXExploreKeySet visited;
    while (key.isValid() && visited.insert(key).second) {
        KXExploreFolder* raw = nullptr;
        if (const int error = service->readFolderCopy(key, raw); error != kKXNoError) {
            KX_LOGGED(error);
            return false;
        }
        const auto folder = KXSharedPtrCpp<KXExploreFolder>::adopt(raw);
        if (!folder)
            return false;
        const KXExploreItemLocker locker(folder.get());
        if (isRoot(*folder))
            return true;
        key = folder->parent();
    }
    return false;
}

} // namespace

bool KXExploreService::isFolderCataloged(const KXExploreKey& key)
{
    return climbFolders(this, key, [](const KXExploreFolder& folder) { return folder.catalogRoot(); });
}

bool KXExploreService::isFolderWatched(const KXExploreKey& key)
{
    return climbFolders(this, key, [](const KXExploreFolder& folder) { return folder.watchedRoot(); });
}

bool KXExploreService::isToplevelCatalogedFolder(const KXQtPath& path)
{
    if (path.isEmpty() && !path.isFolder()) {
        KX_LOGGED(kKXErrBadParam);
        return false;
    }
    KXExploreKey key;
    if (const int error = keyFromPath(path, key); error != kKXNoError) {
        KX_LOGGED(error);
        return false;
    }
    if (!key.isValid())
        return false;
    KXExploreBaseItem* raw = nullptr;
    if (const int error = readCopy(key, kExploreReadDefault, raw); error != kKXNoError) {
        KX_LOGGED(error);
        return false;
    }
    const auto item = ItemPtr::adopt(raw);
    const auto* folder = dynamic_cast<const KXExploreFolder*>(item.get());
    if (!folder)
        return false;
    const KXExploreItemLocker locker(folder);
    return folder->catalogRoot();
}

int KXExploreService::makePhotoPath(const KXExploreKey& key, int flags, KXQtPath& path)
{
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(key, flags, raw));
    const auto item = ItemPtr::adopt(raw);
    if (!item)
        return kKXErrNotFound;
    KX_TRY(makePhotoPath(item.get(), flags, path));
    return kKXNoError;
}

int KXExploreService::makePhotoPath(KXExploreBaseItem* item, int flags, KXQtPath& path)
{
    const SharedLock lock(this);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    KX_REQUIRE(item, kKXErrBadParam);
    KXQtPath stored = path;
    if (item->type() != kExploreItemTypeVersion) {
        stored = item->path();
    } else {
        const auto* version = dynamic_cast<const KXExploreVersion*>(item);
        KX_REQUIRE(version, kKXErrWrongItemClass);
        const QString original = version->original();
        KX_REQUIRE(!original.isEmpty(), kKXErrVersionWithoutBase);
        KXExploreBaseItem* raw = nullptr;
        KX_TRY(readCopy(original, flags, raw));
        if (const auto base = ItemPtr::adopt(raw)) {
            const KXExploreItemLocker locker(base.get());
            stored = base->path();
        }
    }
    KX_TRY(KXQtPathUtils::createFullPathFromMobileRelativePath(stored, path));
    return kKXNoError;
}
