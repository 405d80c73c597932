#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Platform/Core/CBaseCore.h"

#include <functional>
#include <vector>

class IKXExploreDatabaseSession;
class IKXExploreToolsForFilter;
class KXExploreBaseItem;
class KXExploreObjectCache;
class KXExploreResultView;
class KXExploreSearchNode;
class KXExploreSortParams;
struct __KXProgress;

/// What a search needs of a set of items: the local catalog, or the items that cloud sync knows.
///
/// Items and views that come back carry a reference for the caller. A null session means the model's own database.
class IKXExploreModel : public CBaseCore {
public:
    /// Borrowed.
    virtual KXExploreObjectCache* cache() const = 0;
    /// Makes `item` the live object of its key. If there is one already, `item` is released and replaced by that.
    virtual int registerItem(KXExploreBaseItem*& item, bool& registered, bool lock) = 0;
    /// Appends the items that exist.
    virtual int readCopy(const std::vector<KXExploreKey>& keys, int flags, std::vector<KXExploreBaseItem*>& items,
                         IKXExploreDatabaseSession* session)
        = 0;
    /// Finding nothing is a success with a null item.
    virtual int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item,
                         IKXExploreDatabaseSession* session)
        = 0;
    /// Reads ahead, for the reads of these keys that follow, the items that the model would read from its store, so
    /// that a long list is read at once rather than record by record. Each read that follows gives what it would have
    /// given; a failure here is met again by that read. A model without a store of its own reads nothing ahead. The
    /// keys are borrowed for the call.
    virtual void prefetch(const std::vector<const KXExploreKey*>& /*keys*/, IKXExploreDatabaseSession* /*session*/) {}
    /// The keys of the list that a read ahead would read from the store: those that the cache lacks, once each, in
    /// the store's order. False where it would read nothing ahead (a short list, a model without a store of its own).
    virtual bool unreadKeys(const std::vector<const KXExploreKey*>& /*keys*/,
                            std::vector<const KXExploreKey*>& /*unread*/, IKXExploreDatabaseSession* /*session*/)
    {
        return false;
    }
    /// Reads the records of `unreadKeys`' answer without taking them in, on several threads: `visit` gets each item
    /// read, with the place of its key, on the thread that read it, and the item's reference. A record that can't be
    /// read is not visited.
    virtual void readAside(const std::vector<const KXExploreKey*>& /*keys*/, IKXExploreDatabaseSession* /*session*/,
                           const std::function<void(size_t, KXExploreBaseItem*)>& /*visit*/)
    {
    }
    /// Takes in items that `readAside` read, each read under the key beside it (null items are passed over), as reads
    /// of those keys one after the other would take them in. The items are the caller's alone.
    virtual void takeInRead(const std::vector<const KXExploreKey*>& /*keys*/,
                            const std::vector<KXExploreBaseItem*>& /*items*/)
    {
    }
    virtual int searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                               IKXExploreToolsForFilter* tools, KXExploreResultView*& view, __KXProgress* progress,
                               IKXExploreDatabaseSession* session)
        = 0;
    virtual int getAllCatalogFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                     IKXExploreDatabaseSession* session)
        = 0;
    virtual int getRootCatalogedFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                        IKXExploreDatabaseSession* session)
        = 0;
};
