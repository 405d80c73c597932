#pragma once

#include <memory>

class KXExploreBaseItem;
class KXExploreKey;
class KXExploreService;
class KXQtPath;
struct _KXExploreServiceChange;

/// What a data source's online-state listener asks of the catalog service when a volume comes or goes: the folder's
/// item, found or made, and the change message that announces it. The data sources lie below the service, so they reach
/// it only through this; the service answers it with its operations of the same names.
///
/// An item that comes back carries a reference for the caller.
class IKXExploreVolumeFolders {
public:
    /// The given service, borrowed: it must outlive the answer. Null for a null service.
    static std::shared_ptr<IKXExploreVolumeFolders> of(KXExploreService* service);

    virtual ~IKXExploreVolumeFolders() = default;

    virtual int keyFromPath(const KXQtPath& path, KXExploreKey& key) = 0;
    virtual int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) = 0;
    /// `flag` has no effect.
    virtual int makeFolder(const KXQtPath& path, KXExploreBaseItem*& item, bool& created, bool flag) = 0;
    /// Queues the change for the bus thread, or delivers it now on this thread.
    virtual bool sendMessage(const _KXExploreServiceChange& change, bool immediate) = 0;
};
