/*
 * Answers questions about a photo that is named either by a catalog key or by a path, and asks the
 * catalog service for what the name alone can't tell. Each lookup fetches the service anew through
 * `catalog()`, so a location made before the service runs can still answer later. The item type is
 * the exception: a key location reads it once, in its constructor. Failed lookups are logged and
 * come back as empty values, so callers test the value, not a code.
 */
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Platform/Core/KXErrors.h"

namespace {

// Returns null, after logging, when no service runs. Each caller tests the result before using it.
std::shared_ptr<IKXExploreItemLookup> catalog()
{
    auto service = IKXExploreItemLookup::running();
    if (!service)
        KX_LOGGED(kKXErrNotReady);
    return service;
}

} // namespace

KXPhotoKeyLocation::KXPhotoKeyLocation(const KXExploreKey& key)
    : mKey(key)
{
    // If this read fails, the type stays unknown for the object's whole life, and `isFile` and
    // `isVideo` answer false even once the service runs.
    if (const auto item = readItem())
        mItemType = item->type();
}

KXSharedPtrCpp<KXExploreBaseItem> KXPhotoKeyLocation::readItem() const
{
    const auto service = catalog();
    if (!service)
        return {};
    KXExploreBaseItem* item = nullptr;
    // A failed status is logged but not returned. The pointer is handed to the result either way,
    // so callers test that.
    if (const int status = service->readCopy(mKey, kExploreReadNoServer, item); status != kKXNoError)
        KX_LOGGED(status);
    return KXSharedPtrCpp<KXExploreBaseItem>::adopt(item);
}

bool KXPhotoKeyLocation::isFile() const
{
    return mItemType == kExploreItemTypePhoto || mItemType == kExploreItemTypeVersion
        || mItemType == kExploreItemTypeVideo;
}

bool KXPhotoKeyLocation::isRaw() const
{
    const auto item = readItem();
    // The cast gives null both for a missing item and for one that isn't a photo, so both count as
    // not raw.
    const auto* photo = dynamic_cast<const KXExplorePhoto*>(item.get());
    return photo && photo->isRaw();
}

QString KXPhotoKeyLocation::name() const
{
    const auto item = readItem();
    return item ? item->name() : QString();
}

KXQtPath KXPhotoKeyLocation::path() const
{
    // An empty path means "not learnt yet", so a failed lookup is tried again on the next call.
    if (mPath.isEmpty() && mKey.isValid()) {
        if (const auto service = catalog())
            if (const int status = service->makePhotoPath(mKey, kExploreReadNoServer, mPath); status != kKXNoError) {
                KX_LOGGED(status);
                // Whatever a failed call left here would otherwise be taken for the remembered
                // path.
                mPath.clear();
            }
    }
    return mPath;
}

QString KXPhotoKeyLocation::guid() const
{
    if (mGuid.isEmpty()) {
        if (const auto service = catalog())
            if (const int status = service->guidForKey(mKey, mGuid); status != kKXNoError) {
                KX_LOGGED(status);
                mGuid.clear();
            }
    }
    return mGuid;
}

bool KXPhotoPathLocation::isRaw() const
{
    return mPath.isRawPhoto();
}

KXExploreKey KXPhotoPathLocation::exploreKey() const
{
    // Nothing is remembered here, unlike in a key location: each call asks the catalog again.
    KXExploreKey key;
    if (const auto service = catalog())
        if (const int status = service->keyFromPath(mPath, key); status != kKXNoError) {
            KX_LOGGED(status);
            key.clear();
        }
    return key;
}

QString KXPhotoPathLocation::guid() const
{
    QString guid;
    if (const auto service = catalog())
        if (const int status = service->guidFromPath(mPath, guid); status != kKXNoError) {
            KX_LOGGED(status);
            guid.clear();
        }
    return guid;
}

int KXPhotoLocationFactory::initialize(const KXExploreKey& key, KXPhotoLocation*& location)
{
    location = new (std::nothrow) KXPhotoKeyLocation(key);
    return kKXNoError;
}

int KXPhotoLocationFactory::initialize(const KXQtPath& path, KXPhotoLocation*& location)
{
    location = new (std::nothrow) KXPhotoPathLocation(path);
    return kKXNoError;
}

int KXPhotoLocationFactory::initialize(const std::vector<KXExploreKey>& keys, QList<KXPhotoLocation*>& locations)
{
    for (const KXExploreKey& key : keys)
        if (auto* location = new (std::nothrow) KXPhotoKeyLocation(key))
            locations.append(location);
    return kKXNoError;
}

int KXPhotoLocationFactory::initialize(const QList<KXQtPath>& paths, QList<KXPhotoLocation*>& locations)
{
    for (const KXQtPath& path : paths)
        if (auto* location = new (std::nothrow) KXPhotoPathLocation(path))
            locations.append(location);
    return kKXNoError;
}

int KXPhotoLocationFactory::initialize(const std::vector<KXQtPath>& paths, QList<KXPhotoLocation*>& locations)
{
    return initialize(QList<KXQtPath>(paths.begin(), paths.end()), locations);
}

void KXPhotoLocationUtil::AddRef(const QList<KXPhotoLocation*>& locations)
{
    // Each entry is dereferenced untested, so the list must hold no null.
    for (KXPhotoLocation* location : locations)
        location->AddRef();
}

void KXPhotoLocationUtil::Release(const QList<KXPhotoLocation*>& locations)
{
    // The list still holds the pointers afterwards, and they may dangle unless someone else has a
    // reference.
    for (KXPhotoLocation* location : locations)
        location->Release();
}

void KXPhotoLocationUtil::Release(const std::vector<KXPhotoLocation*>& locations)
{
    for (KXPhotoLocation* location : locations)
        location->Release();
}
