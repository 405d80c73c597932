#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"

KXExploreItemLocker::KXExploreItemLocker(const KXExploreBaseItem* item)
{
    if (!item)
        return;
    add(item);
    lock();
}

KXExploreItemLocker::KXExploreItemLocker(const std::vector<KXExploreBaseItem*>& items)
{
    for (const KXExploreBaseItem* item : items)
        if (item)
            add(item);
    lock();
}

void KXExploreItemLocker::add(const KXExploreBaseItem* item)
{
    mItems.append(KXRetain(item));
}

void KXExploreItemLocker::lock()
{
    if (mIsLocked || mItems.isEmpty())
        return;
    for (const auto& item : mItems)
        item->lock();
    mIsLocked = true;
}

void KXExploreItemLocker::unlock()
{
    if (!mIsLocked)
        return;
    for (const auto& item : mItems)
        item->unlock();
    mIsLocked = false;
}
