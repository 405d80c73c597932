#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include "Platform/Core/KXErrors.h"

int KXCloudConnectController::queuePhotoUploadByGuid(const QString&, int, bool)
{
    return KX_NOT_BUILT("photo upload planning");
}
