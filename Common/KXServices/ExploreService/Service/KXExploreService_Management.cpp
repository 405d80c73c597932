/*
 * Controls which folders are cataloged and watched, with what settings, and when that background
 * work pauses. Most catalog calls take a counted copy of the catalog watcher controller and pass
 * the request on, counting a missing controller as nothing to do. Settings are stored in the
 * folder items themselves: a change is written to the root first and then to the folders below it,
 * and a lookup climbs the parents to find the root that decides. recursivelyVisitFolders supplies
 * the tree walk, and the update methods have the shape of its folder visitor: they skip the root,
 * change one folder under its lock, save it and report progress. A full pause stops the producers
 * before the database, and a resume starts the database first.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QElapsedTimer>

#include <deque>
#include <unordered_set>

namespace {

const QString kSettingsReason = QStringLiteral("setCatalogSettings");

/// The settings that a key outside every cataloged root gets.
constexpr int kDefaultScanFrequency = 3;
constexpr int kDefaultAnalysis = 0;

/// An update flag that cloud sync reads: only the folder's preview policy changed.
constexpr int kPreviewPolicyChanged = 0x100;

/// A change notice that asks for the photo's analyses again.
constexpr int kPhotoChangedAgain = 1;

/// Reports the walk's progress stage 0; a cancel ends the caller's walk.
int reportStep(__KXProgress* progress)
{
    return KXProgressDoProgressUpdateStage(progress, 0);
}

// Takes over the reference behind a raw out-pointer, so that it is released on the early returns
// of KX_TRY and KX_REQUIRE too. A null pointer gives an empty result, which callers test before
// use.
template <class Item>
KXSharedPtrCpp<Item> adopted(Item* item)
{
    return KXSharedPtrCpp<Item>::adopt(item);
}

} // namespace

// The lock is held only while the pointer is copied. The copy keeps the controller alive for the
// caller even if the member is replaced meanwhile, and lets the controller be called without the
// service's lock.
KXSharedPtrCpp<KXExploreCatalogWatcherController> KXExploreService::catalogWatcherCopy() const
{
    SharedLock lock(this);
    return mCatalogWatcherController;
}

void KXExploreService::sendPauseChanged()
{
    KXExploreServiceChange change;
    change.message = kExploreCatalogPauseChanged;
    sendMessage(change, false);
}

// The controller is resumed only after the folder was added, so a failed add leaves its pause
// state alone.
int KXExploreService::addCatalog(const KXExploreKey& key, bool force)
{
    const auto controller = catalogWatcherCopy();
    if (!controller)
        return kKXNoError;
    int status = controller->addCatalog(key, force);
    if (status == kKXNoError)
        status = controller->resume(false);
    return KX_LOGGED(status);
}

int KXExploreService::removeCatalog(const KXExploreKey& key)
{
    const auto controller = catalogWatcherCopy();
    return controller ? controller->removeCatalog(key) : kKXNoError;
}

// Only folder keys are accepted. The key is checked before the controller is looked up, so a bad
// key is an error even where there is no controller.
int KXExploreService::scanCatalog(const KXExploreKey& key)
{
    KX_REQUIRE(key.isValid() && isKeyFolderType(key), kKXErrBadParam);
    const auto controller = catalogWatcherCopy();
    return controller ? KX_LOGGED(controller->scanCatalog(key)) : kKXNoError;
}

// Uses the member directly instead of catalogWatcherCopy because the shared lock is held through
// the whole loop, covering both the model and the controller. The first root that fails ends the
// loop, and later roots aren't asked to scan.
int KXExploreService::scanCatalogFoldersImmediate()
{
    SharedLock lock(this);
    if (!mModel || !mCatalogWatcherController)
        return kKXNoError;
    std::vector<KXExploreKey> roots;
    KX_TRY(mModel->getRootCatalogedFolders(roots, nullptr, nullptr));
    for (const KXExploreKey& root : roots)
        KX_TRY(mCatalogWatcherController->scanCatalog(root));
    return kKXNoError;
}

// Only the parameter is written here; the controller isn't started or stopped. A parameter that
// doesn't exist yet has to be added, as the update is used only for one that can be read.
void KXExploreService::enableCatalog(bool enable)
{
    KXExploreParams* params = KXExploreParams::globalInstance();
    int current = 0;
    if (params->getIntParam(KXExploreParams::kEnableWatchedFolders, current))
        params->updateParam(KXExploreParams::kEnableWatchedFolders, enable ? 1 : 0);
    else
        params->addParam(KXExploreParams::kEnableWatchedFolders, enable ? 1 : 0);
}

int KXExploreService::queueCatalogAudit(bool queueAnalysis)
{
    if (const auto controller = catalogWatcherCopy())
        controller->queueCatalogAudit(queueAnalysis, false);
    return kKXNoError;
}

int KXExploreService::catalogPhotoChanged(const KXExploreKey& key, int priority)
{
    if (const auto controller = catalogWatcherCopy())
        controller->catalogPhotoChanged(key, kPhotoChangedAgain, priority, false);
    return kKXNoError;
}

// Without a controller `status` is left as the caller passed it, so the caller should initialise
// it.
void KXExploreService::getCatalogStatus(KXExploreCatalogStatus& status)
{
    if (const auto controller = catalogWatcherCopy())
        controller->getCatalogStatus(status);
}

// Without a controller no scan is running, so the answer is 100 and not 0.
int KXExploreService::getWatchedFolderScanProgress(const KXQtPath& path)
{
    const auto controller = catalogWatcherCopy();
    return controller ? controller->watchedFolderScanProgress(path) : 100;
}

bool KXExploreService::isCatalogPaused()
{
    const auto controller = catalogWatcherCopy();
    return controller && controller->isPaused();
}

bool KXExploreService::isWatcherPaused(const KXQtPath& path)
{
    return mWatcherController && mWatcherController->isPaused(path);
}

// Saves the settings on a cataloged root and, when the preview policy changed, carries policy and
// analysis down to the folders below. A key that is no folder, or a folder that isn't a cataloged
// root, is refused before anything is written.
int KXExploreService::setCatalogSettings(const KXExploreKey& key, EKXExploreCatalogPreviewPolicy policy,
                                         int scanFrequency, int analysis)
{
    KX_REQUIRE(key.isValid() && isKeyFolderType(key), kKXErrBadParam);
    KXExploreBaseItem* read = nullptr;
    KX_TRY(readCopy(key, kExploreReadNoServer, read));
    auto item = adopted(read);
    KX_REQUIRE(item, kKXErrNotFound);
    auto* root = dynamic_cast<KXExploreFolder*>(item.get());
    KX_REQUIRE(root, kKXErrFailed);

    // The old policy is read under the same lock that sets the new one, so no other change can
    // slip between the two. The comparison with it further down decides whether the tree is
    // walked.
    EKXExploreCatalogPreviewPolicy previous = kKXExploreCatalogPreviewPolicyDefault;
    {
        KXExploreItemLocker locker(root);
        KX_REQUIRE(root->catalogRoot(), kKXErrFailed);
        previous = root->userPreviewSizePolicy();
        root->setUserPreviewSizePolicy(policy);
        root->setCatalogScanFrequency(scanFrequency);
        root->setCatalogAnalysis(analysis);
    }
    // The root is saved before anything below it. If this fails, neither the folders below nor the
    // controller have been touched.
    KX_TRY(update(root, kExploreUpdateNone, nullptr, kSettingsReason));

    const auto controller = catalogWatcherCopy();
    // With an unchanged policy the walk is skipped: the root is already saved, and the controller
    // only has to be told to take up its settings.
    if (policy == previous) {
        if (controller)
            controller->setCatalogSettings(key);
        return kKXNoError;
    }

    // A new policy and analysis reach every folder below the root; the scan frequency stays the root's. Child links
    // can form a loop; each folder is walked once.
    int status = kKXNoError;
    std::vector<KXExploreKey> stack {key};
    // The set starts with the root so that a link back to it isn't followed. With A holding B and
    // B holding A, the walk writes B once, finds A already in the set and ends.
    KXExploreKeySet walked {key};
    while (!stack.empty()) {
        const KXExploreKey current = stack.back();
        stack.pop_back();
        std::vector<KXExploreKey> children;
        if (status = getChildren(current, children); status != kKXNoError) {
            KX_LOGGED(status);
            // A folder whose children can't be listed is logged and left, and the walk goes on
            // with the rest of the stack.
            continue;
        }
        for (const KXExploreKey& child : children) {
            if (!isKeyFolderType(child) || !walked.insert(child).second)
                continue;
            // Pushed before the folder is read, so its own subfolders are still reached when
            // reading or saving it fails.
            stack.push_back(child);
            KXExploreFolder* readFolder = nullptr;
            if (status = readFolderCopy(child, readFolder); status != kKXNoError) {
                KX_LOGGED(status);
                continue;
            }
            auto folder = adopted(readFolder);
            if (!folder)
                continue;
            {
                KXExploreItemLocker locker(folder.get());
                folder->setUserPreviewSizePolicy(policy);
                folder->setCatalogAnalysis(analysis);
            }
            status = KX_LOGGED(update(folder.get(), kExploreUpdateNone, nullptr, kSettingsReason));
        }
    }
    if (controller) {
        // The controller hears of the change after the walk, when the folders have been saved, and
        // then gets an audit queued for the new policy.
        controller->setCatalogSettings(key);
        controller->queueCatalogAudit(false, true);
    }
    return status;
}

// Finds the settings that apply to a photo or folder by climbing from it to a deciding cataloged
// root. Reaching the top without one, or meeting a missing item, is a success with the default
// values.
int KXExploreService::getCatalogSettings(const KXExploreKey& key, bool lockItems,
                                         EKXExploreCatalogPreviewPolicy& policy, int& scanFrequency, int& analysis)
{
    // The defaults are set before the checks, so the three outputs hold usable values on the error
    // returns as well.
    policy = kKXExploreCatalogPreviewPolicyDefault;
    scanFrequency = kDefaultScanFrequency;
    analysis = kDefaultAnalysis;
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KX_REQUIRE(sRunning.load() && !sAboutToShutdown.load(), kKXErrNotReady);

    KXExploreKey current = key;
    // A photo has no settings of its own, so the climb starts at its parent. If the item doesn't
    // exist, the cleared key ends the climb before its first step and the defaults stand.
    if (!isKeyFolderType(key)) {
        KXExploreBaseItem* read = nullptr;
        KX_TRY(readCopy(key, kExploreReadNoServer, read));
        auto item = adopted(read);
        current.clear();
        if (item) {
            // lockItems matters only for this first item: a caller that already holds its lock
            // passes false, and the locker then gets null. The folders met on the climb are locked
            // regardless.
            KXExploreItemLocker locker(lockItems ? item.get() : nullptr);
            current = item->parent();
        }
    }

    // The topmost cataloged root at or above the key decides. Parent links can form a loop; each folder is climbed
    // through once.
    KXExploreKeySet climbed;
    while (current.isValid() && climbed.insert(current).second) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        {
            // The service's lock covers only the read from the model and is released before the
            // folder is locked and its parent read.
            SharedLock lock(this);
            KX_REQUIRE(mModel, kKXErrNoCatalogModel);
            KXExploreBaseItem* read = nullptr;
            KX_TRY(mModel->readCopy(current, kExploreReadDefault, read, nullptr));
            item = adopted(read);
        }
        if (!item)
            return kKXNoError;
        auto* folder = dynamic_cast<KXExploreFolder*>(item.get());
        KX_REQUIRE(folder, kKXErrWrongItemType);

        KXExploreKey parentKey;
        bool isRoot = false;
        {
            KXExploreItemLocker locker(folder);
            parentKey = folder->parent();
            isRoot = folder->catalogRoot();
        }
        // A root decides only if its direct parent is neither a root nor cataloged. With root S
        // directly inside root R, S is passed over and R's settings are returned; with an
        // uncataloged folder between them, S decides.
        if (isRoot) {
            KXSharedPtrCpp<KXExploreFolder> parent;
            if (parentKey.isValid()) {
                KXExploreFolder* readParent = nullptr;
                KX_TRY(readFolderCopy(parentKey, readParent));
                parent = adopted(readParent);
            }
            bool parentCataloged = false;
            if (parent) {
                KXExploreItemLocker locker(parent.get());
                parentCataloged = parent->catalogRoot() || parent->catalog();
            }
            if (!parentCataloged) {
                KXExploreItemLocker locker(folder);
                policy = folder->userPreviewSizePolicy();
                scanFrequency = folder->catalogScanFrequency();
                analysis = folder->catalogAnalysis();
                return kKXNoError;
            }
        }
        current = parentKey;
    }
    return kKXNoError;
}

// Walks the tree breadth first from `root`, calling the folder visitor for each folder, the root
// included, and the photo visitor for the photos found. An error from a read, a visitor or the
// progress report ends the walk and is returned. Folders are visited before their children are
// listed, so a visitor can keep the walk out of a subtree.
int KXExploreService::recursivelyVisitFolders(const KXExploreKey& root, const FolderVisitor& folderVisitor,
                                              const PhotoVisitor& photoVisitor, KXExploreServiceSession* session,
                                              __KXProgress* progress)
{
    KX_REQUIRE(root.isValid(), kKXErrBadParam);
    QElapsedTimer timer;
    timer.start();

    // A folder that the tree holds twice is visited once.
    std::deque<KXExploreKey> queue {root};
    std::unordered_set<KXExploreKey> visited;
    // A lambda holds the walk so that the early returns of KX_TRY still pass through the timing
    // log below.
    const auto visit = [&]() -> int {
        while (!queue.empty()) {
            const KXExploreKey key = queue.front();
            queue.pop_front();
            // Needed besides the check on the children: a folder held by two parents can be queued
            // twice before its first visit, and the second copy is dropped here.
            if (visited.contains(key))
                continue;
            KXExploreFolder* readFolder = nullptr;
            KX_TRY(readFolderCopy(key, readFolder, session));
            auto folder = adopted(readFolder);
            if (folder) {
                visited.insert(key);
                // Set afresh for each folder; the visitor clears it to skip what lies below, as
                // updateCatalogPreviewPolicy does at a nested root.
                bool descend = true;
                if (folderVisitor)
                    KX_TRY(folderVisitor(folder.get(), root, descend, session, progress));
                std::vector<KXExploreKey> children;
                if (descend) {
                    // The caller holds the root's lock.
                    KXExploreItemLocker locker(key == root ? nullptr : folder.get());
                    KX_TRY(folder->getChildren(children));
                }
                for (const KXExploreKey& child : children) {
                    if (visited.contains(child))
                        continue;
                    KXExploreBaseItem* readChild = nullptr;
                    KX_TRY(readCopy(child, kExploreReadNoServer, readChild, session));
                    auto item = adopted(readChild);
                    if (!item)
                        continue;
                    const ExploreItemType type = item->type();
                    if (type == kExploreItemTypeFolder) {
                        queue.push_back(child);
                    } else if (isPhotoAnalog(type) || isVideoAnalog(type)) {
                        // Marked even without a photo visitor, so a photo that lies in two folders
                        // is read and passed on only for the first.
                        visited.insert(child);
                        // A video isn't a photo: only photos and versions reach the photo visitor.
                        auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
                        if (photoVisitor && photo)
                            KX_TRY(photoVisitor(photo, root, session, progress));
                    }
                }
            }
            // The folder copy is released before progress is reported, as that call may end the
            // walk or take time.
            folder.reset();
            KX_TRY(reportStep(progress));
        }
        return kKXNoError;
    };
    const int status = visit();
    KXQtLog::log(2, KXExploreParams::logParams(), u"recursivelyVisitFolders() took ", timer.elapsed(), u" ms.\n");
    return status;
}

// Raises or lowers the folder's catalog count for one root. It is a count and not a switch because
// cataloged trees can overlap: a folder below two roots is raised twice, and removing one root
// lowers it once, leaving the other's share.
int KXExploreService::updateCatalogFlag(KXExploreFolder* folder, const KXExploreKey& root, bool add, bool&,
                                        KXExploreServiceSession* session, __KXProgress* progress)
{
    KX_REQUIRE(folder && root.isValid(), kKXErrBadParam);
    const KXExploreKey key = folder->id();
    if (key == root)
        return kKXNoError;
    {
        KXExploreItemLocker locker(folder);
        if (add)
            folder->incrementCatalog();
        else
            folder->decrementCatalog();
    }
    // On removal the controller is told to stop work on this key before the lowered count is
    // saved.
    if (!add) {
        if (const auto controller = catalogWatcherCopy())
            controller->stopProcessingPhoto(key);
    }
    KX_TRY(update(folder, kExploreUpdateNone, session, QString()));
    return reportStep(progress);
}

// The watch count's twin of updateCatalogFlag: the same rules for the root, the lock and the save,
// but with no controller to tell.
int KXExploreService::updateWatchFlag(KXExploreFolder* folder, const KXExploreKey& root, bool add, bool&,
                                      KXExploreServiceSession* session, __KXProgress* progress)
{
    KX_REQUIRE(folder && root.isValid(), kKXErrBadParam);
    if (folder->id() == root)
        return kKXNoError;
    {
        KXExploreItemLocker locker(folder);
        if (add)
            folder->incrementWatchCount();
        else
            folder->decrementWatchCount();
    }
    KX_TRY(update(folder, kExploreUpdateNone, session, QString()));
    return reportStep(progress);
}

// Hands the root's preview policy to one folder below it. The save carries a flag of its own, so a
// reader of the update can tell a policy change from other edits.
int KXExploreService::updateCatalogPreviewPolicy(KXExploreFolder* folder, const KXExploreKey& root,
                                                 EKXExploreCatalogPreviewPolicy policy, bool& descend,
                                                 KXExploreServiceSession* session, __KXProgress* progress)
{
    KX_REQUIRE(folder && root.isValid(), kKXErrBadParam);
    if (folder->id() == root)
        return kKXNoError;
    {
        KXExploreItemLocker locker(folder);
        // A cataloged root below keeps its own settings, and those of its tree.
        if (folder->catalogRoot()) {
            // Returning before the save leaves the nested root unwritten, and the cleared flag
            // makes recursivelyVisitFolders skip its children.
            descend = false;
            return kKXNoError;
        }
        folder->setUserPreviewSizePolicy(policy);
    }
    KX_TRY(update(folder, kPreviewPolicyChanged, session, QString()));
    return reportStep(progress);
}

// Stops from the outside in: the management thread, the folder watchers and the cataloger first,
// the database last, so that the work feeding the database is told to stop before the database
// itself pauses.
int KXExploreService::pause()
{
    // Held until `resume`, so the management thread stops before its next wait.
    mManagementPause.emplace(&mManagementLoopLock);
    mWatcherController->pauseAll();
    if (const auto controller = catalogWatcherCopy())
        controller->pause();
    sendPauseChanged();
    SharedLock lock(this);
    return mModel ? KX_LOGGED(mModel->pauseDB()) : kKXNoError;
}

// Undoes pause in the opposite order: the database has to take work again before the threads and
// watchers that use it are let go. A database that fails to resume doesn't hold back the rest; its
// error is returned at the end.
int KXExploreService::resume()
{
    int status = kKXNoError;
    {
        SharedLock lock(this);
        if (mModel)
            status = KX_LOGGED(mModel->resumeDB());
    }
    // Releases the management loop's lock taken in pause. Without this the management thread would
    // stay blocked.
    mManagementPause.reset();
    mWatcherController->resumeAll(false);
    if (const auto controller = catalogWatcherCopy())
        controller->resume(false);
    sendPauseChanged();
    return status;
}

// Pauses the catalog controller alone; the watchers, the database and the management thread go on.
// The change message is sent whatever the status, so a listener should ask isCatalogPaused for the
// real state.
int KXExploreService::pauseCatalog()
{
    const auto controller = catalogWatcherCopy();
    if (!controller)
        return kKXNoError;
    const int status = controller->pause();
    sendPauseChanged();
    return status;
}

int KXExploreService::resumeCatalog(bool force)
{
    const auto controller = catalogWatcherCopy();
    if (!controller)
        return kKXNoError;
    const int status = controller->resume(force);
    sendPauseChanged();
    return status;
}

// mCataloger has a mutex of its own, separate from the service's shared lock. It is held during
// the call so that the cataloger can't be replaced under it by a holder of the same mutex.
int KXExploreService::pauseCataloger()
{
    std::lock_guard lock(mCatalogerLock);
    return mCataloger ? mCataloger->pause() : kKXNoError;
}

int KXExploreService::resumeCataloger()
{
    std::lock_guard lock(mCatalogerLock);
    return mCataloger ? mCataloger->resume() : kKXNoError;
}

int KXExploreService::pauseWatchers()
{
    mWatcherController->pauseAll();
    return kKXNoError;
}

int KXExploreService::resumeWatchers(bool rescan)
{
    mWatcherController->resumeAll(rescan);
    return kKXNoError;
}

void KXExploreService::pauseWatchingPath(const KXQtPath& path, bool wait)
{
    mWatcherController->pauseWatchingPath(path, wait);
}

void KXExploreService::resumeWatchingPath(const KXQtPath& path)
{
    mWatcherController->resumeWatchingPath(path, false);
}
