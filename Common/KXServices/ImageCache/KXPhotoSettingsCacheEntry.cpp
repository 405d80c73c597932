/*
 * Changes an in-memory item through counted references, so that replacing an image or texture
 * gives up the entry's own share, and stamps the time of use by which entries are ordered.
 */
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheEntry.h"

#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXImage.h"

KXPhotoSettingsCacheEntry::KXPhotoSettingsCacheEntry() = default;
KXPhotoSettingsCacheEntry::~KXPhotoSettingsCacheEntry() = default;

void KXPhotoSettingsCacheEntry::setImage(__KXImage* image)
{
    mImage = KXRetainC(image);
    releaseTexture();
}

KXGPUTexture* KXPhotoSettingsCacheEntry::texture(bool mipmap) const
{
    // After setTexture(t, true), texture(true) yields t and texture(false) yields null.
    return mTexture && mTextureMipmap == mipmap ? mTexture.get() : nullptr;
}

void KXPhotoSettingsCacheEntry::setTexture(KXGPUTexture* texture, bool mipmap)
{
    mTexture = KXRetain(texture);
    mTextureMipmap = mipmap;
}

void KXPhotoSettingsCacheEntry::releaseTexture()
{
    mTexture.reset();
    mTextureMipmap = false;
}

void KXPhotoSettingsCacheEntry::touch()
{
    mLastUsed = QDateTime::currentDateTimeUtc();
}
