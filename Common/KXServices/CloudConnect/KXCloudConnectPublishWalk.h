#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <map>
#include <set>
#include <vector>

class KXCloudConnect;
class KXCloudConnectController;
class KXExploreBaseItem;
class KXExploreService;
struct __KXProgress;

/// One publish of a folder or album, the body of `KXCloudConnect::runPublish`: the walk collects the containers and
/// photos below the root, then marks the containers and sends the root's record, then marks the photos and queues
/// their records, settings and files. Used once, on the thread of the publish job.
///
/// A walk that a stop or a kill cut short leaves its root synced with some of what lies below it unmarked. Publishing
/// that root again resumes: the walk goes through it once more under the root's own policy and publishes only the
/// containers and photos that are not synced yet, so that what the first walk counted is never counted twice. The
/// publish job's stored record, which a kill leaves and a stop sets aside, runs it again at the next start.
///
/// Another of the sync's threads may sync a photo while the walk runs (the change handling of a photo in a folder that
/// the walk has marked, the start-up reconcile). Each photo is therefore read again, under the sync's write lock of the
/// item, just before its count is raised; one that another path synced since the walk collected it already counts
/// this publish and is left as it is.
class KXCloudConnectPublishWalk {
public:
    /// `jobId` only appears in the log; `progress` carries the stop.
    KXCloudConnectPublishWalk(KXCloudConnect& facade, int jobId, __KXProgress* progress);
    ~KXCloudConnectPublishWalk();

    /// Publishes the container with the policy, or resumes its publish when it is synced already. 1007 when a stop
    /// ended the walk before it reached every container below the root; what it collected is published all the same.
    int run(const QString& containerGuid, int policy);

    /// Whether the item is a folder or an album.
    static bool isContainer(const KXExploreBaseItem* item);
    /// A container's children that a walk hasn't met yet, each read from the catalog once. A child that can't be read
    /// ends the read with its status.
    static int readUnseenChildren(KXExploreService* catalog, KXExploreBaseItem* container, std::set<QString>& seen,
                                  std::vector<std::pair<KXExploreKey, KXSharedPtrCpp<KXExploreBaseItem>>>& unseen);
    /// Whether a walk passes the photo over because it is marked unsupported or corrupt; says so in the log.
    static bool isPassedOver(const KXExploreBaseItem* photo, const KXQtLog::LogParams& log);

private:
    /// An item that the walk collected, with its cloud state and count as they were then.
    struct Collected {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool wasSynced = false;
        int count = 0;
    };

    int collect();
    int visitContainer(KXExploreBaseItem* container, std::set<QString>& seen);
    void keepPhoto(const KXExploreKey& key, KXExploreBaseItem* container, KXSharedPtrCpp<KXExploreBaseItem> child);
    void dropPublished();
    int publishContainers();
    void markContainer(Collected& container, bool isRoot);
    void storeRoot(KXExploreBaseItem* root);
    int publishPhotos();
    void queuePhotoRecords();
    void markPhotos();
    bool claimPhoto(Collected& photo);
    int publishPhoto(KXExploreBaseItem* photo);
    void publishVersion(KXExploreBaseItem* version, bool single, int store, int& preview, int& proxy, int& file,
                        bool& self);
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
    int mPolicy = 0;
    bool mResumed = false;
    /// Containers the walk didn't reach before a stop.
    size_t mUnreached = 0;
    /// Root first, then in the order found.
    std::vector<Collected> mContainers;
    std::vector<Collected> mPhotos;
    /// Sub-containers that were published on their own before: their photos keep their counts.
    std::set<KXExploreKey> mFormerRoots;
    std::vector<int> mContainerJobs;
    std::map<QString, int> mStoreJobs;
    QStringList mPhotoGuids;
    bool mProxies = false;
    bool mOriginals = false;
};
