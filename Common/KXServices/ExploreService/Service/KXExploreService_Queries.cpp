/*
 * Answers catalog queries, for the most part by running search trees against the model.
 * searchAdvancedSync does the work: it catalogs missing metadata, searches, merges cloud results
 * and sorts. getAllAlbums and getCatalogedFolders pass it trees of one node, and
 * getCatalogedPhotos goes on from the folders found to their children. Views, albums and photos
 * are handed out as raw pointers with a reference the caller must release. buildRawJpgGroupedView
 * runs no search and makes its view from given keys.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/CloudConnect/IKXCloudConnect.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreRawJpgGroupingHelper.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceLog.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceSession.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QElapsedTimer>

namespace {

using ViewPtr = KXSharedPtrCpp<KXExploreResultView>;

/// Logs a timing line of the search at catalog log level 2.
void logTiming(const char* line, const QElapsedTimer& timer)
{
    if (KXExploreServiceLog::enabled(2))
        KXExploreServiceLog::write(2, QString::fromLatin1(line).arg(KXExploreServiceLog::elapsed(timer)));
}

/// Ends, when it goes, every progress stage that a search began.
class ProgressStages {
public:
    explicit ProgressStages(__KXProgress* progress)
        : mProgress(progress)
    {
    }
    // The call ends its progress stage once, whichever stages it began.
    ~ProgressStages()
    {
        if (mProgress)
            KXProgressDoProgressEndStage(mProgress);
    }
    Q_DISABLE_COPY_MOVE(ProgressStages)

    int begin(const QString& name)
    {
        if (!mProgress)
            return kKXNoError;
        return KXProgressDoProgressBeginNextStage(mProgress, name, 0);
    }
    bool cancelled() const { return mProgress && KXProgressGetCancel(mProgress); }

private:
    __KXProgress* mProgress;
};

/// A search tree of one node that selects by its parameters.
KXSharedPtrCpp<KXExploreSearchNode> nodeFor(const KXExploreSearchParams& params)
{
    return KXMakeShared<KXExploreSearchNode>(params);
}

} // namespace

// The view is set only at the very end, so an early return after it was cleared leaves the caller
// nothing to release. node is used before any check and must not be null. With an empty sort, an
// error of the cloud search can come back together with a view of the local results.
int KXExploreService::searchAdvancedSync(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                         KXExploreResultView*& view, __KXProgress* progress,
                                         KXExploreServiceSession* session)
{
    QElapsedTimer total;
    total.start();
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(createToolsForFilter());
    const SharedLock lock(this);
    // The local search works on its own copy of the tree, while the cloud search gets the caller's
    // original.
    const auto copy = KXSharedPtrCpp<KXExploreSearchNode>::adopt(node->deepCopy());
    view = nullptr;
    ProgressStages stages(progress);
    // Runs last, whatever the way out.
    const auto logTotal = qScopeGuard([&total] { logTiming("searchSync() took %1 ms.\n", total); });

    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    // Declared out here so that a session made for this call lives until the search is over;
    // session only borrows it.
    KXSharedPtrCpp<KXExploreServiceSession> ownSession;
    if (!session) {
        ownSession = KXSharedPtrCpp<KXExploreServiceSession>::adopt(makeSession());
        session = ownSession.get();
    }
    KX_REQUIRE(sort.threads() >= 1, kKXErrBadParam);
    if (KXExploreServiceLog::enabled(2))
        KXExploreServiceLog::write(2, QStringLiteral("searchAdvancedSync() %1\n").arg(copy->toString()));

    QElapsedTimer step;
    step.start();
    // Cataloging happens only if the tree or the sort order needs metadata and the model finds
    // some missing. It covers the tree's parent folders, and an error from it ends the search.
    if ((copy->requiresMetadata() || sort.requiresMetadata())
        && !model()->requiredMetadataPresent(copy.get(), session)) {
        stages.begin(tr("Getting Metadata..."));
        const QSet<KXExploreKey> parents = copy->parents();
        const std::vector<KXExploreKey> folders(parents.begin(), parents.end());
        if (const int error = catalogFolderSync(folders, kCatalogFolderMetadata | kCatalogOnlyWithoutMetadata,
                                                copy->threads(), progress);
            error != kKXNoError)
            return KX_LOGGED(error);
        logTiming("searchAdvancedSync::search() catalog metadata took %1 ms.\n", step);
    }

    if (progress) {
        if (const int error = stages.begin(tr("Searching...")); error != kKXNoError)
            return error;
    }
    step.restart();
    ViewPtr local;
    KX_TRY(model()->searchAdvanced(copy.get(), sort, tools.get(), local.outRef(), progress, session));
    logTiming("searchAdvancedSync::search() base search took %1 ms.\n", step);
    // The cancel flag is tested apart from the status, here and again after the cloud step. The
    // view found so far is then released and the caller gets none.
    if (stages.cancelled())
        return kKXErrCancelled;

    int status = kKXNoError;
    IKXCloudConnect* cloud = cloudConnect();
    if (node->isCloudConnectStateSynced() && cloud && cloud->isEnabled()) {
        step.restart();
        KXExploreResultView* rawCloud = nullptr;
        // The cloud search gets default sort parameters, since the wanted order is given to the
        // merge and applied to the whole list by the sort below.
        status = KX_LOGGED(cloud->searchAdvancedSync(node, KXExploreSortParams(), rawCloud, progress, nullptr));
        const auto cloudView = ViewPtr::adopt(rawCloud);
        logTiming("searchAdvancedSync::search() cloud search took %1 ms.\n", step);
        if (cloudView) {
            // merged stays null if there is no local view or the merge gives none. local is then
            // null too, and the check below returns kKXErrWrongItemType.
            KXExploreResultView* merged = nullptr;
            if (local)
                status = KX_LOGGED(local->combine(cloudView.get(), sort, merged));
            local = ViewPtr::adopt(merged);
        }
    }

    KX_REQUIRE(local, kKXErrWrongItemType);
    if (stages.cancelled())
        return kKXErrCancelled;
    if (!sort.empty()) {
        step.restart();
        KX_TRY(local->sort(sort, false));
        // The sort's success replaces the status of the cloud step, so a sorted search whose cloud
        // part failed returns the local results without an error.
        status = kKXNoError;
        logTiming("searchAdvancedSync::sort() took %1 ms.\n", step);
    }
    view = local.detach();
    return status;
}

// Lists the items in the order of the keys given. A key that fails to read or finds no item is
// left out, so five keys with one error and one missing item give a list of three. A key given
// twice is listed twice.
int KXExploreService::buildRawJpgGroupedView(const std::vector<KXExploreKey>& keys, bool option,
                                             KXExploreResultView*& view, KXExploreServiceSession* session)
{
    view = nullptr;
    const auto set = KXMakeShared<KXExploreResultSet>();
    const auto grouping = KXMakeShared<KXExploreRawJpgGroupingHelper>();
    grouping->initialize(option);
    std::vector<KXExploreKey> listed;
    listed.reserve(keys.size());
    for (const KXExploreKey& key : keys) {
        KXExploreBaseItem* raw = nullptr;
        if (const int error = readCopy(key, kExploreReadNoServer, raw, session); error != kKXNoError) {
            KX_LOGGED(error);
            continue;
        }
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!item)
            continue;
        grouping->collectItem(item.get());
        set->set(key, item.get());
        listed.push_back(key);
    }
    auto made = KXMakeShared<KXExploreResultView>(set.get());
    made->setSortedResultList(std::move(listed));
    grouping->groupItems(made.get());
    made->setRawJpgGroupingHelper(grouping.get());
    view = made.detach();
    return kKXNoError;
}

// Each album comes with a reference the caller must release, also after an error, when those read
// so far stay in the list. Pointers already in the list are dropped without a release, so it
// should hold no owned ones on entry.
int KXExploreService::getAllAlbums(std::vector<KXExploreAlbum*>& albums, KXExploreServiceSession* session)
{
    // searchAdvancedSync takes this lock again on the same thread, so the shared lock has to allow
    // nesting.
    const SharedLock lock(this);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    albums.clear();
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypeAlbum}, kSearchOpIs);
    params.setVirtual(false);
    const auto node = nodeFor(params);
    KXExploreResultView* raw = nullptr;
    KX_TRY(searchAdvancedSync(node.get(), KXExploreSortParams(), raw, nullptr, session));
    const auto found = ViewPtr::adopt(raw);
    KX_REQUIRE(found, kKXErrWrongItemType);
    for (int index = 0; index < found->count(); ++index) {
        KXExploreKey key;
        found->keyAt(index, key);
        KXExploreAlbum* album = nullptr;
        KX_TRY(readAlbumCopy(key, kExploreReadDefault, album, session));
        if (album)
            albums.push_back(album);
    }
    IKXCloudConnect* cloud = cloudConnect();
    if (cloud && cloud->isEnabled()) {
        std::vector<KXExploreAlbum*> cloudAlbums;
        // A failed cloud call may still have filled in some albums. They are released here,
        // because they never reach the caller's list.
        if (const int error = cloud->getAllAlbums(cloudAlbums); error != kKXNoError) {
            for (KXExploreAlbum* album : cloudAlbums)
                album->Release();
            return KX_LOGGED(error);
        }
        albums.insert(albums.end(), cloudAlbums.begin(), cloudAlbums.end());
    }
    return kKXNoError;
}

int KXExploreService::getCatalogedFolders(std::vector<KXExploreKey>& keys, __KXProgress*, KXExploreServiceSession*)
{
    const SharedLock lock(this);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    // Cleared before the search, so a search that fails leaves the list empty.
    keys.clear();
    // The listing needs neither the caller's progress nor its session. It matches the folders themselves, which the
    // start-up has all loaded, so it searches the object cache; a catalog search would look inside them.
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypeFolder}, kSearchOpIs);
    params.setCatalog(true);
    const auto node = nodeFor(params);
    node->setSearchType(KXExploreSearchNode::kSearchTypeObjectCache);
    KXExploreResultView* raw = nullptr;
    KX_TRY(searchAdvancedSync(node.get(), KXExploreSortParams(), raw, nullptr, nullptr));
    // A search that succeeds hands out a view.
    const auto found = ViewPtr::adopt(raw);
    for (int index = 0; index < found->count(); ++index) {
        KXExploreKey key;
        found->keyAt(index, key);
        keys.push_back(key);
    }
    return kKXNoError;
}

// Appends to photos without clearing it, and each photo carries a reference for the caller, also
// when an error or the progress answer ends the walk. Only direct children are looked at, so a
// subfolder's photos come in only if the folder search found that subfolder too.
int KXExploreService::getCatalogedPhotos(QList<KXExplorePhoto*>& photos, __KXProgress* progress)
{
    std::vector<KXExploreKey> folders;
    KX_TRY(getCatalogedFolders(folders, progress, nullptr));
    for (const KXExploreKey& folderKey : folders) {
        KXExploreFolder* rawFolder = nullptr;
        KX_TRY(readFolderCopy(folderKey, rawFolder));
        const auto folder = KXSharedPtrCpp<KXExploreFolder>::adopt(rawFolder);
        // This method doesn't hold the service lock across the walk, so a folder may be gone by
        // the time it is read.
        if (!folder)
            continue;
        std::vector<KXExploreKey> children;
        {
            const KXExploreItemLocker locker(folder.get());
            KX_TRY(folder->getChildren(children));
        }
        for (const KXExploreKey& childKey : children) {
            KXExploreBaseItem* raw = nullptr;
            KX_TRY(readCopy(childKey, kExploreReadDefault, raw));
            auto child = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
            if (child && isPhotoAnalog(child->type())) {
                // The class is checked while the smart pointer still owns the child, so a mismatch
                // releases it; only then is the reference handed over.
                KX_REQUIRE(dynamic_cast<KXExplorePhoto*>(child.get()), kKXErrWrongItemClass);
                photos.append(static_cast<KXExplorePhoto*>(child.detach()));
            }
            if (progress) {
                // Reports the photos found so far after each child, photo or not: with an empty
                // list at the start, a photo, a subfolder and a photo give 1, 1, 2. An answer
                // other than kKXNoError ends the walk.
                if (const int answer = KXProgressDoProgressUpdateStage(progress, photos.size()); answer != kKXNoError)
                    return answer;
            }
        }
    }
    return kKXNoError;
}
