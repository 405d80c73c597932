/*
 * Lets data sources resolve paths, read items, make folders and send changes through the service
 * without depending on it. The adapter forwards each call as it comes, and its result is the
 * service's own.
 */
#include "Common/KXServices/ExploreService/Sources/IKXExploreVolumeFolders.h"

#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

// The interface lies below the service, where the data sources that use it are; the service answers it from here.

namespace {

class ServiceVolumeFolders final : public IKXExploreVolumeFolders {
public:
    explicit ServiceVolumeFolders(KXExploreService* service)
        : mService(service)
    {
    }

    int keyFromPath(const KXQtPath& path, KXExploreKey& key) override { return mService->keyFromPath(path, key); }
    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) override
    {
        return mService->readCopy(key, flags, item);
    }
    int makeFolder(const KXQtPath& path, KXExploreBaseItem*& item, bool& created, bool flag) override
    {
        return mService->makeFolder(path, item, created, flag);
    }
    bool sendMessage(const KXExploreServiceChange& change, bool immediate) override
    {
        return mService->sendMessage(change, immediate);
    }

private:
    KXExploreService* mService; // Borrowed.
};

} // namespace

// A null service gives a null adapter, so callers test the result once and the forwarding methods
// need no test. The adapter takes no reference, so `service` must outlive each copy of the
// returned pointer.
std::shared_ptr<IKXExploreVolumeFolders> IKXExploreVolumeFolders::of(KXExploreService* service)
{
    if (!service)
        return nullptr;
    return std::make_shared<ServiceVolumeFolders>(service);
}
