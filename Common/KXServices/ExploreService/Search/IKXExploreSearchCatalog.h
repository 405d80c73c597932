#pragma once

#include <QString>

#include <functional>
#include <memory>

class IKXExploreModel;
class IKXExploreToolsForFilter;
class KXExploreBaseItem;
class KXExploreKey;
class KXExploreResultView;
class KXExploreSearchNode;
class KXExploreService;
class KXExploreSortParams;
struct __KXProgress;

/// What searching, matching, sorting and the smart albums ask of the running catalog service. The search lies below
/// the service, so it reaches the service only through this; the service answers it with its operations of the same
/// names.
///
/// Any thread may call it. An item that comes back carries a reference for the caller.
class IKXExploreSearchCatalog {
public:
    using StringComparer = std::function<int(const QString&, const QString&, Qt::CaseSensitivity)>;

    /// Holds the service lock shared for its lifetime, unless this thread holds the lock already.
    class SharedLock {
    public:
        virtual ~SharedLock() = default;
    };

    /// The service, from when it runs until it is about to shut down, held for as long as the caller keeps the answer;
    /// else null.
    static std::shared_ptr<IKXExploreSearchCatalog> running();
    /// The given service, borrowed: it must outlive the answer. Null for a null service.
    static std::shared_ptr<IKXExploreSearchCatalog> of(KXExploreService* service);

    virtual ~IKXExploreSearchCatalog() = default;

    virtual int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) = 0;
    virtual int readCopy(const QString& guid, int flags, KXExploreBaseItem*& item) = 0;
    virtual bool isPhotoAnalog(const KXExploreBaseItem* item) = 0;
    virtual bool isVideoAnalog(const KXExploreBaseItem* item) = 0;
    virtual int getParentKey(const KXExploreKey& key, int flags, KXExploreKey& parent) = 0;
    /// True when `key` is `ancestor` or lies below it.
    virtual bool keyHasAncestor(const KXExploreKey& key, const KXExploreKey& ancestor) = 0;
    /// Gives the item's children the order of their names, and writes the item.
    virtual int makeDefaultOrderMap(KXExploreBaseItem* item) = 0;
    virtual StringComparer stringComparer() const = 0;
    /// Borrowed; the service's items.
    virtual IKXExploreModel* model() const = 0;
    /// With a reference for the caller, or null before the host gave the service a tools factory.
    virtual IKXExploreToolsForFilter* createToolsForFilter() = 0;
    virtual std::unique_ptr<SharedLock> sharedLock() const = 0;
    /// The caller owns the view; `progress` may be null.
    virtual int searchAdvancedSync(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                   KXExploreResultView*& view, __KXProgress* progress)
        = 0;
};
