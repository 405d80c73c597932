#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"

/// The result client that brings the catalog in line with a listing: it updates what changed, moves what was renamed,
/// adds what is new and removes what is gone, then puts a report of what it did in the place of the listing.
///
/// Keeps no state between listings, so one object serves every request at once. It removes only what the listing
/// could have found: items that the listing's filter leaves out, or that lie in folders it didn't read, stay.
class KXExploreDataSourceReconciler : public IKXExploreDataSourceResultClient {
public:
    void newResultsAvailable(KXExploreDataSourceParams* params, IKXExploreToolsForResultClient* tools,
                             KXExploreDataSourceResults* results, const std::function<int()>& progress,
                             KXExploreDataSourceResultContext& context) override;
    void noMoreResults(const long&, const KXExploreDSJobState&, KXExploreDataSourceParams*) override {}

    /// Whether the folder holds one of the application's data folders, and so is never removed.
    static bool ignoreFolderToDeleteHack(const KXQtPath& folder);

protected:
    class Run;

    /// Whether the sidecars on disk are those that the catalog knows.
    static bool compareMetafiles(const std::vector<KXExploreDSMetaDataFile>& catalogFiles,
                                 const std::vector<KXExploreDSMetaDataFile>& diskFiles);
};
