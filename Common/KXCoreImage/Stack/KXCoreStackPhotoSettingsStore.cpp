#include "Common/KXCoreImage/Stack/KXCoreStackPhotoSettingsStore.h"

#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Core/KXErrors.h"

// Until the photo settings cache is part of the library, nothing is stored: reads find nothing and writes fail.

bool KXStackStoreExists(const QString&, const QString&)
{
    return false;
}

int KXStackStoreGetImageCopy(const KXStackStoreRead&, __KXImage*& image)
{
    image = nullptr;
    return kKXErrNotFound;
}

int KXStackStoreGetPixelPairCopy(const KXStackStoreRead&, KXSharedPtrCpp<KXCorePixelPair>& pair)
{
    pair.reset();
    return kKXErrNotFound;
}

int KXStackStorePutImage(const KXStackStoreWrite&, __KXImage* image)
{
    if (!image)
        return kKXErrNoObject;
    return KX_NOT_BUILT("photo settings cache");
}
