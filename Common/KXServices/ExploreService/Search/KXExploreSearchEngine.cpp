#include "Common/KXServices/ExploreService/Search/KXExploreSearchEngine.h"

#include "Common/KXServices/ExploreService/Items/ExploreItemType.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Search/IExploreDatabase.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreDatabaseSession.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreSearchCatalog.h"
#include "Common/KXServices/ExploreService/Search/KXExploreFilter.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreRawJpgGroupingHelper.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QList>

#include <algorithm>
#include <deque>
#include <memory>
#include <unordered_set>
#include <utility>

namespace {

/// Logs every failure but a cancellation, and passes it on.
int logged(int status, int line)
{
    if (status != kKXNoError && status != kKXErrCancelled)
        KXLogEvent(status, __FILE_NAME__, line);
    return status;
}
#define KX_NOTED(status) logged((status), __LINE__)

/// Releases the items of a bulk read when the step ends.
struct ItemsReleaser {
    std::vector<KXExploreBaseItem*>& items;
    ~ItemsReleaser()
    {
        for (KXExploreBaseItem* item : items)
            if (item)
                item->Release();
    }
};

// Reading matches with this flag keeps cloud sync to what it holds locally.
constexpr int kCloudUnreadable = kKXErrForbidden;

} // namespace

KXExploreSearchEngine::KXExploreSearchEngine() = default;
KXExploreSearchEngine::~KXExploreSearchEngine() = default;

void KXExploreSearchEngine::setRawJpgGroupingHelper(KXExploreRawJpgGroupingHelper* helper)
{
    mGroupingHelper = KXSharedPtrCpp<KXExploreRawJpgGroupingHelper>::retain(helper);
}

void KXExploreSearchEngine::setProgress(__KXProgress* progress)
{
    mProgress = KXSharedPtrC<__KXProgress>::retain(progress);
}

void KXExploreSearchEngine::setSession(IKXExploreDatabaseSession* session)
{
    mSession = KXSharedPtrCpp<IKXExploreDatabaseSession>::retain(session);
}

int KXExploreSearchEngine::searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                          KXExploreResultView*& view)
{
    if (!mModel || !node || !node->valid())
        return KX_NOTED(kKXErrBadParam);
    const QSet<int> types = node->types();
    if (types.size() == 1 && types.contains(kExploreItemTypeAlbum)) {
        if (!mTools)
            return KX_NOTED(kKXErrBadParam);
        KXExploreObjectCache* cache = mModel->cache();
        if (!cache)
            return KX_NOTED(kKXErrNoObject);
        return KX_NOTED(cache->searchAdvanced(node, sort, mTools, view, nullptr));
    }
    if (!node->catalog() && !node->catalogRoot()) {
        if (!node->parents().isEmpty() || node->album().isValid())
            return KX_NOTED(searchChildren(node, sort, view));
        return KX_NOTED(searchDatabase(node, sort, view));
    }
    return KX_NOTED(searchCatalog(node, sort, view));
}

int KXExploreSearchEngine::finishView(KXExploreResultSet* results, const KXExploreSortParams& sort,
                                      KXExploreResultView*& view)
{
    view = new KXExploreResultView(results);
    if (sort.empty())
        return kKXNoError;
    if (mProgress)
        KXProgressSetStageName(mProgress, QStringLiteral("Sorting..."));
    return KX_NOTED(view->sort(sort, false));
}

int KXExploreSearchEngine::finishGroupedView(KXExploreResultSet* results, KXExploreRawJpgGroupingHelper* grouping,
                                             const KXExploreSortParams& sort, KXExploreResultView*& view)
{
    view = new KXExploreResultView(results);
    grouping->groupItems(view);
    view->setRawJpgGroupingHelper(grouping);
    if (sort.empty())
        return kKXNoError;
    if (mProgress)
        KXProgressSetStageName(mProgress, QStringLiteral("Sorting..."));
    return KX_NOTED(view->sort(sort, false));
}

int KXExploreSearchEngine::searchDatabase(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                          KXExploreResultView*& view)
{
    view = nullptr;
    if (!mSession)
        return KX_NOTED(kKXErrNoObject);
    auto database = KXSharedPtrCpp<IExploreDatabase>::adopt(mSession->databaseCopy());
    if (!database)
        return KX_NOTED(kKXErrNoObject);
    QList<KXExploreBaseItem*> items;
    const int error = database->searchAdvanced(node, sort, mProgress, mTools, items);
    std::vector<KXExploreBaseItem*> owned(items.begin(), items.end());
    const ItemsReleaser releaser {owned};
    if (error != kKXNoError)
        return error;
    auto results = KXMakeShared<KXExploreResultSet>();
    for (KXExploreBaseItem* item : owned)
        if (item)
            results->set(item->id(), item);
    return finishView(results.get(), sort, view);
}

