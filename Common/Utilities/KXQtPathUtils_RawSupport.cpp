#include "Common/KXServices/ExploreService/Database/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Document/KXImageFormat.h"

// These two questions about a file ask the document library, and for a camera's support level the catalog, whose
// metadata of the photo names the camera.

int KXQtPathUtils::isRawTier1(const KXQtPath& path, bool& isTier1)
{
    isTier1 = false;
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(service, kKXErrNoObject);
    if (path.isDNG()) {
        const CFURLPtr url = CFURLPtr::adopt(path.createCFUrl());
        KX_REQUIRE(url, kKXErrMemory);
        KX_TRY(KXImageFormatIsDNGRaw(url.get(), &isTier1));
        return kKXNoError;
    }
    KXExploreKey key;
    KX_TRY(service->keyFromPath(path, key));
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(service->readCopy(key, kExploreReadCompleteMetadata, raw));
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    if (!item)
        return kKXNoError;
    const auto metadataOf = [&item] {
        const KXExploreItemLocker locker(item.get());
        return KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy());
    };
    auto metadata = metadataOf();
    if (!metadata || metadata->make().isEmpty() || metadata->model().isEmpty()) {
        const int status = service->catalogFileSync(key, KXExploreService::kExtractFillEmptyOnly, nullptr);
        // A photo whose file has gone names no camera: it is no tier-1 RAW, which is no failure.
        if (status != kKXNoError && !path.exists())
            return kKXNoError;
        KX_TRY(status);
        if (!metadata)
            metadata = metadataOf();
        if (!metadata)
            return kKXNoError;
    }
    const CFStringPtr make = KXQtStringUtils::createCFStringSharedFromQString(metadata->make());
    const CFStringPtr model = KXQtStringUtils::createCFStringSharedFromQString(metadata->model());
    KX_TRY(KXImageFormatIsTier1(make.get(), model.get(), &isTier1));
    return kKXNoError;
}

int KXQtPathUtils::isSmartPhotoPSD(const KXQtPath& path, bool& isSmartPhoto)
{
    isSmartPhoto = false;
    const CFURLPtr url = CFURLPtr::adopt(path.createCFUrl());
    KX_REQUIRE(url, kKXErrBadParam);
    KX_TRY(KXImageFormatIsSmartPhotoPSD(url.get(), &isSmartPhoto));
    return kKXNoError;
}
