#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectAPI.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishWalk.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QScopeGuard>
#include <QThread>

#include <deque>
#include <future>
#include <map>
#include <set>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

bool isPhoto(const KXExploreBaseItem* item)
{
    return item
        && (item->type() == kExploreItemTypePhoto || item->type() == kExploreItemTypeVersion
            || item->type() == kExploreItemTypeVideo);
}

} // namespace

int KXCloudConnect::unpublishAsync(const QString& containerGuid)
{
    KX_REQUIRE(mController, kKXErrNotReady);
    KX_REQUIRE(!containerGuid.isEmpty(), kKXErrBadParam);
    return logged(mController->queueUnpublish(containerGuid, {}));
}

int KXCloudConnect::unpublishSync(const QString& containerGuid, bool queued)
{
    if (!queued) {
        KX_REQUIRE(mController, kKXErrNotReady);
        const auto job = KXMakeShared<KXCloudConnectPublishJob>(kPublish, mController.get());
        return job->unpublish(*this, containerGuid);
    }
    KX_REQUIRE(mController, kKXErrNotReady);
    // The job's end is heard whatever its code, so that a failed unpublish never leaves the caller waiting.
    auto done = std::make_shared<std::promise<int>>();
    std::future<int> ended = done->get_future();
    if (const int error = mController->queueUnpublish(containerGuid, [done](int code) { done->set_value(code); });
        error != kKXNoError)
        return logged(error);
    return ended.get();
}

int KXCloudConnect::runPublish(const QString& containerGuid, int policy, int jobId, __KXProgress* progress)
{
    KXCloudConnectPublishWalk walk(*this, jobId, progress);
    return walk.run(containerGuid, policy);
}

