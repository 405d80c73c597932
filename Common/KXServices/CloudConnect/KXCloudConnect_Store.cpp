/*
 * Gives out the model's job database, or null without a model.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"

KXCloudConnectJobDB* KXCloudConnect::getJobDB() const
{
    return mModel ? mModel->jobDB() : nullptr;
}
