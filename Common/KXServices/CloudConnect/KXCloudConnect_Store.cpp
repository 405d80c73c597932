#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"

KXCloudConnectJobDB* KXCloudConnect::getJobDB() const
{
    return mModel ? mModel->jobDB() : nullptr;
}

bool KXCloudConnect::guidExists(const QString& guid) const
{
    return mModel && !guid.isEmpty() && mModel->exists(guid);
}
