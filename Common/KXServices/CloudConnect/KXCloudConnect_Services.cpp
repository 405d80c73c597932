/*
 * Passes settings, maintenance and set-up requests on to the service, model, controller and
 * configuration that the object holds. Calls that read or change settings fail with kKXErrNotReady
 * while there is no service, whereas setBlockAI and hintShutdown silently do nothing without their
 * target. New settings for photos go either straight to the service or, item by item, into the
 * controller's queue.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/Remote/Auth/KXAuthorize.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Registry/KXRemoteService.h"
#include "Platform/Core/KXErrors.h"

#include <QComboBox>

namespace {

// Keeps success and cancellation out of the error log; other codes go through KX_LOGGED.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

int KXCloudConnect::clearChangeBus(__KXProgress* progress)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    return logged(mService->clearChangeBus(progress));
}

// Having no model counts as success, so kKXNoError doesn't prove that anything was written to the
// path.
int KXCloudConnect::dumpDatabase(const KXQtPath& path)
{
    return mModel ? logged(mModel->dump(path)) : kKXNoError;
}

void KXCloudConnect::loadServiceCombo(QComboBox* combo)
{
    if (!combo)
        return;
    const KXRemoteServiceMgr* services = KXRemoteServiceMgr::sharedInstance();
    KXAuthorize* raw = nullptr;
    if (mConfig)
        mConfig->createStorageAuth(raw);
    // Without a configuration `raw` stays null, and the current service then counts as none.
    const auto auth = KXSharedPtrCpp<KXAuthorize>::adopt(raw);
    const int current = auth ? int(auth->remoteService()) : int(kKXRemoteServiceNone);
    int selected = -1;
    for (const KXRemoteService* service : services->remoteDriveServices()) {
        const int type = service->type();
        if (type != kKXRemoteServiceGoogle && type != kKXRemoteServiceDropbox && type != kKXRemoteServiceBackblaze)
            continue;
        combo->addItem(service->displayName(), type);
        // The index is taken from the count, so it also holds for a combo that already had
        // entries: with two there before, a match added first gets index 2. The test for a
        // negative value keeps the first match if a type occurs twice.
        if (type == current && selected < 0)
            selected = combo->count() - 1;
    }
    if (combo->count() > 0)
        combo->setCurrentIndex(selected < 0 ? 0 : selected);
}

int KXCloudConnect::reinitialize()
{
    if (!mConfig)
        return KX_LOGGED(kKXErrNoObject);
    mLoginDenied = false;
    // The next login enrols this client again, with the server or the client that the configuration names now.
    setUserID({});
    const QString server = mConfig->getServer();
    mService->updateServerURLs(server);
    KXQtLog::log(1, mLog, "Vyn Sync is talking to server ", serverTypeToString(server), "\n");
    KXQtLog::log(1, mLog, "Vyn Sync client ID is ", mConfig->getClientGuid(), "\n");
    return kKXNoError;
}

void KXCloudConnect::hintShutdown()
{
    if (mController)
        mController->hintShutdown();
}

void KXCloudConnect::setBlockAI(bool block)
{
    if (mService)
        mService->setBlockAI(block);
}

int KXCloudConnect::getSettingsForPhotos(const std::vector<QString>& photoGuids, const QString& syncAuthorization,
                                         KXCloudConnectService::SettingsMap& settings)
{
    // Cleared before the checks, so a call that fails early leaves an empty map and not the
    // results of an earlier one.
    settings.clear();
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    if (photoGuids.empty())
        return KX_LOGGED(kKXErrBadParam);
    KXHttp http;
    return logged(mService->getSettingsForPhoto(photoGuids, &http, nullptr, syncAuthorization, settings));
}

int KXCloudConnect::getSettings(const std::vector<std::string>&, std::vector<KXNDPresetWrapper*>& records)
{
    records.clear();
    return mService ? kKXErrNotImplemented : KX_LOGGED(kKXErrNotReady);
}

int KXCloudConnect::setSettingForPhotos(const std::vector<PhotoSettings>& items, bool queued)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    if (!queued)
        return logged(mService->setSettingForPhotos(items, nullptr));
    // The controller is required only once there is an item, so an empty list succeeds without
    // one. The first failure ends the loop: if the second of three items fails, the first has
    // already been queued and the third is never offered.
    for (const PhotoSettings& item : items) {
        KX_REQUIRE(mController, kKXErrNotReady);
        int id = -1;
        if (const int error = mController->queueStoreSettings(item.photoGuid, item.settings,
                                                              KXCloudConnectController::kPriorityDefault, {}, id);
            error != kKXNoError)
            return logged(error);
    }
    return kKXNoError;
}

int KXCloudConnect::deleteSettings(const std::vector<std::string>& uuids)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    return logged(mService->deleteSettings(uuids, nullptr));
}
