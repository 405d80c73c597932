#pragma once

#include "Common/KXServices/ExploreService/Sources/KXExploreCatalogWatcherControllerModel.h"

#include <map>
#include <shared_mutex>

/// The folder statistics of the catalog watcher, in memory only: they live as long as the controller that owns this.
/// Any thread may call it.
class KXExploreWFCModelMemoryImpl final : public KXExploreCatalogWatcherControllerModel {
public:
    int getFolderStats(const KXExploreKey& key, KXWatchedFolderStats& stats) override;
    int setFolderStats(const KXExploreKey& key, const KXWatchedFolderStats& stats) override;
    int removeFolder(const KXExploreKey& key) override;
    int renameFolder(const KXExploreKey& newKey, const KXExploreKey& oldKey) override;

private:
    mutable std::shared_mutex mLock;
    std::map<KXExploreKey, KXWatchedFolderStats> mStats; // Guarded by `mLock`.
};
