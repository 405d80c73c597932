#include "Common/KXServices/ExploreService/Sources/KXExploreWFCModelMemoryImpl.h"

#include <mutex>

int KXExploreWFCModelMemoryImpl::getFolderStats(const KXExploreKey& key, KXWatchedFolderStats& stats)
{
    std::shared_lock lock(mLock);
    if (const auto found = mStats.find(key); found != mStats.end())
        stats = found->second;
    return kKXNoError;
}

int KXExploreWFCModelMemoryImpl::setFolderStats(const KXExploreKey& key, const KXWatchedFolderStats& stats)
{
    std::unique_lock lock(mLock);
    mStats.insert_or_assign(key, stats);
    return kKXNoError;
}

int KXExploreWFCModelMemoryImpl::removeFolder(const KXExploreKey& key)
{
    std::unique_lock lock(mLock);
    mStats.erase(key);
    return kKXNoError;
}

int KXExploreWFCModelMemoryImpl::renameFolder(const KXExploreKey& newKey, const KXExploreKey& oldKey)
{
    std::unique_lock lock(mLock);
    const auto found = mStats.find(oldKey);
    if (found == mStats.end())
        return kKXNoError;
    const KXWatchedFolderStats moved = found->second;
    mStats.erase(found);
    mStats.insert_or_assign(newKey, moved);
    return kKXNoError;
}
