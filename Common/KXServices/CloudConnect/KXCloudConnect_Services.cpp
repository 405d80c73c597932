#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/Remote/Auth/KXAuthorize.h"
#include "Common/Remote/Registry/KXRemoteService.h"
#include "Platform/Core/KXErrors.h"

#include <QComboBox>

namespace {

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

int KXCloudConnect::dumpDatabase(const KXQtPath& path)
{
    return mModel ? logged(mModel->dump(path)) : kKXNoError;
}

void KXCloudConnect::loadServiceCombo(QComboBox* combo)
{
    if (!combo)
        return;
    const KXRemoteServiceMgr* services = KXRemoteServiceMgr::sharedInstance();
    if (!services)
        return;
    KXAuthorize* raw = nullptr;
    if (mConfig)
        mConfig->createStorageAuth(raw);
    const auto auth = KXSharedPtrCpp<KXAuthorize>::adopt(raw);
    const int current = auth ? int(auth->remoteService()) : int(kKXRemoteServiceNone);
    int selected = -1;
    for (const KXRemoteService* service : services->remoteDriveServices()) {
        const int type = service->type();
        if (type != kKXRemoteServiceGoogle && type != kKXRemoteServiceDropbox && type != kKXRemoteServiceBackblaze)
            continue;
        combo->addItem(service->displayName(), type);
        if (type == current && selected < 0)
            selected = combo->count() - 1;
    }
    if (combo->count() > 0)
        combo->setCurrentIndex(selected < 0 ? 0 : selected);
}
