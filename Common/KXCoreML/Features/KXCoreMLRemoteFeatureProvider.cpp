/*
 * Accepts a status report without reading outputs from the store.
 */
#include "Common/KXCoreML/Features/KXCoreMLRemoteFeatureProvider.h"

#include "Platform/Core/KXErrors.h"

int KXCoreMLRemoteFeatureProvider::updateJob(const QJsonObject&, KXCoreMLRemoteBlobStore&)
{
    return kKXNoError;
}
