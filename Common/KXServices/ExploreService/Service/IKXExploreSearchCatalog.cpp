/*
 * Lets the search call the catalog service through an interface, by adapters that forward each
 * call unchanged. `running` wraps the shared service and keeps a reference to it, while `of` wraps
 * a service that the caller must keep alive. Both give null when there is no service, so the
 * adapter's methods use their pointer without testing it.
 */
#include "Common/KXServices/ExploreService/Search/IKXExploreSearchCatalog.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

// The interface lies below the service, where the search that uses it is; the service answers it from here.

namespace {

// Puts the service's own lock type behind the interface's abstract one. The lock is a member, so
// it lasts exactly as long as this object.
class ServiceSharedLock final : public IKXExploreSearchCatalog::SharedLock {
public:
    explicit ServiceSharedLock(const KXExploreService* service)
        : mLock(service)
    {
    }

private:
    KXExploreService::SharedLock mLock;
};

/// A catalog service behind the search's calls: held for as long as the caller keeps the adapter, or borrowed.
class ServiceSearchCatalog final : public IKXExploreSearchCatalog {
public:
    // `mService` must be declared before `mHeld`: members are initialized in declaration order,
    // and `held.get()` has to be read before `held` is moved from.
    explicit ServiceSearchCatalog(KXSharedPtrCpp<KXExploreService> held)
        : mService(held.get())
        , mHeld(std::move(held))
    {
    }
    // Leaves `mHeld` null, so nothing here prolongs the service's life.
    explicit ServiceSearchCatalog(KXExploreService* borrowed)
        : mService(borrowed)
    {
    }

    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) override
    {
        return mService->readCopy(key, flags, item);
    }
    int readCopy(const QString& guid, int flags, KXExploreBaseItem*& item) override
    {
        return mService->readCopy(guid, flags, item);
    }
    bool isPhotoAnalog(const KXExploreBaseItem* item) override { return mService->isPhotoAnalog(item); }
    bool isVideoAnalog(const KXExploreBaseItem* item) override { return mService->isVideoAnalog(item); }
    int getParentKey(const KXExploreKey& key, int flags, KXExploreKey& parent) override
    {
        return mService->getParentKey(key, flags, parent);
    }
    bool keyHasAncestor(const KXExploreKey& key, const KXExploreKey& ancestor) override
    {
        return mService->keyHasAncestor(key, ancestor);
    }
    int makeDefaultOrderMap(KXExploreBaseItem* item) override { return mService->makeDefaultOrderMap(item); }
    StringComparer stringComparer() const override { return mService->stringComparer(); }
    IKXExploreModel* model() const override { return mService->model(); }
    IKXExploreToolsForFilter* createToolsForFilter() override { return mService->createToolsForFilter(); }
    // The caller must keep the returned pointer for as long as it needs the lock; dropping the
    // result at once ends the lock at once.
    std::unique_ptr<SharedLock> sharedLock() const override { return std::make_unique<ServiceSharedLock>(mService); }
    int searchAdvancedSync(KXExploreSearchNode* node, const KXExploreSortParams& sort, KXExploreResultView*& view,
                           __KXProgress* progress) override
    {
        return mService->searchAdvancedSync(node, sort, view, progress);
    }

private:
    KXExploreService* mService;
    KXSharedPtrCpp<KXExploreService> mHeld;
};

} // namespace

// The reference taken here moves into the adapter, so the service object outlives the last copy of
// the returned pointer.
std::shared_ptr<IKXExploreSearchCatalog> IKXExploreSearchCatalog::running()
{
    KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef();
    if (!service)
        return nullptr;
    return std::make_shared<ServiceSearchCatalog>(std::move(service));
}

// Takes no reference: the adapter, and any lock made from it, must not be used after `service` is
// gone.
std::shared_ptr<IKXExploreSearchCatalog> IKXExploreSearchCatalog::of(KXExploreService* service)
{
    if (!service)
        return nullptr;
    return std::make_shared<ServiceSearchCatalog>(service);
}
