#include "Common/KXServices/ExploreService/Database/IKXExploreRunningMetadata.h"

#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

// The interface lies below the service, where the upgrade steps that use it are; the service answers it from here.

namespace {

class ServiceMetadata final : public IKXExploreRunningMetadata {
public:
    explicit ServiceMetadata(KXSharedPtrCpp<KXExploreService> service)
        : mService(std::move(service))
    {
    }

    KXExploreMetadataModel* metadataModel() const override { return mService->metadataModel(); }

private:
    KXSharedPtrCpp<KXExploreService> mService;
};

} // namespace

std::shared_ptr<IKXExploreRunningMetadata> IKXExploreRunningMetadata::running()
{
    KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef();
    if (!service)
        return nullptr;
    return std::make_shared<ServiceMetadata>(std::move(service));
}
