#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

KXExploreService::KXExploreCatalogJob::KXExploreCatalogJob(const KXExploreKey& key, int flags,
                                                           KXExploreService* service)
    : mKey(key)
    , mFlags(flags)
    , mService(service)
{
    setAutoDelete(true);
}

void KXExploreService::KXExploreCatalogJob::run()
{
    mService->extractMetadataImpl(mKey, mFlags, nullptr);
}

int KXExploreService::explore(const KXQtPath&, const _ExploreParams&, KXExploreDataSourceResults*& results,
                              __KXProgress*)
{
    results = nullptr;
    return KX_NOT_BUILT("exploring a folder");
}

int KXExploreService::explore(const KXQtPath&, const _ExploreParams&, KXExploreKey& key, __KXProgress*)
{
    key.clear();
    return KX_NOT_BUILT("exploring a folder");
}

int KXExploreService::processExploreResults(KXExploreDataSourceResults*)
{
    return KX_NOT_BUILT("exploring a folder");
}

int KXExploreService::catalogFileAsync(const KXExploreKey&, int, int)
{
    return KX_NOT_BUILT("cataloging");
}

int KXExploreService::catalogFileSync(const KXExploreKey&, int, __KXProgress*)
{
    return KX_NOT_BUILT("cataloging");
}

int KXExploreService::catalogFilesSync(const std::vector<KXExploreKey>&, int, int, __KXProgress*)
{
    return KX_NOT_BUILT("cataloging");
}

int KXExploreService::catalogFolderSync(const std::vector<KXExploreKey>&, int, int, __KXProgress*)
{
    return KX_NOT_BUILT("cataloging");
}

int KXExploreService::catalogFolderMetadata(const std::vector<KXExploreKey>&, int, int, __KXProgress*)
{
    return KX_NOT_BUILT("cataloging");
}

int KXExploreService::fastForward(const KXQtPath&)
{
    return KX_NOT_BUILT("cataloging");
}

int KXExploreService::fastForwardMetafiles(const KXQtPath&, const QDateTime&, unsigned)
{
    return KX_NOT_BUILT("cataloging");
}
