#pragma once

#include "Common/KXCoreML/Features/KXCoreMLRemoteBlobStore.h"
#include "Platform/Core/CBaseCore.h"

#include <QJsonObject>

/// The client side of a remote inference job: it fills the create request, putting its inputs into the job's store
/// and naming them in the request, and reads the outputs back from the store when the job reports its status.
class KXCoreMLRemoteFeatureProvider : public CBaseCore {
public:
    virtual int createJob(QJsonObject& request, KXCoreMLRemoteBlobStore& store) = 0;
    /// Does nothing by default.
    virtual int updateJob(const QJsonObject& status, KXCoreMLRemoteBlobStore& store);
};