int KXExploreSearchEngine::walkChildren(KXExploreSearchNode* node, bool withRightAlbum,
                                        std::vector<KXExploreKey>& found)
{
    std::deque<KXExploreKey> queue;
    for (const KXExploreKey& key : node->parents())
        queue.push_back(key);
    if (node->album().isValid())
        queue.push_back(node->album());
    if (withRightAlbum) {
        KXExploreSearchNode* right = node->getRightNode();
        if (right && right->album().isValid())
            queue.push_back(right->album());
    }
    // Links between catalog items can form a loop; each key is read once. The queue keeps the keys taken from its
    // front, which stay in place as it grows, so that the keys seen are told by their values where they lie.
    std::unordered_set<std::string_view> visited;
    int64_t count = 0;
    // Each queued key is read by itself; the keys queued since the last read ahead are read ahead at once, a level of
    // the walk at a time, when the walk comes to them.
    size_t readAheadFrom = 0;
    // Of the level read ahead, from `levelFrom`: whether each key is one not seen before, and what the cache held for
    // it then (a reference each), which the walk takes rather than looking each up again.
    size_t levelFrom = 0;
    std::vector<char> firstSeen;
    std::vector<KXExploreBaseItem*> held;
    const ItemsReleaser releaseHeld {held};
    KXExploreObjectCache* cache = mModel->cache();
    for (size_t taken = 0; taken < queue.size(); ++taken) {
        if (node->recursive() && taken == readAheadFrom) {
            std::vector<const KXExploreKey*> ahead;
            ahead.reserve(queue.size() - taken);
            for (size_t index = taken; index < queue.size(); ++index)
                ahead.push_back(&queue[index]);
            mModel->prefetch(ahead, mSession);
            readAheadFrom = queue.size();
            // The set grows once for the level rather than again and again as it is walked.
            visited.reserve(queue.size());
            // No key of the level is taken before the level is read ahead, and what is queued meanwhile lies past
            // it: the keys seen are told, and the held items looked up, for the whole level at once.
            levelFrom = taken;
            firstSeen.assign(ahead.size(), 0);
            // A key from the cloud is read through the model, which doesn't look it up in the cache by itself.
            std::vector<char> lookUp(ahead.size(), 0);
            std::vector<const KXExploreKey*> fresh;
            fresh.reserve(ahead.size());
            for (size_t index = 0; index < ahead.size(); ++index) {
                firstSeen[index] = ahead[index]->isValid() && visited.insert(ahead[index]->value()).second;
                lookUp[index] = firstSeen[index] && ahead[index]->origin() != KXExploreKey::kOriginCloudConnect;
                if (lookUp[index])
                    fresh.push_back(ahead[index]);
            }
            for (KXExploreBaseItem*& item : held) {
                if (item)
                    item->Release();
            }
            held.clear();
            std::vector<KXExploreBaseItem*> found;
            if (cache)
                cache->readCopies(fresh, found);
            held.assign(ahead.size(), nullptr);
            for (size_t index = 0, next = 0; index < ahead.size(); ++index) {
                if (lookUp[index] && next < found.size())
                    held[index] = found[next];
                next += lookUp[index] ? 1 : 0;
            }
        }
        const KXExploreKey& key = queue[taken];
        KXExploreBaseItem* raw = nullptr;
        if (node->recursive()) {
            if (!firstSeen[taken - levelFrom])
                continue;
            raw = std::exchange(held[taken - levelFrom], nullptr);
        } else if (!key.isValid() || !visited.insert(key.value()).second) {
            continue;
        }
        if (!raw) {
            if (const int error = mModel->readCopy(key, kExploreReadDefault, raw, mSession); error != kKXNoError)
                return KX_NOTED(error);
        }
        auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!item) {
            const KXQtLog::LogParams params = KXExplorePrivateUtils::logParams();
            if (*KXExplorePrivateUtils::logLevel() >= 1 && params.filter(1, params))
                KXQtLog::write(params,
                               QStringLiteral("KXExploreSearchEngine::searchChildren() cannot find object for key ")
                                   + key.show());
            continue;
        }
        std::vector<KXExploreKey> children;
        int listed = kKXNoError;
        {
            const KXExploreItemLocker locker(item.get());
            listed = item->getChildren(children);
        }
        if (listed == kKXNoError) {
            found.insert(found.end(), children.begin(), children.end());
            if (node->recursive())
                queue.insert(queue.end(), children.begin(), children.end());
        }
        item = nullptr;
        if (mProgress && count % 100 == 0) {
            if (const int error = KXProgressDoProgressUpdateStage(mProgress, count); error != kKXNoError)
                return KX_NOTED(error);
        }
        ++count;
    }
    node->clearParents();
    return KX_NOTED(collapseStacks(found));
}

