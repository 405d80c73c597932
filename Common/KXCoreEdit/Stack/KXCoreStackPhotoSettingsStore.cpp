/*
 * Passes the stack's reads and writes on to the shared photo settings cache, turning the store's
 * own small structs into the parameters the cache expects. It keeps no state of its own.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackPhotoSettingsStore.h"

#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

namespace {

KXPhotoSettingsCacheReadParams readParams(const KXStackStoreRead& read)
{
    KXPhotoSettingsCacheReadParams params;
    params.photoID = read.photoID;
    params.settingsKey = read.guid;
    params.threadCount = read.threadCount;
    // Exactly 1 asks for a texture; other values count as no texture.
    params.textureMode
        = read.textureMode == 1 ? kKXPhotoSettingsCacheTextureModeTexture : kKXPhotoSettingsCacheTextureModeNone;
    params.mipmap = read.mipmap;
    return params;
}

} // namespace

bool KXStackStoreExists(const QString& photoID, const QString& guid)
{
    return KXPhotoSettingsCacheMgr::sharedInstance()->exists(photoID, guid);
}

// Hands the caller a reference of its own, detached from the smart pointer. The image is null on
// failure, and a read that succeeds without giving pixels becomes kKXErrNotFound.
int KXStackStoreGetImageCopy(const KXStackStoreRead& read, __KXImage*& image)
{
    image = nullptr;
    KXSharedPtrC<__KXImage> pixels;
    if (const int status = KXPhotoSettingsCacheMgr::sharedInstance()->getImageCopy(readParams(read), pixels);
        status != kKXNoError)
        return status;
    image = pixels.detach();
    return image ? kKXNoError : kKXErrNotFound;
}

int KXStackStoreGetPixelPairCopy(const KXStackStoreRead& read, KXSharedPtrCpp<KXCorePixelPair>& pair)
{
    return KXPhotoSettingsCacheMgr::sharedInstance()->getPixelPairCopy(readParams(read), pair);
}

int KXStackStorePutImage(const KXStackStoreWrite& write, __KXImage* image)
{
    return KXPhotoSettingsCacheMgr::sharedInstance()->putImage({write.photoID, write.guid, write.threadCount}, image);
}
