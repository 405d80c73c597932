#pragma once

#include "Common/KXServices/ExploreService/Search/IKXExploreDatabaseSession.h"
#include "Platform/Core/KXSharedPtr.h"

class KXExploreService;

/// Several reads on one connection to the catalog database. Made by `KXExploreService::makeSession`; one thread uses
/// it at a time.
class KXExploreServiceSession : public IKXExploreDatabaseSession {
public:
    /// Borrows the service, which outlives its sessions.
    explicit KXExploreServiceSession(KXExploreService* service);
    ~KXExploreServiceSession() override;

    /// Takes a connection from the catalog model.
    int init();
    IExploreDatabase* databaseCopy() override;
    bool valid() override { return bool(mDatabase); }

private:
    KXExploreService* mService;
    KXSharedPtrCpp<IExploreDatabase> mDatabase;
};
