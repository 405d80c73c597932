#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/KXSharedPtr.h"

#include <vector>

class IKXExploreDatabaseSession;
class IKXExploreModel;
class IKXExploreToolsForFilter;
class KXExploreBaseItem;
class KXExploreRawJpgGroupingHelper;
class KXExploreResultSet;
class KXExploreResultView;
class KXExploreSearchNode;
class KXExploreSortParams;
struct __KXProgress;

/// Runs one search tree over the catalog and hands back a new sorted view of the matches.
///
/// It lives on the caller's stack for one search: the caller sets it up, calls one entry and lets it go. Album-only
/// searches go to the object cache, searches bound to folders or albums walk their children, catalog searches walk
/// the cataloged folders, and everything else asks the catalog database.
class KXExploreSearchEngine {
public:
    KXExploreSearchEngine();
    ~KXExploreSearchEngine();
    KXExploreSearchEngine(const KXExploreSearchEngine&) = delete;
    KXExploreSearchEngine& operator=(const KXExploreSearchEngine&) = delete;

    /// Retained.
    void setProgress(__KXProgress* progress);
    /// One reference.
    void setSession(IKXExploreDatabaseSession* session);
    /// Borrowed.
    void setModel(IKXExploreModel* model) { mModel = model; }
    /// Borrowed.
    void setToolsForFilter(IKXExploreToolsForFilter* tools) { mTools = tools; }
    /// One reference. A search of keys pairs RAW and JPEG files with it, and its view shares it.
    void setRawJpgGroupingHelper(KXExploreRawJpgGroupingHelper* helper);

    /// The view belongs to the caller.
    int searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort, KXExploreResultView*& view);
    /// Matches exactly the given keys; the view is left untouched on a failure.
    int searchKeys(KXExploreSearchNode* node, const KXExploreSortParams& sort, std::vector<KXExploreKey> keys,
                   KXExploreResultView*& view);

    int searchDatabase(KXExploreSearchNode* node, const KXExploreSortParams& sort, KXExploreResultView*& view);
    int searchChildren(KXExploreSearchNode* node, const KXExploreSortParams& sort, KXExploreResultView*& view);
    int searchChildren(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping, KXExploreResultSet* results);
    int searchCatalog(KXExploreSearchNode* node, const KXExploreSortParams& sort, KXExploreResultView*& view);
    int searchCatalog(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping, KXExploreResultSet* results);
    /// The common matcher: reads the keys in one go and enters the matches in `results`.
    int searchKeys(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                   const std::vector<KXExploreKey>& keys, KXExploreResultSet* results);
    /// The key of a stack's top photo, through the tools or else the catalog service.
    int topKey(const QString& guid, KXExploreKey& key) const;
    /// Drops the hidden members of collapsed stacks from `keys`.
    int collapseStacks(std::vector<KXExploreKey>& keys);
    int searchSmartAlbum(KXExploreBaseItem* item, KXExploreRawJpgGroupingHelper* grouping, KXExploreResultSet* results);

private:
    struct Aside;
    /// Collects the children of the node's parents (and albums), stack members hidden; empties the node's parents.
    /// With `aside`, the photos that a level's read ahead finds which don't match are left out of the cache and
    /// noted there instead (see `Aside`).
    int walkChildren(KXExploreSearchNode* node, bool withRightAlbum, std::vector<KXExploreKey>& found,
                     Aside* aside = nullptr);
    /// Reads a level of the walk ahead, as the model's read ahead does, matching its photos as they are read; false
    /// where the model reads nothing aside.
    bool readLevelAside(const std::vector<const KXExploreKey*>& ahead, Aside& aside);
    /// Takes into the cache, as the walk's read ahead would have, the photos that were left out of it.
    void takeAsideIn(Aside& aside);
    /// Whether the search may match the photos that its walk reads as the walk reads them.
    bool mayMatchAside(KXExploreSearchNode* node, bool groupsRawAndJpeg) const;
    /// The view form of `searchKeys`, over a walk's keys, with what the walk left aside.
    int searchKeys(KXExploreSearchNode* node, const KXExploreSortParams& sort, std::vector<KXExploreKey> keys,
                   KXExploreResultView*& view, Aside* aside);
    /// Matches a walk's keys on several threads, with what the walk left aside; `matched` false where there are too
    /// few candidates for that, and nothing is entered.
    int searchKeysAside(KXExploreSearchNode* node, const std::vector<KXExploreKey>& keys, KXExploreResultSet* results,
                        Aside& aside, bool& matched);
    /// `searchKeys` over a walk's keys, with what the walk left aside.
    int searchKeys(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                   const std::vector<KXExploreKey>& keys, KXExploreResultSet* results, Aside* aside);
    /// Matches the items one after the other, counting the candidates on offline volumes.
    int matchInOrder(KXExploreSearchNode* node, KXExploreRawJpgGroupingHelper* grouping,
                     const std::vector<KXExploreBaseItem*>& items, KXExploreResultSet* results, int& offline);
    int finishView(KXExploreResultSet* results, const KXExploreSortParams& sort, KXExploreResultView*& view);
    int finishGroupedView(KXExploreResultSet* results, KXExploreRawJpgGroupingHelper* grouping,
                          const KXExploreSortParams& sort, KXExploreResultView*& view);

    KXSharedPtrC<__KXProgress> mProgress;
    KXSharedPtrCpp<IKXExploreDatabaseSession> mSession;
    IKXExploreModel* mModel = nullptr;
    IKXExploreToolsForFilter* mTools = nullptr;
    KXSharedPtrCpp<KXExploreRawJpgGroupingHelper> mGroupingHelper;
};
