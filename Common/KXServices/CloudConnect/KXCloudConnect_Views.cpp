/*
 * Answers queries for root folders, photo searches and the publish mode. Root folders come from
 * the local model first; only if it yields none is the server asked, and folders of other clients
 * are then stored in the model and announced through the catalog.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXErrors.h"

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

int KXCloudConnect::getRootFolders(std::vector<KXExploreKey>& keys)
{
    // Adopted at once, so that the early returns below release the tools too.
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(createToolsForFilter());
    if (!mService || !isReady())
        return KX_LOGGED(kKXErrNotReady);
    std::vector<KXExploreKey> found;
    if (mModel) {
        // A failure here is logged but not returned: if nothing was found, the server can still
        // answer.
        if (const int error = mModel->getRootFolders(tools.get(), found);
            error != kKXNoError && error != kKXErrCancelled)
            KX_LOGGED(error);
    }
    // The model knows no root folder yet: the server's root views are the account's top folders, kept here too.
    std::vector<KXExploreServiceChange> changes;
    if (found.empty() && mController && mController->isNetworkReachable() && !loginDenied() && mService->isLoggedIn()) {
        std::vector<KXExploreFolder*> raw;
        const int error = mService->getRootViews(nullptr, raw);
        // Every folder is adopted before the error is looked at, so those delivered along with a
        // failure are released as well.
        std::vector<KXSharedPtrCpp<KXExploreFolder>> folders;
        for (KXExploreFolder* folder : raw)
            folders.push_back(KXSharedPtrCpp<KXExploreFolder>::adopt(folder));
        if (error != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        for (const auto& folder : folders) {
            // A cloud folder that carries this client's own GUID is not written to the model, but
            // its key is still reported below. For client A, a folder of client B is stored and
            // listed, while one of A is only listed.
            if (folder->isCloudConnectObject() && folder->getCloudConnectClientGuid() != mClientGuid) {
                const KXExploreItemLocker lock(folder.get());
                KX_TRY(logged(mModel->update(QList<KXExploreBaseItem*> {folder.get()}, QString(kContext), changes)));
            }
            found.push_back(folder->id());
        }
    }
    // The caller's list is replaced only here, so a call that returns early with an error leaves
    // it as it was. The changes are announced after the model has taken all of them.
    keys = std::move(found);
    if (!changes.empty() && mCatalog)
        mCatalog->sendMessages(changes, false);
    return kKXNoError;
}

int KXCloudConnect::searchPhotos(const QString& syncAuthorization, int settings, int pageStart, int pageLimit,
                                 std::vector<KXCloudConnectService::_KXCloudConnectSearchPhotoResultsRec>& results)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    const KXCloudConnectService::_SearchPhotoParams params {
        .settings = settings, .pageStart = pageStart, .pageLimit = pageLimit};
    return mService->searchPhotos(syncAuthorization, params, results);
}

// Reads as false while there is no controller.
bool KXCloudConnect::getTurboPublishMode() const
{
    return mController && mController->isTurboPublishMode();
}
