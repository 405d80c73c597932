#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"

#include <utility>

// An item that leaves the set is let go after the lock, as its last release may do work of its own.

KXExploreResultSet::KXExploreResultSet() = default;
KXExploreResultSet::~KXExploreResultSet() = default;

void KXExploreResultSet::set(const KXExploreKey& key, KXExploreBaseItem* item)
{
    if (!item)
        return;
    KXSharedPtrCpp<KXExploreBaseItem> held = KXSharedPtrCpp<KXExploreBaseItem>::retain(item);
    QWriteLocker locker(&mLock);
    auto it = mItems.find(key);
    if (it == mItems.end())
        mItems.insert(key, std::move(held));
    else
        std::swap(*it, held);
    locker.unlock();
}

bool KXExploreResultSet::contains(const KXExploreKey& key) const
{
    QReadLocker locker(&mLock);
    return mItems.contains(key);
}

bool KXExploreResultSet::contains(const KXExploreBaseItem* item) const
{
    QReadLocker locker(&mLock);
    for (const auto& entry : mItems)
        if (entry.get() == item)
            return true;
    return false;
}

int KXExploreResultSet::count() const
{
    QReadLocker locker(&mLock);
    return int(mItems.size());
}

int KXExploreResultSet::getCopy(const KXExploreKey& key, KXExploreBaseItem*& item) const
{
    QReadLocker locker(&mLock);
    const auto it = mItems.constFind(key);
    if (it == mItems.constEnd())
        return 0;
    item = KXSharedPtrCpp<KXExploreBaseItem>(*it).detach();
    return 1;
}

std::vector<KXExploreKey> KXExploreResultSet::keys() const
{
    QReadLocker locker(&mLock);
    std::vector<KXExploreKey> keys;
    keys.reserve(mItems.size());
    for (auto it = mItems.constBegin(); it != mItems.constEnd(); ++it)
        keys.push_back(it.key());
    return keys;
}

bool KXExploreResultSet::rekey(const KXExploreKey& oldKey, const KXExploreKey& newKey)
{
    KXSharedPtrCpp<KXExploreBaseItem> displaced;
    QWriteLocker locker(&mLock);
    const auto it = mItems.find(oldKey);
    if (it == mItems.end())
        return false;
    KXSharedPtrCpp<KXExploreBaseItem> item = std::move(*it);
    mItems.erase(it);
    auto target = mItems.find(newKey);
    if (target == mItems.end()) {
        mItems.insert(newKey, std::move(item));
    } else {
        displaced = std::move(*target);
        *target = std::move(item);
    }
    locker.unlock();
    return true;
}

bool KXExploreResultSet::remove(const KXExploreKey& key)
{
    KXSharedPtrCpp<KXExploreBaseItem> removed;
    QWriteLocker locker(&mLock);
    const auto it = mItems.find(key);
    if (it == mItems.end())
        return false;
    removed = std::move(*it);
    mItems.erase(it);
    locker.unlock();
    return true;
}
