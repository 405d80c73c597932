#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Remote/Http/KXHttp.h"

/// What the tests do to the sync facade that no host does: a test program starts many facades, one after another, in
/// one process.
struct KXCloudConnectTestAccess {
    /// Lets every facade of the process go, as the end of the process does: the next `startup` makes a new one. A
    /// facade that still runs is stopped first.
    static void release() { KXCloudConnect::releaseInstances(); }
    /// Takes cloud categories into the settings service as the category sync does once it has fetched them.
    static int takeCategories(KXCloudConnect& facade, const std::vector<KXNDPresetCategory*>& categories)
    {
        KXHttp http;
        return facade.syncPresetCategoriesImpl(categories, &http, nullptr);
    }
    /// The lock under which the facade keeps its login command: held, it stops the login's end where it forgets the
    /// command.
    static std::mutex& loginCommandMutex(KXCloudConnect& facade) { return facade.mLoginCmdMutex; }
    /// Reconciles a folder of this catalog with its cloud record, as applying an Update message of the folder does.
    static int reconcileFolder(KXCloudConnect& facade, KXExploreFolder* cloud) { return facade.reconcileFolder(cloud); }
    /// The keys of the messages of one type, as applying a batch of messages picks the updated items.
    static std::set<KXExploreKey> filterMessages(KXCloudConnect& facade, int type,
                                                 const std::vector<KXCloudConnectChange>& changes)
    {
        return facade.filterMessages(type, changes);
    }
    /// Deletes this catalog's synced photos from the server, as the photo step of a whole reset does.
    static int resetPhotos(KXCloudConnect& facade) { return facade.resetPhotos(nullptr); }
    /// Runs the host's data migration as the first run does.
    static int migratePreviousData(KXCloudConnect& facade, bool arg, bool& migrated)
    {
        return facade.migratePreviousData(arg, migrated);
    }
};

/// Stops the sync of the process as its host does (`shutdown`) and ends it as the end of the process would, so that
/// the next `startup` begins anew; nothing happens before the first `startup`.
inline void endSyncProcess()
{
    if (KXCloudConnect* facade = KXCloudConnect::sharedInstance()) {
        if (KXExploreService* catalog = facade->catalog())
            catalog->setCloudConnect(nullptr);
        facade->shutdown();
    }
    KXCloudConnectTestAccess::release();
}
