#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/Remote/Auth/KXAuthorizeBackblaze.h"
#include "Common/Remote/Drives/KXRemoteDriveBackblaze.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

int KXCloudConnect::changeB2(const QString& applicationKeyId, const QString& applicationKey)
{
    // A stopped facade has let its configuration go: there is nowhere to keep a session.
    KX_REQUIRE(mConfig, kKXErrNotReady);
    auto auth = KXMakeShared<KXAuthorizeBackblaze>();
    auth->initialize(applicationKeyId, applicationKey, KXQtStringUtils::createUniqueID(), {});
    // A refused key still gives its (empty) session: the next storage use then authorizes again.
    auth->acquireAccess();
    KXAuthorizeBackblazeSession session;
    auth->getSessionParams(session);
    mConfig->setBackblazeSession(session);
    {
        // The drive that the sync holds was opened on the old session.
        const std::lock_guard lock(mStorageMutex);
        mDrive = nullptr;
    }
    if (mCloudDrive)
        mCloudDrive->clearFolderIds();
    return kKXNoError;
}

void KXCloudConnect::clearB2Access()
{
    if (!mConfig)
        return;
    mConfig->setBackblazeSession({});
    {
        const std::lock_guard lock(mStorageMutex);
        mDrive = nullptr;
    }
    if (mCloudDrive)
        mCloudDrive->clearFolderIds();
}
