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
/// the messages, and the queueing of the transfers, which other jobs do. A queued job has no record in the job
/// database, so a restart drops a publish or unpublish that never ran. Runs on a pool thread, or on the caller's for
/// an unqueued unpublish; `cancel` may come from any thread.
///
/// A publish walk that a stop or a kill cuts short would leave its root published with some of what lies below it
/// never marked, and nothing would send those photos later. So a publish writes its record as its walk begins, and a
/// stop that cuts the walk short sets the job aside; the next start rebuilds it from that record and resumes: the
/// walk goes through the synced root once more under the root's own policy and publishes only the containers and
/// photos that are not synced yet, so that what the first walk counted is never counted twice.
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
    /// Nothing for a job that has not begun a publish walk, so that the job database stores no record of it. Once
    /// begun, or rebuilt from its record: the record under the publish kind, with the container's GUID, the policy and
    /// the mode.
    QJsonObject toJson() const override;
    /// Rebuilds a publish whose walk began before a stop; the job keeps the sync's kind.
    void fromJson(const QJsonObject& record) override;
    /// The publish or unpublish of the job's container, while the controller holds back the changes it hears of.
    int execute() override;
    /// Reads the container and walks it when it fits the mode: publishing wants a folder or album not yet synced (or,
    /// for a job rebuilt from its record, a synced one, to finish the walk that a stop cut short); withdrawing wants a
    /// synced one. 0 and nothing done otherwise.
    int publishContainer(const QString& guid, int policy);
    /// The walk of the container: collects what lies below it, then marks (or unmarks) the containers, then the
    /// photos, and queues their transfers. A cancel ends the collecting, and what was collected is published all the
    /// same; 1007 when the cancel came from a stop before the publish reached every container below the root, so that
    /// the job is set aside and the next start finishes it.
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
    /// The job database holds the job's record: its publish walk began, or the job was rebuilt from the record.
    bool mRecorded = false;
    /// Rebuilt from its record: the walk may find its root synced already, by the run that a stop cut short.
    bool mResumes = false;
    QElapsedTimer mTimer;
    /// What the last walk collected, root first, then in the order found; one reference each.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> mContainers;
};
