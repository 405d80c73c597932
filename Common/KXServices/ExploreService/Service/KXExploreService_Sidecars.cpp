#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::writeXmpSidecar(KXExploreBaseItem*)
{
    return KX_NOT_BUILT("sidecars");
}

void KXExploreService::updateSidecars()
{
    KX_NOT_BUILT("sidecars");
}

int KXExploreService::updateFromSidecar(const KXExploreKey& key)
{
    return updateFromSidecar(key, false);
}

int KXExploreService::updateFromSidecar(const KXExploreKey&, bool)
{
    return KX_NOT_BUILT("sidecars");
}

int KXExploreService::updateFromSidecar(const KXExploreKey&, int, bool& changed)
{
    changed = false;
    return KX_NOT_BUILT("sidecars");
}

int KXExploreService::updateFromXmpSidecar(const KXExploreKey&, const __CFURL*, bool, bool& changed)
{
    changed = false;
    return KX_NOT_BUILT("sidecars");
}

int KXExploreService::resolveSidecarConflict(const KXExploreKey&, bool& changed)
{
    changed = false;
    return KX_NOT_BUILT("sidecars");
}

int KXExploreService::saveToSidecar(const KXExploreKey&, KXExploreMetadataProperties*, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("sidecars");
}

int KXExploreService::createSidecarPathForImage(const __CFURL*, const __CFURL*& out)
{
    out = nullptr;
    return KX_NOT_BUILT("sidecars");
}
