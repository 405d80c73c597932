#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreToolsForResultClient.h"
#include "Platform/Core/CBaseCore.h"

#include <atomic>

class KXExploreFolder;
class KXExploreBaseItem;
class KXExploreKey;
class KXExploreService;

/// The catalog's side of a listing: turns the path results of a data source into catalog folders, photos and videos,
/// follows changed, renamed and vanished files, and tells what the catalog holds under a set of paths.
///
/// Every operation goes through the running catalog service, and fails with `kKXErrNotReady` (or answers false) when
/// there is none. The object keeps no state but `progress` and the first refused write; the data-source controller
/// makes one for each request.
/// Several may be used at once from the threads of the data-source jobs.
class KXExploreToolsForResultClient final : public CBaseCore, public IKXExploreToolsForResultClient {
public:
    /// The origin that the tools give with their own saves and removals.
    static const QString kOrigin;

    int search(const _tagKXExploreToolsSearchCriteria& criteria, const KXQtPath& path,
               std::vector<KXExploreDSPathResult>& records) override;
    bool exists(const KXQtPath& path) override;
    int add(const std::vector<KXExploreDSPathResult>& records) override;
    int remove(const KXQtPath& path, bool removeSettingsSidecar) override;
    int get(const std::vector<KXQtPath>& paths, bool recursive, int depth, bool files, bool folders,
            std::vector<KXExploreDSPathResult>& records) override;
    int update(const std::vector<KXExploreDSPathResult>& records, bool syncMetadataFiles) override;
    bool needsUpdate(const KXExploreDSPathResult& record) override;
    bool isVolumeOnline(const KXQtPath& path) override;
    int AddRef() const override { return CBaseCore::AddRef(); }
    int Release() const override { return CBaseCore::Release(); }

    /// The first write to the catalog that the store refused while these tools were used (its disk full or read-only,
    /// a name too long, an engine failure), or 0. The listing goes on past it; its caller returns it.
    int storeFailure() const { return mStoreFailure.load(); }

protected:
    int addItemToResultList(const KXExploreKey& key, bool files, bool folders,
                            std::vector<KXExploreDSPathResult>& records);
    int getFile(const KXQtPath& path, std::vector<KXExploreDSPathResult>& records);
    int getFolder(const KXQtPath& path, bool recursive, int depth, bool files, bool folders,
                  std::vector<KXExploreDSPathResult>& records);
    /// The folder of the path, made and saved when the catalog has none. The caller releases it.
    int getNewOrExistingFolder(const KXQtPath& path, KXExploreFolder*& folder);
    /// Brings a folder that the catalog holds up to date with its parent; `kKXErrNotFound` when there is no folder.
    int updateExistingFolderOnAdd(const KXExploreKey& key);
    /// The item that `add` makes of a record: a new folder (or none, with `kKXErrFolderExists` in `status`, for one
    /// the catalog holds), photo or video; null, with the failure in `status`, when it can't be made.
    void makeItem(KXExploreService& service, const KXExploreDSPathResult& record, const KXExploreKey& key, bool exists,
                  KXSharedPtrCpp<KXExploreBaseItem>& item, int& status);
    int updateExplorerItem(const KXExploreDSPathResult& record, bool syncMetadataFiles);
    int renameExplorerItem(const KXExploreDSPathResult& record);

private:
    /// Brings a folder's watch and catalog counts in line with those of its parent, leaving the watch alone when
    /// `keepWatch` and the catalog state when `keepCatalog` is set. The caller holds the folder's lock.
    static void followParent(KXExploreFolder* folder, bool parentWatched, bool parentCataloged, bool keepWatch = false,
                             bool keepCatalog = false);
    /// Notes `status` of a write to the catalog where the store refused it, and passes it on.
    int stored(int status);

    std::atomic<int> mStoreFailure {0};
};
