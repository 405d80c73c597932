#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Utilities/IKXPathCatalog.h"
#include "Common/Utilities/KXQtPath.h"

// The catalog's answers to the path utilities and the bookmarks, which lie below the catalog service.

namespace {

class KXExplorePathCatalog final : public IKXPathCatalog {
public:
    bool isRunning() const override { return static_cast<bool>(KXExploreService::sharedInstanceAddRef()); }

    int cameraOfPhoto(const KXQtPath& path, QString& make, QString& model) override
    {
        make.clear();
        model.clear();
        const KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef();
        KX_REQUIRE(service, kKXErrNoObject);
        KXExploreKey key;
        KX_TRY(service->keyFromPath(path, key));
        KXExploreBaseItem* raw = nullptr;
        KX_TRY(service->readCopy(key, kExploreReadCompleteMetadata, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!item)
            return kKXNoError;
        // The copy of the record takes the item's lock itself.
        const auto metadataOf
            = [&item] { return KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy()); };
        auto metadata = metadataOf();
        if (!metadata || metadata->make().isEmpty() || metadata->model().isEmpty()) {
            const int status = service->catalogFileSync(key, KXExploreService::kExtractFillEmptyOnly, nullptr);
            // A photo whose file has gone names no camera, which is no failure.
            if (status != kKXNoError && !path.exists())
                return kKXNoError;
            KX_TRY(status);
            if (!metadata)
                metadata = metadataOf();
            if (!metadata)
                return kKXNoError;
        }
        make = metadata->make();
        model = metadata->model();
        return kKXNoError;
    }

    CFDataPtr securityTokenOfPhoto(const KXQtPath& path) override
    {
        const KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef();
        if (!service || path.isEmpty())
            return nullptr;
        // A path that the catalog can't key, or whose item it lacks, has no token.
        KXExploreKey key;
        service->keyFromPath(path, key);
        if (key.isEmpty())
            return nullptr;
        KXExploreBaseItem* raw = nullptr;
        service->readCopy(key, kExploreReadDefault, raw);
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!item)
            return nullptr;
        const KXExploreItemLocker locker(item.get());
        return CFDataPtr::retain(item->securityToken());
    }

    void storeSecurityToken(const KXQtPath& path) override
    {
        const KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef();
        if (!service)
            return;
        KXExploreKey key;
        service->keyFromPath(path, key);
        if (!key.isValid())
            return;
        KXExploreBaseItem* raw = nullptr;
        if (service->readCopy(key, kExploreReadDefault, raw) != kKXNoError || !raw)
            return;
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        {
            const KXExploreItemLocker locker(item.get());
            item->setSecurityToken(path.securityToken());
        }
        // A failure to store it only costs asking for access again.
        service->update(item.get(), 0, QString());
    }
};

KXExplorePathCatalog sPathCatalog;

// Before any caller can ask, as the library loads: the utilities have no other way to find the catalog.
const bool sRegistered = (IKXPathCatalog::setInstance(&sPathCatalog), true);

} // namespace