int KXCloudConnect::runUnpublish(const QString& containerGuid, __KXProgress* progress)
{
    KX_REQUIRE(mCatalog && mController && mService, kKXErrNotReady);
    QElapsedTimer timer;
    timer.start();
    KXExploreBaseItem* rawRoot = nullptr;
    if (const int error = mCatalog->readCopy(containerGuid, 0, rawRoot); error != kKXNoError)
        return logged(error);
    const auto root = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawRoot);
    if (!KXCloudConnectPublishWalk::isContainer(root.get()) || root->getCloudConnect() != kKXCloudConnectStateSynced)
        return kKXNoError;
    mController->cancelAudit();

    // The containers and photos below the root, each once: a container reached twice is not walked again.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> containers {root};
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> photos;
    std::set<QString> seen {root->guid()};
    std::deque<KXExploreBaseItem*> visit {root.get()};
    while (!visit.empty() && !KXProgressGetCancel(progress)) {
        KXExploreBaseItem* container = visit.front();
        visit.pop_front();
        container->setCloudConnect(kKXCloudConnectStateNone);
        std::vector<std::pair<KXExploreKey, KXSharedPtrCpp<KXExploreBaseItem>>> unseen;
        if (const int error = KXCloudConnectPublishWalk::readUnseenChildren(mCatalog, container, seen, unseen);
            error != kKXNoError)
            return logged(error);
        for (const auto& [key, child] : unseen) {
            if (KXCloudConnectPublishWalk::isContainer(child.get())) {
                visit.push_back(child.get());
                containers.push_back(child);
            } else if (isPhoto(child.get())) {
                photos.push_back(child);
            }
        }
    }
    KXCloudConnectUtils::log(
        mLog, 1, QString("Vyn Sync: Unpublish job processing %1 objects.\n").arg(containers.size() + photos.size()));

    // As in the publish walk: the uploads of lowered counts wait until the counts are written.
    mController->pause();
    const auto resume = qScopeGuard([&] { mController->unpause(); });
    for (const auto& container : containers) {
        container->setCloudConnectClientGuid(mClientGuid);
        container->setCloudConnect(kKXCloudConnectStateNone);
        if (container == root) {
            container->setCloudConnectRoot(false);
            container->setCloudConnectRefCount(0);
        } else {
            container->decrementCloudConnectRefCount();
            container->setCloudConnectRoot(false);
        }
        container->setCloudConnectPolicy(kKXCloudConnectPolicyNone);
        if (container == root) {
            mController->removeGuidsFromJobs({container->guid()});
            // The root leaves the server and the sync model now; the messages below tell the other clients.
            const KXExploreKey cloudKey = KXCloudConnectModel::makeGuidKey(container->guid(), container->type());
            const int removed = container->type() == kExploreItemTypeAlbum
                                  ? mService->removeAlbums({cloudKey}, progress)
                                  : mService->removeContainers({cloudKey}, progress);
            if (removed != kKXNoError && removed != kKXErrNotFoundOnServer)
                return logged(removed);
            if (const int error = remove({cloudKey}, false, true, kContext, false); error != kKXNoError)
                return logged(error);
            std::vector<KXCloudConnectChange> changes;
            for (const int type : {kCloudChangeRemove, kCloudChangeUnpublish}) {
                KXCloudConnectChange change;
                change.type = type;
                change.timestamp = QDateTime::currentDateTimeUtc();
                change.clientGuid = mClientGuid;
                change.objectType = container->type();
                change.guid = container->guid();
                changes.push_back(change);
            }
            QJsonArray messages;
            mService->changesToJson(changes, messages);
            if (mController->queueStoreMessages(messages, {}) <= 0)
                KX_LOGGED(kKXErrFailed);
            sendMessages(changes);
        } else {
            mController->queueDeleteObjects(container->guid(), container->type());
        }
        bool local = false;
        if (const int error = mCatalog->isLocal(container->guid(), local); error != kKXNoError)
            logged(error);
        if (local) {
            if (const int error = mCatalog->update(container.get(), 0, kContext); error != kKXNoError)
                return logged(error);
        }
    }

    if (!photos.empty()) {
        QStringList leaving;
        for (const auto& photo : photos) {
            if (photo->cloudConnectRefCount() < 2)
                leaving << photo->guid();
        }
        int removed = 0;
        for (const KXCloudConnectJobType kind : {kStorePreview, kStoreEditableProxy, kStoreOriginal}) {
            int count = 0;
            if (const int error = mController->deleteJobs(leaving, kind, count); error != kKXNoError)
                logged(error);
            removed += count;
        }
        if (removed > 0)
            KXCloudConnectUtils::log(
                mLog, 1, QString("Vyn Sync: Deleted %1 jobs from the job queue because of unpublish.\n").arg(removed));
        std::stable_partition(photos.begin(), photos.end(),
                              [](const auto& photo) { return photo->type() != kExploreItemTypeVersion; });
        for (const auto& photo : photos) {
            const QString guid = photo->guid();
            photo->decrementCloudConnectRefCount();
            if (photo->cloudConnectRefCount() > 0) {
                // Another published container still holds it: only its record changes.
                mController->queueStoreObjects({guid}, {}, KXCloudConnectController::kPriorityObjects);
            } else {
                photo->setCloudConnect(kKXCloudConnectStateNone);
                for (const int kind : {kPreview, kOriginalPreview, kEditablePreview, kOriginal}) {
                    if (const int error = mController->deletePreview(guid, kind, false); error != kKXNoError)
                        logged(error);
                }
                mController->queueDeleteObjects(guid, photo->type());
            }
            if (mOptions.settings) {
                QList<std::string> types;
                if (const int error = mOptions.settings->getSettingTypesForPhoto(guid, types); error != kKXNoError)
                    logged(error);
                for (const std::string& type : types) {
                    QString photoGuid = guid;
                    KXSharedPtrCpp<KXNDPresetWrapper> record;
                    if (const int error = mOptions.settings->getSettingForPhotoCopy(photoGuid, type, record);
                        error != kKXNoError)
                        logged(error);
                    if (record && photo->cloudConnectRefCount() < 1)
                        mController->deletePreview(QString::fromStdString(record->uuid()), kPreview, false);
                }
            }
            const int saved = photo->isCloudConnectObject() ? mCatalog->remove(photo->id(), {}, false)
                                                            : mCatalog->update(photo.get(), 0, kContext);
            if (saved != kKXNoError)
                return logged(saved);
        }
    }
    KXCloudConnectUtils::log(
        mLog, 1, QString("Vyn Sync: Unpublish of %1 completed in %2 ms.\n").arg(containerGuid).arg(timer.elapsed()));
    return kKXNoError;
}

