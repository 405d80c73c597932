#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreWatcher.h"
#include "Common/Utilities/KXQtLog.h"
#include "Common/Utilities/KXQtPath.h"

#include <set>
#include <vector>

class KXCloudConnectController;
class KXExploreBaseItem;

/// Puts the folders that hold the local photos of synced albums under the catalog's folder watcher, polled every 20
/// minutes, for as long as the sync controller runs. It hears the watches' news and ignores it: the catalog's own
/// polling is the point.
///
/// Driven by the controller's thread alone, so the watched-folder set needs no lock. The catalog's watches hold
/// references to it, so it outlives its owner while it watches.
class KXCloudConnectFolderWatcher final : public IKXExploreDSWatcherObserver {
public:
    static constexpr int kPollingIntervalSeconds = 1200;

    explicit KXCloudConnectFolderWatcher(KXCloudConnectController* owner);

    void setLogParams(const KXQtLog::LogParams& params) { mLogParams = params; }
    /// Watches the folder of every local photo of a synced album, and every folder watched before.
    int watchLocalFolders();
    /// Appends a copy of each local member of each synced album; each carries a reference for the caller.
    int collectLocalPhotosInSyncAlbums(std::vector<KXExploreBaseItem*>& items);
    int watchFolder(const KXQtPath& folder);
    void unwatchAll();
    const std::set<KXQtPath>& watchedFolders() const { return mFolders; }

    void peekResults(const KXExploreDSPathResultList&, const KXExploreDataSourceResultContext&) override {}
    void newResultsAvailable(const KXExploreDSPathResultList&, const KXExploreDataSourceResultContext&) override {}

private:
    KXCloudConnectController* const mOwner; // Not used; the owner outlives no watch.
    t_KXWatchedPathParams mParams;
    KXQtLog::LogParams mLogParams;
    std::set<KXQtPath> mFolders;
};
