#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

QString KXCloudConnectPublishJob::description() const
{
    return QString("%1 %2").arg(mPublish ? "Publish" : "Unpublish", mContainerGuid);
}

bool KXCloudConnectPublishJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    // Answers as the container's sync: while the publish is queued, a new sync root reported for the container finds
    // it and queues no sync of its own.
    return kind == kSync && guid == mContainerGuid;
}

QJsonObject KXCloudConnectPublishJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    record["guid"] = mContainerGuid;
    record["policy"] = mPolicy;
    record["unpublish"] = !mPublish;
    return record;
}

void KXCloudConnectPublishJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    // Records of earlier versions listed the container under "guids" and kept the mode in a "payload" object.
    const QJsonObject payload = record["payload"].toObject();
    const auto read = [&](const char* key) { return record.contains(key) ? record[key] : payload[key]; };
    mContainerGuid = record.contains("guid") ? record["guid"].toString() : record["guids"].toArray().first().toString();
    mPolicy = read("policy").toInt();
    mPublish = !read("unpublish").toBool();
}

int KXCloudConnectPublishJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const QString guid = mContainerGuid;
    if (guid.isEmpty())
        return kKXNoError;
    KXCloudConnectController* jobs = facade.controller();
    if (jobs)
        jobs->setPublishInProgress(true);
    const int result = logged(publishContainer(facade, guid, mPolicy, mPublish));
    if (jobs)
        jobs->setPublishInProgress(false);
    return result;
}

int KXCloudConnectPublishJob::unpublish(KXCloudConnect& facade, const QString& guid)
{
    mPublish = false;
    return logged(publishContainer(facade, guid, kKXCloudConnectPolicyNone, false));
}

int KXCloudConnectPublishJob::publishContainer(KXCloudConnect& facade, const QString& guid, int policy, bool publish)
{
    QElapsedTimer timer;
    timer.start();
    const int result
        = publish ? facade.runPublish(guid, policy, id(), progress()) : facade.runUnpublish(guid, id(), progress());
    // Also after an abort: what the walk marked before it stays marked.
    if (KXCloudConnectController* controller = facade.controller())
        controller->updatePublishedCount();
    KXQtLog::log(1, mLogParams, "Vyn Sync: Publish job ", id(), " completed in ", timer.elapsed(), " ms.\n");
    return logged(result);
}

bool KXCloudConnectPublishJob::isParentSynced(KXExploreService* catalog, KXExploreBaseItem* container)
{
    if (!catalog || !container)
        return false;
    KXExploreKey parent;
    {
        const KXExploreItemLocker lock(container);
        parent = container->parent();
    }
    if (!parent.isValid())
        return false;
    KXExploreBaseItem* raw = nullptr;
    if (logged(catalog->readCopy(parent, 0, raw)) != kKXNoError)
        return false;
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    return item && item->getCloudConnect() == kKXCloudConnectStateSynced;
}

int KXCloudConnectPublishJob::countMissingBlurhash(const KXCloudConnect& facade,
                                                   const std::vector<KXExploreBaseItem*>& photos)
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
        KXQtLog::log(1, facade.logger(), "Vyn Sync: Publish job found ", missing, " files with no blurhash.\n");
    return kKXNoError;
}
