/*
 * Passes the backup's validity test on to `KXExploreModel`, and its retain and release on to the
 * service's own reference count; with a null service, those two do nothing.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreServiceDbValidatorBridge.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

bool KXExploreServiceDbValidatorBridge::isDatabaseValid(const KXQtPath& folder)
{
    return KXExploreModel::isDatabaseValid(folder);
}

void KXExploreServiceDbValidatorBridge::retain()
{
    if (mService)
        mService->AddRef();
}

void KXExploreServiceDbValidatorBridge::release()
{
    if (mService)
        mService->Release();
}