int KXExploreSearchEngine::searchChildren(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                          KXExploreResultView*& view)
{
    std::vector<KXExploreKey> keys;
    if (const int error = walkChildren(node, false, keys); error != kKXNoError)
        return error;
    return KX_NOTED(searchKeys(node, sort, std::move(keys), view));
}

int KXExploreSearchEngine::searchChildren(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                                          KXExploreResultSet* results)
{
    std::vector<KXExploreKey> keys;
    if (const int error = walkChildren(node, true, keys); error != kKXNoError)
        return error;
    return KX_NOTED(searchKeys(node, grouping, keys, results));
}

int KXExploreSearchEngine::topKey(const QString& guid, KXExploreKey& key) const
{
    // Without the host's tools the catalog service answers itself, as the tools would ask it to.
    if (mTools)
        return mTools->keyForGuid(guid, key);
    const auto lookup = IKXExploreItemLookup::running();
    return lookup ? lookup->keyForGuid(guid, key) : kKXErrNotReady;
}

int KXExploreSearchEngine::collapseStacks(std::vector<KXExploreKey>& keys)
{
    std::vector<KXExploreKey> stackKeys;
    for (const KXExploreKey& key : keys)
        if (KXExploreKeyFactory::hasPrefix(key, KXExploreKeyFactory::kStackPrefix))
            stackKeys.push_back(key);
    if (stackKeys.empty())
        return kKXNoError;
    std::vector<KXExploreBaseItem*> items;
    const ItemsReleaser releaser {items};
    if (const int error = mModel->readCopy(stackKeys, kExploreReadDefault, items, mSession); error != kKXNoError)
        return KX_NOTED(error);
    int status = kKXNoError;
    for (KXExploreBaseItem* item : items) {
        auto* stack = dynamic_cast<KXExploreStack*>(item);
        if (!stack || stack->visualState() != KXExploreStack::kVisualStateDefault)
            continue;
        std::vector<KXExploreKey> children;
        QString topGuid;
        {
            const KXExploreItemLocker locker(stack);
            stack->getChildren(children);
            topGuid = stack->getTop();
        }
        KXExploreKey top;
        status = topKey(topGuid, top);
        for (const KXExploreKey& child : children) {
            if (child.compare(top))
                continue;
            const auto position = std::find(keys.begin(), keys.end(), child);
            if (position != keys.end())
                keys.erase(position);
        }
    }
    return KX_NOTED(status);
}

int KXExploreSearchEngine::searchCatalog(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                         KXExploreResultView*& view)
{
    view = nullptr;
    auto results = KXMakeShared<KXExploreResultSet>();
    const auto grouping = KXMakeShared<KXExploreRawJpgGroupingHelper>();
    grouping->initialize(node->groupRawPlusJpg());
    if (const int error = searchCatalog(node, grouping.get(), results.get()); error != kKXNoError)
        return error;
    return finishGroupedView(results.get(), grouping.get(), sort, view);
}

int KXExploreSearchEngine::searchCatalog(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                                         KXExploreResultSet* results)
{
    std::vector<KXExploreKey> folders;
    if (node->catalog()) {
        if (const int error = mModel->getAllCatalogFolders(folders, mProgress, mSession); error != kKXNoError)
            return KX_NOTED(error);
        // Narrowing to the folders strictly below one folder asks the catalog service for their ancestry, which
        // counts a folder as its own ancestor.
        const KXExploreKey below = node->catalogToSearch();
        if (below.isValid()) {
            if (const auto service = IKXExploreSearchCatalog::running())
                std::erase_if(folders, [&](const KXExploreKey& folder) {
                    return folder.compare(below) || !service->keyHasAncestor(folder, below);
                });
        }
    }
    if (node->catalogRoot()) {
        if (const int error = mModel->getRootCatalogedFolders(folders, mProgress, mSession); error != kKXNoError)
            return KX_NOTED(error);
    }
    if (folders.empty())
        return kKXNoError;
    node->setParents(folders);
    return KX_NOTED(searchChildren(node, grouping, results));
}

int KXExploreSearchEngine::searchKeys(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                      std::vector<KXExploreKey> keys, KXExploreResultView*& view)
{
    auto results = KXMakeShared<KXExploreResultSet>();
    // The view that asked shares its helper with the view that the search makes.
    KXSharedPtrCpp<KXExploreRawJpgGroupingHelper> grouping = mGroupingHelper;
    if (!grouping) {
        grouping = KXMakeShared<KXExploreRawJpgGroupingHelper>();
        grouping->initialize(node->groupRawPlusJpg());
    }
    if (const int error = searchKeys(node, grouping.get(), keys, results.get()); error != kKXNoError)
        return error;
    return finishGroupedView(results.get(), grouping.get(), sort, view);
}

