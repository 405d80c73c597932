/*
 * Turns a data source going online or offline into one catalog message about the folder at its
 * path. Both callbacks share one routine, which looks the folder up, creates it if the catalog has
 * none, and then sends. A step that fails ends the routine before the send, so no message goes out
 * for that change; the callbacks can't return the status and log it instead.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceOnlineStateListener.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreServiceChange.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"

void KXExploreDataSourceOnlineStateListener::dataSourceOnline(const KXQtPath& path)
{
    if (const int status = announce(path, true); status != kKXNoError)
        KXQtLog::log(0, KXExploreParams::logParams(),
                     "KXExploreDataSourceOnlineStateListener::dataSourceOnline() error: ", status);
}

void KXExploreDataSourceOnlineStateListener::dataSourceOffline(const KXQtPath& path)
{
    if (const int status = announce(path, false); status != kKXNoError)
        KXQtLog::log(0, KXExploreParams::logParams(),
                     "KXExploreDataSourceOnlineStateListener::dataSourceOffline() error: ", status);
}

int KXExploreDataSourceOnlineStateListener::announce(const KXQtPath& path, bool online)
{
    KXExploreServiceChange change;
    KX_TRY(mService->keyFromPath(path, change.key));
    KXExploreBaseItem* found = nullptr;
    KX_TRY(mService->readCopy(change.key, 0, found));
    // Takes over the reference that the read handed out, so that each way out drops it; a read can
    // succeed and still leave this null.
    auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(found);
    if (item) {
        change.guid = item->guid();
    } else {
        KXExploreBaseItem* made = nullptr;
        bool created = false;
        KX_TRY(mService->makeFolder(path, made, created, true));
        item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(made);
    }
    change.message = online ? kExploreDataSourceOnline : kExploreDataSourceOffline;
    change.hasHint = 1;
    change.itemType = kExploreItemTypeFolder;
    mService->sendMessage(change, false);
    return kKXNoError;
}