int KXCloudConnect::getPolicy(const QString& photoGuid, KXCloudConnectPolicy& policy)
{
    policy = kKXCloudConnectPolicyNone;
    if (photoGuid.isEmpty())
        return kKXErrBadParam;
    KX_REQUIRE(mCatalog, kKXErrNotReady);
    KXExploreBaseItem* rawItem = nullptr;
    if (const int error = mCatalog->readCopy(photoGuid, 0, rawItem); error != kKXNoError)
        return logged(error);
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawItem);
    KX_REQUIRE(item, kKXErrNotFound);
    KXExploreKey key;
    {
        const KXExploreItemLocker lock(item.get());
        key = item->parent();
    }
    // A folder chain that loops back on itself ends at the first container seen again.
    std::set<QString> seen;
    while (key.isValid()) {
        KXExploreBaseItem* rawContainer = nullptr;
        if (const int error = mCatalog->readCopy(key, kExploreReadNoServer, rawContainer); error != kKXNoError)
            return logged(error);
        const auto container = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawContainer);
        if (!container || !seen.insert(container->guid()).second)
            break;
        if (container->getCloudConnectRoot() || container->getCloudConnectPolicy() != kKXCloudConnectPolicyNone) {
            policy = container->getCloudConnectPolicy();
            break;
        }
        if (container->getCloudConnect() != kKXCloudConnectStateSynced)
            break;
        const KXExploreItemLocker lock(container.get());
        key = container->parent();
    }
    if (policy == kKXCloudConnectPolicyProxyAndOriginal)
        return kKXNoError;
    std::vector<KXExploreKey> albums;
    {
        const KXExploreItemLocker lock(item.get());
        if (const int error = item->albumMembership(albums); error != kKXNoError && error != kKXErrNotImplemented)
            return logged(error);
    }
    for (const KXExploreKey& albumKey : albums) {
        KXExploreBaseItem* rawAlbum = nullptr;
        if (const int error = mCatalog->readCopy(albumKey, kExploreReadNoServer, rawAlbum); error != kKXNoError)
            return logged(error);
        const auto album = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawAlbum);
        if (album && album->getCloudConnectPolicy() > policy)
            policy = album->getCloudConnectPolicy();
        if (policy == kKXCloudConnectPolicyProxyAndOriginal)
            break;
    }
    return kKXNoError;
}

int KXCloudConnect::changePolicy(const QString& containerGuid, KXCloudConnectPolicy policy)
{
    KX_REQUIRE(mCatalog && mController, kKXErrNotReady);
    QStringList work {containerGuid};
    std::set<QString> seen;
    std::vector<KXExploreKey> photoKeys;
    while (!work.isEmpty()) {
        const QString guid = work.takeLast();
        if (!seen.insert(guid).second)
            continue;
        KXExploreBaseItem* raw = nullptr;
        if (const int error = mCatalog->readCopy(guid, 0, raw); error != kKXNoError)
            return logged(error);
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!item || item->getCloudConnect() != kKXCloudConnectStateSynced)
            continue;
        std::vector<KXExploreKey> children;
        {
            const KXExploreItemLocker lock(item.get());
            item->getChildren(children);
        }
        for (const KXExploreKey& key : children) {
            if (mCatalog->isFolder(key) || mCatalog->isAlbum(key)) {
                QString childGuid;
                if (mCatalog->guidForKey(key, childGuid) == kKXNoError && !childGuid.isEmpty())
                    work << childGuid;
            } else {
                photoKeys.push_back(key);
            }
        }
        item->setCloudConnectPolicy(policy);
        if (const int error = mCatalog->update(item.get(), 0, "changePolicy"); error != kKXNoError)
            logged(error);
    }
    int result = kKXNoError;
    for (const KXExploreKey& key : photoKeys) {
        KXExploreBaseItem* raw = nullptr;
        if (const int error = mCatalog->readCopy(key, 0, raw); error != kKXNoError)
            return logged(error);
        auto photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (photo && photo->type() == kExploreItemTypeVersion) {
            KXExploreBaseItem* original = nullptr;
            if (const int error = KXCloudConnectUtils::findOriginal(mCatalog, photo.get(), original);
                error != kKXNoError)
                logged(error);
            photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(original);
        } else if (!photo || photo->type() != kExploreItemTypePhoto) {
            continue;
        }
        if (!photo)
            continue;
        result = changePhotoPolicy(photo.get(), policy);
        logged(result);
    }
    return result;
}

