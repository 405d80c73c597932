#pragma once

#include "Common/KXServices/ExploreService/Database/KXExploreDBBackup.h"

class KXExploreService;

/// Lets a database backup test a database, and keeps the catalog service alive while a backup works.
class KXExploreServiceDbValidatorBridge : public IKXDatabaseValidatorBridge {
public:
    /// Borrows the service, which owns the bridge.
    explicit KXExploreServiceDbValidatorBridge(KXExploreService* service)
        : mService(service)
    {
    }

    bool isDatabaseValid(const KXQtPath& folder) override;
    void retain() override;
    void release() override;

private:
    KXExploreService* mService;
};
