/*
 * Takes a synced container and everything collected below it out of the cloud, in phases that run
 * drives in a fixed order. collect fills mContainers and mPhotos, and the later phases work only
 * on those two lists, so it has to come first. Containers are handled before photos, and both
 * happen while the controller and its queue are paused. The reference counts carry the decision
 * for photos: they are lowered here, and the value left tells whether a photo is withdrawn or just
 * has its record sent again. Failed queue calls are logged and passed over, while a failed catalog
 * write ends the run.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectUnpublishWalk.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishWalk.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QScopeGuard>

#include <algorithm>
#include <deque>
#include <set>

namespace {

using Controller = KXCloudConnectController;

// Passes success and cancellation through untouched, so a stop by the user leaves no error in the
// log; other codes are logged and returned as they are.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

KXCloudConnectUnpublishWalk::KXCloudConnectUnpublishWalk(KXCloudConnect& facade, int jobId, __KXProgress* progress)
    : mFacade(facade)
    , mCatalog(facade.catalog())
    , mController(facade.controller())
    , mJobId(jobId)
    , mProgress(progress)
{
}

KXCloudConnectUnpublishWalk::~KXCloudConnectUnpublishWalk() = default;

const KXQtLog::LogParams& KXCloudConnectUnpublishWalk::facadeLog() const
{
    return mFacade.logger();
}

// Returns kKXNoError without touching anything when the item is not a container or is not in the
// synced state, so a second unpublish of the same container ends early. Errors from collect and
// the two unpublish phases are returned unlogged here, because those methods have logged them
// already.
int KXCloudConnectUnpublishWalk::run(const QString& containerGuid)
{
    KX_REQUIRE(mCatalog && mController && mFacade.cloudService(), kKXErrNotReady);
    QElapsedTimer timer;
    timer.start();
    KXExploreBaseItem* rawRoot = nullptr;
    if (const int error = mCatalog->readCopy(containerGuid, 0, rawRoot); error != kKXNoError)
        return logged(error);
    // adopt takes over the reference that readCopy handed out; mRoot then keeps the root alive
    // through all phases.
    mRoot = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawRoot);
    if (!KXCloudConnectPublishWalk::isContainer(mRoot.get()) || mRoot->getCloudConnect() != kKXCloudConnectStateSynced)
        return kKXNoError;
    mController->cancelAudit();

    if (const int error = collect(); error != kKXNoError)
        return error;
    log("Vyn Sync: Unpublish job ", mJobId, " processing ", mContainers.size() + mPhotos.size(), " objects.\n");

    // As in the publish walk: the uploads of lowered counts wait until the counts are written, merged ones too.
    mController->pause();
    mController->pauseQueue();
    // Undoes both pauses in reverse order on each way out, including the early error returns
    // below. Without it a failed phase would leave the controller and its queue paused.
    const auto resume = qScopeGuard([&] {
        mController->unpauseQueue();
        mController->unpause();
    });
    if (const int error = unpublishContainers(); error != kKXNoError)
        return error;
    if (const int error = unpublishPhotos(); error != kKXNoError)
        return error;
    log("Vyn Sync: Unpublish of ", containerGuid, " completed in ", timer.elapsed(), " ms.\n");
    return kKXNoError;
}

// Walks breadth first: a root R with folders A and B, where A holds C, gives mContainers the order
// R, A, B, C. A set cancel flag ends the loop without an error, and run goes on with what was
// found up to then.
int KXCloudConnectUnpublishWalk::collect()
{
    // The containers and photos below the root, each once: a container reached twice is not walked again.
    mContainers = {mRoot};
    // The root counts as seen from the start, so a child that leads back to it is not collected a
    // second time.
    std::set<QString> seen {mRoot->guid()};
    // The queue holds bare pointers. They stay valid because mContainers owns a reference to each
    // container that is queued here, so an entry must not be dropped from that list during the
    // walk.
    std::deque<KXExploreBaseItem*> visit {mRoot.get()};
    while (!visit.empty() && !KXProgressGetCancel(mProgress)) {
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
                mContainers.push_back(child);
            } else if (child && !KXCloudConnectPublishWalk::isPassedOver(child.get(), facadeLog())) {
                // Every other child was published with its container (a photo, a version, a video, a stack); a photo
                // that the publish passed over was never sent, so there is nothing of it to withdraw.
                mPhotos.push_back(child);
            }
        }
    }
    return kKXNoError;
}

// The root comes first in mContainers, so when its removal fails the method returns before any
// nested container is queued for deletion or saved. For a nested container a failed queue call is
// only logged, and its cleared marks are still saved.
int KXCloudConnectUnpublishWalk::unpublishContainers()
{
    for (const auto& container : mContainers) {
        const bool isRoot = container == mRoot;
        unmarkContainer(container.get(), isRoot);
        if (isRoot) {
            if (const int error = withdrawRoot(container.get()); error != kKXNoError)
                return error;
        } else {
            logged(mController->queueDeleteObjects({container->guid()}, Controller::kPriorityObjects, true));
        }
        if (const int error = saveContainer(container.get()); error != kKXNoError)
            return error;
    }
    return kKXNoError;
}

// Changes only the object in memory; saveContainer has to follow for the marks to last. The root's
// count drops straight to 0, whereas a nested container loses one: a count of 2 becomes 1.
void KXCloudConnectUnpublishWalk::unmarkContainer(KXExploreBaseItem* container, bool isRoot)
{
    container->setCloudConnectClientGuid(mFacade.clientGUID());
    container->setCloudConnect(kKXCloudConnectStateNone);
    if (isRoot)
        container->setCloudConnectRefCount(0);
    else
        container->decrementCloudConnectRefCount();
    container->setCloudConnectRoot(false);
    container->setCloudConnectPolicy(kKXCloudConnectPolicyNone);
}

// The order matters: the root's guid leaves the pending jobs first, then the facade removes it,
// and the messages go out only once that removal has succeeded. On failure nobody is told of a
// withdrawal that did not happen.
int KXCloudConnectUnpublishWalk::withdrawRoot(KXExploreBaseItem* root)
{
    mController->removeGuidsFromJobs({root->guid()});
    // The facade takes the root off the server and out of the sync model; the messages tell the other clients.
    const KXExploreKey cloudKey = KXCloudConnectModel::makeGuidKey(root->guid(), root->type());
    if (const int error = mFacade.remove({cloudKey}, false, true, KXCloudConnect::kContext, false); error != kKXNoError)
        return logged(error);
    tellRootWithdrawn(root);
    return kKXNoError;
}

// Builds two changes for the same guid, first the removal and then the unpublish, and both stores
// and sends them. A failure to queue them for storing is logged and does not hold back the
// sending.
void KXCloudConnectUnpublishWalk::tellRootWithdrawn(KXExploreBaseItem* root)
{
    std::vector<KXCloudConnectChange> changes;
    for (const int type : {kCloudChangeRemove, kCloudChangeUnpublish}) {
        KXCloudConnectChange change;
        change.type = type;
        change.timestamp = QDateTime::currentDateTimeUtc();
        change.clientGuid = mFacade.clientGUID();
        change.objectType = root->type();
        change.guid = root->guid();
        changes.push_back(change);
    }
    logged(mController->queueStoreMessages(changes, {}));
    mFacade.sendMessages(changes);
}

int KXCloudConnectUnpublishWalk::saveContainer(KXExploreBaseItem* container)
{
    // Only a container of this catalog is written back; another client's lives in the sync model.
    bool local = false;
    // A failed lookup does not end the unpublish. As local starts out false, a lookup that leaves
    // it unset means the container is not written.
    if (const int error = mCatalog->isLocal(container->guid(), local); error != kKXNoError)
        logged(error);
    if (!local)
        return kKXNoError;
    if (const int error = mCatalog->update(container, 0, KXCloudConnect::kContext); error != kKXNoError)
        return logged(error);
    return kKXNoError;
}

// The first error of a photo ends the loop, and the photos after it keep their counts.
int KXCloudConnectUnpublishWalk::unpublishPhotos()
{
    if (mPhotos.empty())
        return kKXNoError;
    // Has to run before the loop below, since it judges by counts that have not been lowered yet.
    withdrawLeavingPhotos();
    // Photos and videos first, then versions.
    std::stable_partition(mPhotos.begin(), mPhotos.end(),
                          [](const auto& photo) { return photo->type() != kExploreItemTypeVersion; });
    for (const auto& photo : mPhotos) {
        if (const int error = unpublishPhoto(photo.get()); error != kKXNoError)
            return error;
    }
    return kKXNoError;
}

void KXCloudConnectUnpublishWalk::withdrawLeavingPhotos()
{
    // The files of photos that leave the cloud are not uploaded any more, and their records go in one removal.
    QStringList leaving;
    for (const auto& photo : mPhotos) {
        // The count still includes the container being unpublished. A photo with 1 will fall to 0
        // and leaves; one with 2 will keep 1 and stays.
        if (photo->cloudConnectRefCount() < 2)
            leaving << photo->guid();
    }
    int removed = 0;
    for (const KXCloudConnectJobType kind :
         {Controller::kStorePreview, Controller::kStoreEditableProxy, Controller::kStoreOriginal}) {
        // Starts at zero for each kind, so that removed adds up only what each call reports. A
        // kind that fails is logged and the remaining kinds are still tried.
        int count = 0;
        if (const int error = mController->deleteJobs(leaving, kind, count); error != kKXNoError)
            logged(error);
        removed += count;
    }
    logged(mController->queueDeleteObjects({leaving.begin(), leaving.end()}, Controller::kPriorityObjects, true));
    if (removed > 0)
        log("Vyn Sync: Deleted ", removed, " jobs from the job queue because of unpublish.\n");
}

// Lowers the count first, because both the branch below and withdrawSettingsPreviews go by the new
// value: 2 becomes 1 and the record is sent again, 1 becomes 0 and the photo is withdrawn. The
// catalog is written last, so it takes in the changed count and state together.
int KXCloudConnectUnpublishWalk::unpublishPhoto(KXExploreBaseItem* photo)
{
    photo->decrementCloudConnectRefCount();
    if (photo->cloudConnectRefCount() > 0) {
        // Another published container still holds it: only its record changes.
        std::vector<int> ids;
        // Queued before the lowered count is written to the catalog further down. The pause set in
        // run is what keeps this upload from going out ahead of that write.
        logged(mController->queueStoreObjects({photo->guid()}, {}, true, true, Controller::kPriorityObjects, ids));
    } else {
        withdrawPhoto(photo);
    }
    withdrawSettingsPreviews(photo);
    // A photo of another client leaves this catalog with its last container; one of this catalog stays, unmarked.
    const int saved = photo->isCloudConnectObject() ? mCatalog->remove(photo->id(), {}, false)
                                                    : mCatalog->update(photo, 0, KXCloudConnect::kContext);
    if (saved != kKXNoError)
        return logged(saved);
    return kKXNoError;
}

// Clears the sync state in memory, which unpublishPhoto saves afterwards, and removes each kind of
// preview file. One kind that cannot be deleted does not stop the others or the removal of the
// record.
void KXCloudConnectUnpublishWalk::withdrawPhoto(KXExploreBaseItem* photo)
{
    const QString guid = photo->guid();
    photo->setCloudConnect(kKXCloudConnectStateNone);
    for (const int kind :
         {Controller::kPreview, Controller::kOriginalPreview, Controller::kEditablePreview, Controller::kOriginal}) {
        if (const int error = mController->deletePreview(guid, kind, false); error != kKXNoError)
            logged(error);
    }
    logged(mController->queueDeleteObjects({guid}, Controller::kPriorityDefault, true));
}

// Needs the count already lowered by unpublishPhoto: previews are deleted only once it is below 1,
// so a photo held by another container keeps them. Without a settings service there is nothing to
// look up and the method does nothing.
void KXCloudConnectUnpublishWalk::withdrawSettingsPreviews(KXExploreBaseItem* photo)
{
    // A preview is named by the settings it was rendered with: each of the photo's settings may have one in the cloud.
    KXNDService* settings = mFacade.settingsService();
    if (!settings)
        return;
    const QString guid = photo->guid();
    QList<std::string> types;
    if (const int error = settings->getSettingTypesForPhoto(guid, types); error != kKXNoError)
        logged(error);
    for (const std::string& type : types) {
        // A new copy for each type, so guid stays the same for the next round whatever the call
        // does with its argument.
        QString photoGuid = guid;
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        if (const int error = settings->getSettingForPhotoCopy(photoGuid, type, record); error != kKXNoError)
            logged(error);
        // A type whose setting could not be read leaves record null and is skipped; the preview is
        // addressed by the setting's uuid, not by the photo's guid.
        if (record && photo->cloudConnectRefCount() < 1)
            mController->deletePreview(QString::fromStdString(record->uuid()), Controller::kPreview, false);
    }
}