int KXCloudConnect::changePhotoPolicy(KXExploreBaseItem* photo, KXCloudConnectPolicy policy)
{
    const QString guid = photo->guid();
    KXCloudConnectPreviewData data;
    if (const int error = getPreviewDataForGuid(guid, kOriginal, false, data); error != kKXNoError) {
        logged(error);
        data.clear();
    }
    const bool stored = !data.id.isEmpty();
    if (policy == kKXCloudConnectPolicyProxy && stored) {
        // The photo's other containers and albums may still want its original: it goes only when none does.
        KXCloudConnectPolicy wanted = kKXCloudConnectPolicyNone;
        if (const int error = getPolicy(guid, wanted); error != kKXNoError)
            return logged(error);
        if (wanted == kKXCloudConnectPolicyProxyAndOriginal || wanted == kKXCloudConnectPolicyOriginal)
            return kKXNoError;
        mController->deleteJobs(guid, kStoreOriginal);
        return logged(mController->deletePreview(guid, kOriginal, false));
    }
    if (policy == kKXCloudConnectPolicyProxyAndOriginal && !stored) {
        mController->pauseQueue();
        int related = -1;
        std::set<int> group;
        {
            for (const KXCloudConnectJobType kind : {kStoreEditableProxy, kStorePreview}) {
                int id = -1;
                if (mController->findQueuedJob(kind, guid, id) && id > 0) {
                    related = id;
                    break;
                }
            }
        }
        const int original
            = mController->queueStoreOriginal(guid, related > 0 ? std::vector<int> {related} : std::vector<int> {});
        if (original <= 0)
            KX_LOGGED(kKXErrFailed);
        if (related > 0 && original > 0) {
            group = mController->groupOf(related);
            group.insert(related);
            group.insert(original);
            mController->groupJobs(group);
        }
        mController->unpauseQueue();
    }
    return kKXNoError;
}

bool KXCloudConnect::canPublish()
{
    return isEnrolled() && !loginDenied() && !isClientOutdated();
}

void KXCloudConnect::setTurboPublishMode(bool on)
{
    if (mController && isEnrolled())
        mController->setTurboPublishMode(on);
}

bool KXCloudConnect::isEnrolled()
{
    return isEnabled() && !mConfig->getSecret().isEmpty() && mConfig->isEnrolled();
}

bool KXCloudConnect::isClientOutdated() const
{
    return mClientOutdated || (mService && mService->clientOutdated());
}

bool KXCloudConnect::loginDenied() const
{
    return mLoginDenied || (mService && mService->sessionRefused());
}

bool KXCloudConnect::isReady() const
{
    return !mLoggingIn && mLoggedInFlag && !loginRunning() && isLoggedIn();
}

void KXCloudConnect::setPaused(bool pause, bool wait)
{
    if (!mController)
        return;
    if (!pause) {
        mController->unpause();
        return;
    }
    mController->pause();
    while (wait && mController->runningCount() > 0)
        QThread::msleep(100);
}

bool KXCloudConnect::isPaused() const
{
    return mController && mController->pauseCount() > 0;
}

QString KXCloudConnect::serverTypeToString(const QString& server)
{
    return server.isEmpty() ? "Vyn Sync Production" : "Vyn Sync Debug";
}

void KXCloudConnect::setControlCenter(IKXCloudConnectControlCenter* center)
{
    const std::lock_guard lock(mControlCenterMutex);
    mControlCenter = KXRetain(center);
}

IKXCloudConnectControlCenter* KXCloudConnect::controlCenterCopy()
{
    const std::lock_guard lock(mControlCenterMutex);
    return KXRetain(mControlCenter.get()).detach();
}

void KXCloudConnect::sendControlCenterMessage(const QString& text, KXCloudConnectNotifyType type)
{
    const std::lock_guard lock(mControlCenterMutex);
    if (mControlCenter)
        mControlCenter->showMessage(text, type);
}

void KXCloudConnect::sendControlCenterStatus(const IKXCloudConnectControlCenter::_Status& status)
{
    const std::lock_guard lock(mControlCenterMutex);
    if (mControlCenter)
        mControlCenter->setStatus(status);
}

void KXCloudConnect::updateControlCenter()
{
    if (mController)
        mController->updateControlCenter();
}

int KXCloudConnect::runAuditJob()
{
    if (mController)
        mController->queueAudit(true);
    return kKXNoError;
}

int KXCloudConnect::createAPI(IKXCloudConnectConfig* config, KXCloudConnectAPI*& api)
{
    api = new KXCloudConnectAPI();
    const int result = api->initialize(config);
    return result == kKXNoError || result == kKXErrCancelled ? result : KX_LOGGED(result);
}

int KXCloudConnect::createJobDatabase(const KXQtPath& folder, KXCloudConnectJobFacade*& jobs)
{
    auto made = KXMakeShared<KXCloudConnectJobFacade>();
    const int result = made->open(folder);
    jobs = made.detach();
    return result == kKXNoError || result == kKXErrCancelled ? result : KX_LOGGED(result);
}
