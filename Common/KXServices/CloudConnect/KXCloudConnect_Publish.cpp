#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectAPI.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QThread>

#include <future>
#include <map>
#include <set>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

int KXCloudConnect::unpublishAsync(const QString& containerGuid)
{
    KX_REQUIRE(mController, kKXErrNotReady);
    return logged(mController->queueUnpublish(containerGuid, {}));
}

int KXCloudConnect::unpublishSync(const QString& containerGuid, bool queued)
{
    if (!queued) {
        KX_REQUIRE(mController, kKXErrNotReady);
        const auto job = KXMakeShared<KXCloudConnectPublishJob>(mController.get());
        return logged(job->unpublish(containerGuid));
    }
    KX_REQUIRE(mController, kKXErrNotReady);
    // The job's end is heard whatever its code, so that a failed unpublish never leaves the caller waiting.
    auto done = std::make_shared<std::promise<int>>();
    std::future<int> ended = done->get_future();
    if (const int error
        = mController->queueUnpublish(containerGuid, [done](const QString&, int code) { done->set_value(code); });
        error != kKXNoError)
        return logged(error);
    return ended.get();
}

int KXCloudConnect::getPolicy(const QString& photoGuid, KXCloudConnectPolicy& policy)
{
    policy = kKXCloudConnectPolicyNone;
    if (photoGuid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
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
        // An item that no album can hold ends here with that code, its folders' policy found.
        if (const int error = item->albumMembership(albums); error != kKXNoError)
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
        int deleted = 0;
        if (const int error = mController->deleteJobs(QStringList {guid}, kStoreOriginal, deleted); error != kKXNoError)
            logged(error);
        return logged(mController->deletePreview(guid, kOriginal, false));
    }
    if (policy == kKXCloudConnectPolicyProxyAndOriginal && !stored) {
        // The queue is held while the original's upload is tied to the photo's grouped proxy or preview upload, so that
        // the scheduler never starts it before its dependency is set.
        mController->pauseQueue();
        const auto related = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            mController->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                return (job->kind() == kStoreEditableProxy || job->kind() == kStorePreview)
                    && job->matches(job->kind(), guid) && !job->groups().empty();
            }));
        int original = -1;
        const std::vector<int> dependencies = related ? std::vector<int> {related->id()} : std::vector<int> {};
        if (const int error = mController->queueStoreOriginal(guid, 50, dependencies, original); error != kKXNoError)
            logged(error);
        if (related) {
            std::set<int> group = mController->groupOf(related->id());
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
    return mClientOutdated;
}

bool KXCloudConnect::loginDenied() const
{
    return mLoginDenied;
}

bool KXCloudConnect::isReady() const
{
    return !loginRunning() && mLoggedInFlag;
}

void KXCloudConnect::setPaused(bool pause, bool wait)
{
    // Nested pauses need as many unpauses; only the first pause and the last unpause reach the controller and the
    // poller.
    if (pause) {
        if (++mPauseCount != 1)
            return;
        if (mController)
            mController->pause(wait);
        if (mPoller)
            mPoller->pause();
        return;
    }
    for (int count = mPauseCount; count > 0;) {
        if (!mPauseCount.compare_exchange_weak(count, count - 1))
            continue;
        if (count == 1) {
            if (mController)
                mController->unpause();
            if (mPoller)
                mPoller->resume();
        }
        return;
    }
}

bool KXCloudConnect::isPaused() const
{
    return mPauseCount > 0;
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
    jobs = nullptr;
    auto made = KXMakeShared<KXCloudConnectJobFacade>();
    if (const int result = made->open(folder); result != kKXNoError)
        return result == kKXErrCancelled ? result : KX_LOGGED(result);
    jobs = made.detach();
    return kKXNoError;
}
