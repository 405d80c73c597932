#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"

#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include <mutex>

// The interface lies below the catalog's folders, where the items that use it are; the running service answers it
// from here.

namespace {

std::mutex& runningMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<IKXExploreItemLookup>& runningService()
{
    static std::shared_ptr<IKXExploreItemLookup> service;
    return service;
}

/// The running catalog service behind the look-ups, held for as long as the caller keeps the adapter.
class ServiceLookup final : public IKXExploreItemLookup {
public:
    explicit ServiceLookup(KXSharedPtrCpp<KXExploreService> service)
        : mService(std::move(service))
    {
    }

    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) override
    {
        return mService->readCopy(key, flags, item);
    }
    int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo) override
    {
        return mService->readPhotoCopy(key, photo);
    }
    int readPhotoCopy(const QString& guid, bool allowCloud, KXExplorePhoto*& photo) override
    {
        return mService->readPhotoCopy(guid, allowCloud, photo);
    }
    int keyForGuid(const QString& guid, KXExploreKey& key) override { return mService->keyForGuid(guid, key); }
    int guidForKey(const KXExploreKey& key, QString& guid) override { return mService->guidForKey(key, guid); }
    int keyFromPath(const KXQtPath& path, KXExploreKey& key) override { return mService->keyFromPath(path, key); }
    int guidFromPath(const KXQtPath& path, QString& guid) override { return mService->guidFromPath(path, guid); }
    int makePhotoPath(const KXExploreKey& key, int flags, KXQtPath& path) override
    {
        return mService->makePhotoPath(key, flags, path);
    }

private:
    KXSharedPtrCpp<KXExploreService> mService;
};

} // namespace

std::shared_ptr<IKXExploreItemLookup> IKXExploreItemLookup::running()
{
    {
        std::lock_guard lock(runningMutex());
        if (runningService())
            return runningService();
    }
    // Without a stand-in, the catalog service answers while it runs and shutdown hasn't begun.
    KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef();
    if (!service)
        return nullptr;
    return std::make_shared<ServiceLookup>(std::move(service));
}

void IKXExploreItemLookup::setRunning(std::shared_ptr<IKXExploreItemLookup> service)
{
    std::lock_guard lock(runningMutex());
    runningService() = std::move(service);
}
