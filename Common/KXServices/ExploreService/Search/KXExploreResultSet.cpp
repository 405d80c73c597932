#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"

KXExploreResultSet::~KXExploreResultSet()
{
    QWriteLocker locker(&mLock);
    for (KXExploreBaseItem* item : std::as_const(mItems))
        item->Release();
    mItems.clear();
}

void KXExploreResultSet::set(const KXExploreKey& key, KXExploreBaseItem* item)
{
    if (!item)
        return;
    item->AddRef();
    KXExploreBaseItem* replaced = nullptr;
    {
        QWriteLocker locker(&mLock);
        auto it = mItems.find(key);
        if (it == mItems.end()) {
            mItems.insert(key, item);
        } else {
            replaced = *it;
            *it = item;
        }
    }
    if (replaced)
        replaced->Release();
}

bool KXExploreResultSet::contains(const KXExploreKey& key) const
{
    QReadLocker locker(&mLock);
    return mItems.contains(key);
}

bool KXExploreResultSet::contains(const KXExploreBaseItem* item) const
{
    QReadLocker locker(&mLock);
    for (const KXExploreBaseItem* entry : mItems)
        if (entry == item)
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
    (*it)->AddRef();
    item = *it;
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
    KXExploreBaseItem* displaced = nullptr;
    {
        QWriteLocker locker(&mLock);
        const auto it = mItems.find(oldKey);
        if (it == mItems.end())
            return false;
        KXExploreBaseItem* item = *it;
        mItems.erase(it);
        auto target = mItems.find(newKey);
        if (target == mItems.end()) {
            mItems.insert(newKey, item);
        } else {
            displaced = *target;
            *target = item;
        }
    }
    if (displaced)
        displaced->Release();
    return true;
}

bool KXExploreResultSet::remove(const KXExploreKey& key)
{
    KXExploreBaseItem* removed = nullptr;
    {
        QWriteLocker locker(&mLock);
        const auto it = mItems.find(key);
        if (it == mItems.end())
            return false;
        removed = *it;
        mItems.erase(it);
    }
    removed->Release();
    return true;
}
