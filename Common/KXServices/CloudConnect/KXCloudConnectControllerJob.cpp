/*
 * Gives a job its key, which the job database derives from the job's id.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"

QString KXCloudConnectControllerJob::jobKey() const
{
    return KXCloudConnectJobDB::keyOf(mId);
}
