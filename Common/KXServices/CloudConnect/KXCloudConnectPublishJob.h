#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

#include <QElapsedTimer>

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <vector>

class KXExploreBaseItem;
class KXExploreService;

/// Publishes a folder or album to the cloud with what it holds, or withdraws it: the bookkeeping on the catalog items,
/// the messages, and the queueing of the transfers, which other jobs do. Its record is stored like any other job's,
/// so that a publish survives a restart. Runs on a pool thread, or on the caller's for an unqueued unpublish; `cancel`
/// may come from any thread.
///
/// A walk that a stop or a kill cut short leaves its root synced with some of what lies below it unmarked. Publishing
/// that root again resumes: the walk goes through it once more under the root's own policy and publishes only the
/// containers and photos that are not synced yet, so that what the first walk counted is never counted twice.
class KXCloudConnectPublishJob final : public KXCloudConnectControllerJob {
public:
    /// A publish of no container yet; the catalog and the facade are the controller's.
    explicit KXCloudConnectPublishJob(KXCloudConnectController* controller);
    /// Releases the containers that the last walk collected.
    ~KXCloudConnectPublishJob() override;

    /// Set before the job is queued: the container, its sharing policy, and whether the job publishes it (the
    /// constructor's choice) or withdraws it.
    void setContainerGuid(const QString& guid) { mContainerGuid = guid; }
    const QString& containerGuid() const { return mContainerGuid; }
    void setPolicy(int policy) { mPolicy = static_cast<KXCloudConnectPolicy>(policy); }
    int policy() const { return mPolicy; }
    void setPublish(bool publish) { mPublish = publish; }
    bool publishes() const { return mPublish; }

    /// "Publish" or "Unpublish" and the container's GUID.
    QString description() const override;
    /// Ends the walk before its next container; what it collected is still published or withdrawn.
    void cancel() override;
    /// True for a sync of the container: a queued publish stands for the container's sync.
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    /// The container's GUID, the publish mode and whether the job withdraws the container.
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    /// The publish or unpublish of the job's container, while the controller holds back the changes it hears of.
    int execute() override;
    /// Reads the container and walks it when it fits the mode: publishing walks a folder or album, a synced one to
    /// finish a walk that was cut short; withdrawing wants a synced one. 0 and nothing done otherwise.
    int publishContainer(const QString& guid, int policy);
    /// The walk of the container: collects what lies below it, then marks (or unmarks) the containers, then the
    /// photos, and queues their transfers. 1007 when a cancel ended a publish before it reached every container below
    /// the root; what it collected is published all the same.
    int process(KXExploreBaseItem* container, int policy);
    /// Withdraws the container on the calling thread.
    int unpublish(const QString& guid);
    /// Whether the container's parent folder is synced.
    static bool isParentSynced(KXExploreService* catalog, KXExploreBaseItem* container);
    /// Logs how many of the photos have no blurhash; always 0.
    int countMissingBlurhash(const std::vector<KXExploreBaseItem*>& photos);

private:
    /// The state of one walk, on `process`'s stack.
    struct Walk {
        KXExploreBaseItem* root = nullptr;
        int policy = 0;
        /// A publish of a root that a walk cut short.
        bool resumed = false;
        /// Containers still to visit, first in first out.
        std::deque<KXExploreBaseItem*> visit;
        /// The containers met so far: one reached twice is taken once.
        std::set<QString> seen;
        /// Those that were synced when the walk met them.
        std::set<QString> syncedWhenFound;
        /// Each photo's count when the walk met it.
        std::map<QString, int> countWhenFound;
        /// One reference each.
        std::vector<KXSharedPtrCpp<KXExploreBaseItem>> photos;
        /// Sub-containers that were published on their own before: their photos keep their counts.
        std::set<KXExploreKey> formerRoots;
        std::map<QString, int> storeJobs;
        std::vector<int> containerJobs;
        QStringList photoGuids;
    };

    int collect(Walk& walk);
    int visitContainer(Walk& walk, KXExploreBaseItem* container);
    bool isPassedOver(const KXExploreBaseItem* photo) const;
    void dropPublished(Walk& walk);

    int processContainers(Walk& walk);
    void markContainer(Walk& walk, KXExploreBaseItem* container, bool isRoot);
    void storeRoot(Walk& walk, KXExploreBaseItem* root);
    int withdrawRoot(KXExploreBaseItem* root);

    int processPhotos(Walk& walk);
    void queuePhotoRecords(Walk& walk);
    void markPhotos(Walk& walk);
    bool claimPhoto(Walk& walk, KXSharedPtrCpp<KXExploreBaseItem>& photo);
    int publishPhoto(Walk& walk, KXExploreBaseItem* photo);
    void publishVersion(Walk& walk, KXExploreBaseItem* version, bool single, int store, int& preview, int& proxy,
                        int& file, bool& self);
    void withdrawLeavingPhotos(Walk& walk);
    void unpublishPhoto(KXExploreBaseItem* photo);
    int savePhoto(KXExploreBaseItem* photo);

    QString mContainerGuid;
    KXCloudConnectPolicy mPolicy = kKXCloudConnectPolicyNone;
    std::atomic<int> mCancelFlag = 0;
    KXExploreService* const mCatalog; ///< The controller's, not owned.
    // The facade is the base's `mFacade`, the controller's too.
    int mObjectCount = 0;
    bool mPublish = true;
    QElapsedTimer mTimer;
    /// What the last walk collected, root first, then in the order found; one reference each.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> mContainers;
};