int KXExploreSearchEngine::searchKeys(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                                      const std::vector<KXExploreKey>& keys, KXExploreResultSet* results)
{
    if (mProgress)
        KXProgressSetStageCount(mProgress, int64_t(keys.size()));
    const KXExploreSearchParams* params = node->getLeftParams();
    const int flags = params && params->cloudConnectObjectSet() && !params->cloudConnectObject() ? kExploreReadNoServer
                                                                                                 : kExploreReadDefault;
    std::vector<KXExploreBaseItem*> items;
    const ItemsReleaser releaser {items};
    if (const int error = mModel->readCopy(keys, flags, items, mSession);
        error != kKXNoError && error != kCloudUnreadable)
        return KX_NOTED(error);

    int offline = 0;
    if (node->threads() != 1 && items.size() >= 1000) {
        if (const int error = KXExplorePrivateUtils::searchMultiThreaded(node, items, grouping, mTools, results);
            error != kKXNoError)
            return KX_NOTED(error);
    } else if (const int error = matchInOrder(node, grouping, items, results, offline); error != kKXNoError) {
        return error;
    }
    // A RAW photo that matched still pairs with a JPEG twin that didn't.
    if (grouping && grouping->isRawPlusJpgEnabled()) {
        for (KXExploreBaseItem* item : items) {
            if (!item)
                continue;
            KXExploreKey key;
            {
                const KXExploreItemLocker locker(item);
                key = item->id();
            }
            if (!results->contains(key))
                grouping->collectItem(item);
        }
    }
    results->setOfflineMatches(offline);
    return kKXNoError;
}

int KXExploreSearchEngine::matchInOrder(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                                        const std::vector<KXExploreBaseItem*>& items, KXExploreResultSet* results,
                                        int& offline)
{

    // With RAW and JPEG grouped, a search for JPEG files passes over the JPEG halves of pairs.
    const bool dropJpegTwins
        = grouping && grouping->isRawPlusJpgEnabled() && KXExplorePrivateUtils::searchesForJpgFileType(node);
    const bool useObjectCache = node->searchType() == KXExploreSearchNode::kSearchTypeObjectCache;
    for (size_t i = 0; i < items.size(); ++i) {
        KXExploreBaseItem* item = items[i];
        if (!item)
            continue;
        if (item->type() == kExploreItemTypeSmartAlbum2 && node->recursive()) {
            if (const int error = KX_NOTED(searchSmartAlbum(item, grouping, results)); error != kKXNoError)
                return error;
            continue;
        }
        KXExploreKey key;
        bool isJpeg = false;
        {
            const KXExploreItemLocker locker(item);
            key = item->id();
            isJpeg = item->path().isJPG();
        }
        if (dropJpegTwins && item->type() == kExploreItemTypePhoto && isJpeg
            && KXExplorePrivateUtils::hasRawTwin(item, items))
            continue;
        if (KXExploreFilter::matchAdvanced(node, item, true, useObjectCache, mTools)) {
            if (grouping)
                grouping->collectItem(item);
            results->set(key, item);
        }
        if (!node->ignoreOfflineStatus()) {
            KXQtPath path;
            {
                const KXExploreItemLocker locker(item);
                path = item->path();
            }
            if (!path.isEmpty() && mTools && !mTools->isVolumeOnline(path.fullVolumeCached()))
                ++offline;
        }
        if (mProgress && i % 100 == 0) {
            if (const int error = KXProgressDoProgressUpdateStage(mProgress, int64_t(i)); error != kKXNoError)
                return KX_NOTED(error);
        }
    }
    return kKXNoError;
}

int KXExploreSearchEngine::searchSmartAlbum(KXExploreBaseItem* item, KXExploreRawJpgGroupingHelper* grouping,
                                            KXExploreResultSet* results)
{
    auto* album = dynamic_cast<KXExploreSmartAlbum2*>(item);
    if (!album || !album->searchNode())
        return KX_NOTED(kKXErrNoObject);
    KXExploreSearchEngine nested;
    nested.setProgress(mProgress);
    nested.setSession(mSession);
    nested.setModel(mModel);
    nested.setToolsForFilter(mTools);
    // The walk sets the tree's parents; the album's own tree is shared with everyone who shows the album.
    KXSharedPtrCpp<KXExploreSearchNode> node;
    {
        const KXExploreItemLocker locker(album);
        node = KXSharedPtrCpp<KXExploreSearchNode>::adopt(album->searchNode()->deepCopy());
    }
    return KX_NOTED(nested.searchCatalog(node.get(), grouping, results));
}
