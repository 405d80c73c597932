#include "Common/KXServices/ExploreService/Service/IKXExploreItemLookup.h"

#include <mutex>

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

} // namespace

std::shared_ptr<IKXExploreItemLookup> IKXExploreItemLookup::running()
{
    std::lock_guard lock(runningMutex());
    return runningService();
}

void IKXExploreItemLookup::setRunning(std::shared_ptr<IKXExploreItemLookup> service)
{
    std::lock_guard lock(runningMutex());
    runningService() = std::move(service);
}
