#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include <vector>

class KXExploreBaseItem;
class KXExploreService;

/// Publishes a folder or album to the cloud with what it holds, or withdraws it: the bookkeeping on the catalog items,
/// the messages, and the queueing of the transfers, which other jobs do. Its record is stored like any other job's,
/// so that a publish survives a restart. Runs on a pool thread, or on the caller's for an unqueued unpublish.
class KXCloudConnectPublishJob final : public KXCloudConnectControllerJob {
public:
    using KXCloudConnectControllerJob::KXCloudConnectControllerJob;

    /// Set before the job is queued: the container, its sharing policy, and whether the job publishes it (the
    /// constructor's choice) or withdraws it.
    void setContainerGuid(const QString& guid) { mContainerGuid = guid; }
    const QString& containerGuid() const { return mContainerGuid; }
    void setPolicy(int policy) { mPolicy = policy; }
    int policy() const { return mPolicy; }
    void setPublish(bool publish) { mPublish = publish; }
    bool publishes() const { return mPublish; }

    /// "Publish" or "Unpublish" and the container's GUID.
    QString description() const override;
    /// True for a sync of the container: a queued publish stands for the container's sync.
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    /// The container's GUID, the publish mode and whether the job withdraws the container.
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    /// The publish or unpublish of the job's container, while the controller holds back the changes it hears of.
    int execute() override;
    /// Reads the container and walks it when it fits the mode: publishing walks a folder or album, a synced one to
    /// finish a walk that was cut short; withdrawing wants a synced one. 0 and nothing done otherwise.
    int publishContainer(KXCloudConnect& facade, const QString& guid, int policy, bool publish);
    /// Withdraws the container on the calling thread.
    int unpublish(KXCloudConnect& facade, const QString& guid);
    /// Whether the container's parent folder is synced.
    static bool isParentSynced(KXExploreService* catalog, KXExploreBaseItem* container);
    /// Logs how many of the photos have no blurhash; always 0.
    static int countMissingBlurhash(const KXCloudConnect& facade, const std::vector<KXExploreBaseItem*>& photos);

private:
    QString mContainerGuid;
    int mPolicy = 0;
    bool mPublish = true;
};
