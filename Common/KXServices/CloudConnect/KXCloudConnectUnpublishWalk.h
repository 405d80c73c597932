#pragma once

#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <vector>

class KXCloudConnect;
class KXCloudConnectController;
class KXExploreBaseItem;
class KXExploreService;
struct __KXProgress;

/// One unpublish of a folder or album, the body of `KXCloudConnect::runUnpublish`: the walk collects the containers and
/// photos below the synced root, then clears the containers' marks and takes the root off the server, then lowers the
/// photos' counts and withdraws the records and files of those that no published container holds any more. Used once,
/// on the thread of the unpublish job.
class KXCloudConnectUnpublishWalk {
public:
    /// `jobId` only appears in the log; `progress` carries the stop.
    KXCloudConnectUnpublishWalk(KXCloudConnect& facade, int jobId, __KXProgress* progress);
    ~KXCloudConnectUnpublishWalk();

    /// Unpublishes the container; nothing happens when it is no synced folder or album.
    int run(const QString& containerGuid);

private:
    int collect();
    int unpublishContainers();
    void unmarkContainer(KXExploreBaseItem* container, bool isRoot);
    int withdrawRoot(KXExploreBaseItem* root);
    void tellRootWithdrawn(KXExploreBaseItem* root);
    int saveContainer(KXExploreBaseItem* container);
    int unpublishPhotos();
    void withdrawLeavingPhotos();
    int unpublishPhoto(KXExploreBaseItem* photo);
    void withdrawPhoto(KXExploreBaseItem* photo);
    void withdrawSettingsPreviews(KXExploreBaseItem* photo);
    /// One line of the facade's log at level 1, joined from its parts only when the log takes that level.
    template <class... Parts>
    void log(const Parts&... parts) const
    {
        KXQtLog::log(1, facadeLog(), parts...);
    }
    const KXQtLog::LogParams& facadeLog() const;

    KXCloudConnect& mFacade;
    KXExploreService* mCatalog;
    KXCloudConnectController* mController;
    const int mJobId;
    __KXProgress* mProgress;

    KXSharedPtrCpp<KXExploreBaseItem> mRoot;
    /// Root first, then in the order found.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> mContainers;
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> mPhotos;
};
