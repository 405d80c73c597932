#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>
#include <QScopeGuard>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

bool isSynced(const KXExploreBaseItem* item)
{
    return item->getCloudConnect() == kKXCloudConnectStateSynced;
}

} // namespace

KXCloudConnectPublishJob::KXCloudConnectPublishJob(KXCloudConnectController* controller)
    // The factory makes it for the publish kind, but it runs, is listed and answers as the container's sync.
    : KXCloudConnectControllerJob(kSync, controller)
    , mCatalog(controller ? controller->catalog() : nullptr)
{
}

KXCloudConnectPublishJob::~KXCloudConnectPublishJob() = default;

QString KXCloudConnectPublishJob::description() const
{
    return QString("%1 %2").arg(mPublish ? "Publish" : "Unpublish", mContainerGuid);
}

void KXCloudConnectPublishJob::cancel()
{
    mCancelFlag = 1;
}

bool KXCloudConnectPublishJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    // Answers as the container's sync: while the publish is queued, a new sync root reported for the container finds
    // it and queues no sync of its own.
    return kind == kSync && guid == mContainerGuid;
}

QJsonObject KXCloudConnectPublishJob::toJson() const
{
    if (!mRecorded)
        return {};
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    // Under the sync's kind the record would come back as a sync of the container, which sets no root, policy or
    // message: the factory makes a publish job from the publish kind.
    record["type"] = int(kPublish);
    record["guid"] = mContainerGuid;
    record["policy"] = mPolicy;
    record["unpublish"] = !mPublish;
    return record;
}

void KXCloudConnectPublishJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    mKind = kSync;
    // Records of earlier versions listed the container under "guids" and kept the mode in a "payload" object.
    const QJsonObject payload = record["payload"].toObject();
    const auto read = [&](const char* key) { return record.contains(key) ? record[key] : payload[key]; };
    mContainerGuid = record.contains("guid") ? record["guid"].toString() : record["guids"].toArray().first().toString();
    setPolicy(read("policy").toInt());
    mPublish = !read("unpublish").toBool();
    mRecorded = true;
    mResumes = mPublish;
}

int KXCloudConnectPublishJob::execute()
{
    if (mContainerGuid.isEmpty())
        return kKXNoError;
    if (mPublish && !mRecorded) {
        // From here a stop or a kill may leave the walk half done: the record brings the job back to finish it.
        mRecorded = true;
        logged(mController->saveJob(this));
    }
    mController->setPublishInProgress(true);
    const int result = logged(publishContainer(mContainerGuid, mPolicy));
    mController->setPublishInProgress(false);
    return result;
}

int KXCloudConnectPublishJob::unpublish(const QString& guid)
{
    mPublish = false;
    return logged(publishContainer(guid, kKXCloudConnectPolicyNone));
}

int KXCloudConnectPublishJob::publishContainer(const QString& guid, int policy)
{
    mTimer.start();
    int result = kKXNoError;
    KXExploreBaseItem* raw = nullptr;
    if (const int error = mCatalog->readCopy(guid, 0, raw); error != kKXNoError) {
        result = logged(error);
    } else if (const auto container = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw)) {
        const int type = container->type();
        // A synced container is published again only by the job that a stop cut short (see the class comment).
        const bool fits = mPublish ? mResumes || !isSynced(container.get()) : isSynced(container.get());
        if ((type == kExploreItemTypeFolder || type == kExploreItemTypeAlbum) && fits)
            result = logged(process(container.get(), policy));
    }
    KXQtLog::log(1, mFacade->logger(), "Vyn Sync: Publish job ", id(), " completed in ", mTimer.elapsed(), " ms.\n");
    return result;
}

bool KXCloudConnectPublishJob::isParentSynced(KXExploreService* catalog, KXExploreBaseItem* container)
{
    KXExploreKey parent;
    {
        const KXExploreItemLocker lock(container);
        parent = container->parent();
    }
    if (!parent.isValid())
        return false;
    KXExploreBaseItem* raw = nullptr;
    catalog->readCopy(parent, 0, raw);
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    return item && isSynced(item.get());
}

int KXCloudConnectPublishJob::countMissingBlurhash(const std::vector<KXExploreBaseItem*>& photos)
{
    int missing = 0;
    for (KXExploreBaseItem* photo : photos) {
        const int type = photo->type();
        if (type != kExploreItemTypePhoto && type != kExploreItemTypeVersion && type != kExploreItemTypeVideo)
            continue;
        const KXExploreItemLocker lock(photo);
        if (photo->blurhash().isEmpty())
            ++missing;
    }
    if (missing > 0)
        KXQtLog::log(1, mFacade->logger(), "Vyn Sync: Publish job found ", missing, " files with no blurhash.\n");
    return kKXNoError;
}

