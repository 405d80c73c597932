#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"

class KXExploreCatalogWatcherController;

/// The observer through which the folder watchers report on cataloged roots. It passes on what was found for the
/// catalog's own registrations ("ES.catalog") to its catalog watcher controller.
///
/// It holds a plain pointer to the controller, which owns one reference on it and outlives every call. The watcher
/// controller's threads call it, several at a time; it keeps no state.
class KXExploreWatcherProxy final : public IKXExploreDSWatcherObserver {
public:
    /// The client name under which the catalog watches its roots.
    static const QString kCatalogClientName;

    explicit KXExploreWatcherProxy(KXExploreCatalogWatcherController* controller);

    /// Marks the folder that the job is listing as scanning.
    void notifyStart(const KXQtPath& jobPath, const KXQtPath& currentPath,
                     const KXExploreDataSourceResultContext& context) override;
    /// Logs what the listing and the reconciler took.
    void peekResults(const KXExploreDSPathResultList& results,
                     const KXExploreDataSourceResultContext& context) override;
    void newResultsAvailable(const KXExploreDSPathResultList& results,
                             const KXExploreDataSourceResultContext& context) override;

private:
    bool accepts(const KXExploreDataSourceResultContext& context) const;

    KXExploreCatalogWatcherController* const mController;
};
