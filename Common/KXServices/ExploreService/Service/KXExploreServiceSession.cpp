/*
 * Opens the session's connection under the service's shared lock, so that the model is fetched and
 * used in one hold.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreServiceSession.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

KXExploreServiceSession::KXExploreServiceSession(KXExploreService* service)
    : mService(service)
{
}

KXExploreServiceSession::~KXExploreServiceSession() = default;

int KXExploreServiceSession::init()
{
    KX_REQUIRE(mService, kKXErrWrongItemType);
    const KXExploreService::SharedLock shared(mService);
    KXExploreModel* model = mService->model();
    KX_REQUIRE(model, kKXErrWrongItemType);
    return model->makeConnection(mDatabase.outRef());
}

IExploreDatabase* KXExploreServiceSession::databaseCopy()
{
    // The copy's reference is detached for the caller, who must release it; null until `init` has
    // succeeded.
    return KXSharedPtrCpp<IExploreDatabase>(mDatabase).detach();
}