int KXCloudConnectPublishJob::process(KXExploreBaseItem* container, int policy)
{
    Walk walk;
    walk.root = container;
    // A synced root was published before by the run of this job that a stop or a kill cut short, and is resumed under
    // its own policy (changing that is `changePolicy`'s work).
    walk.resumed = mPublish && mResumes && isSynced(container);
    walk.policy = walk.resumed ? container->getCloudConnectPolicy() : policy;
    // Whatever was done, also after an abort, the published count is taken again.
    const auto end = qScopeGuard([&] { mController->updatePublishedCount(); });

    if (const int error = collect(walk); error != kKXNoError)
        return logged(error);
    const size_t unreached = walk.visit.size();
    if (walk.resumed)
        dropPublished(walk);
    mObjectCount = int(mContainers.size() + walk.photos.size());
    if (mPublish)
        KXQtLog::log(1, mFacade->logger(), "Vyn Sync: Publish job ", id(), " will upload ", mObjectCount,
                     " objects.\n");
    else
        KXQtLog::log(1, mFacade->logger(), "Vyn Sync: Unpublish job ", id(), " processing ", mObjectCount,
                     " objects.\n");

    // No upload of the walk starts before the walk has written what it uploads: a record read from the catalog
    // before its marks and counts are written would reach the server without them, and nothing would send it again.
    // The pause holds back the jobs that the scheduler starts one by one; the queue hold holds back its merges, whose
    // merged job starts even while the controller is paused, and keeps the store IDs that the walk hands to the
    // files as their dependency and group.
    mController->pause();
    mController->pauseQueue();
    const auto resume = qScopeGuard([&] {
        mController->unpauseQueue();
        mController->unpause();
    });
    if (const int error = processContainers(walk); error != kKXNoError)
        return logged(error);
    if (const int error = processPhotos(walk); error != kKXNoError)
        return logged(error);
    // What was collected is published. A publish that a stop cut short ends as cancelled, so that the stop sets the job
    // aside with its record and the next start runs it again, which goes on from here.
    return mPublish && unreached > 0 && mController->setsCancelledJobsAside() ? kKXErrCancelled : kKXNoError;
}

int KXCloudConnectPublishJob::collect(Walk& walk)
{
    mContainers = {KXRetain(walk.root)};
    if (!mPublish)
        mController->cancelAudit();
    if (isSynced(walk.root))
        walk.syncedWhenFound.insert(walk.root->guid());
    walk.seen.insert(walk.root->guid());
    walk.visit.push_back(walk.root);
    while (!walk.visit.empty() && mCancelFlag == 0) {
        KXExploreBaseItem* container = walk.visit.front();
        walk.visit.pop_front();
        KX_TRY(visitContainer(walk, container));
    }
    return kKXNoError;
}

int KXCloudConnectPublishJob::visitContainer(Walk& walk, KXExploreBaseItem* container)
{
    if (container->type() == kExploreItemTypeFolder && !container->isVirtual()) {
        KXQtPath path;
        {
            const KXExploreItemLocker lock(container);
            path = container->path();
        }
        // The folder's files come into the catalog first, so that none is left out.
        if (mPublish && !path.isEmpty()) {
            KXExploreKey explored;
            logged(mCatalog->explore(path, KXExploreService::_ExploreParams(), explored, progress()));
        }
    }
    container->setCloudConnect(mPublish ? kKXCloudConnectStateSynced : kKXCloudConnectStateNone);
    std::vector<KXExploreKey> children;
    {
        const KXExploreItemLocker lock(container);
        KX_TRY(container->getChildren(children));
    }
    for (const KXExploreKey& key : children) {
        KXExploreBaseItem* rawChild = nullptr;
        KX_TRY(mCatalog->readCopy(key, 0, rawChild));
        auto child = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawChild);
        if (!child)
            continue;
        if (mCatalog->isFolder(key) || mCatalog->isAlbum(key)) {
            // Albums may hold each other: a container reached again is not walked again, or the walk would not end.
            if (!walk.seen.insert(child->guid()).second)
                continue;
            if (isSynced(child.get()))
                walk.syncedWhenFound.insert(child->guid());
            walk.visit.push_back(child.get());
            mContainers.push_back(std::move(child));
            continue;
        }
        if (isPassedOver(child.get()))
            continue;
        if (mPublish) {
            bool filtered = false;
            logged(mFacade->filterPhotoPair(key, container->id(), filtered));
            if (filtered)
                continue;
        }
        if (isSynced(child.get()))
            walk.syncedWhenFound.insert(child->guid());
        walk.countWhenFound[child->guid()] = child->cloudConnectRefCount();
        walk.photos.push_back(std::move(child));
    }
    return kKXNoError;
}

bool KXCloudConnectPublishJob::isPassedOver(const KXExploreBaseItem* photo) const
{
    if (!photo->supported()) {
        KXQtLog::log(1, mFacade->logger(), "Vyn Sync: Skiping photo ", photo->name(),
                     " because its marked unsupported.\n");
        return true;
    }
    if (photo->corrupt() == 1) {
        KXQtLog::log(1, mFacade->logger(), "Vyn Sync: Skiping photo ", photo->name(), " because its marked corrupt.\n");
        return true;
    }
    return false;
}

void KXCloudConnectPublishJob::dropPublished(Walk& walk)
{
    // What the walk that was cut short published keeps its marks and counts. A sub-container that was a root of its
    // own still hands its photos over, as in any walk.
    std::erase_if(mContainers, [&](const KXSharedPtrCpp<KXExploreBaseItem>& container) {
        return walk.syncedWhenFound.contains(container->guid())
            && (container.get() == walk.root || !container->getCloudConnectRoot());
    });
    std::erase_if(walk.photos, [](const KXSharedPtrCpp<KXExploreBaseItem>& photo) { return isSynced(photo.get()); });
}
