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
    // Every pointer must be non-null. Each item is taken and locked in turn, in the vector's order.
    for (const KXExploreBaseItem* item : items) {
        add(item);
        item->lock();
    }
    mIsLocked = !items.empty();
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
