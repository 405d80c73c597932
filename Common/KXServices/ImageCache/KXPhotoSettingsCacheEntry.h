#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

class KXGPUTexture;
struct __KXImage;

/// One item of the photo settings cache kept in memory: its pixels and the texture made from them. Guarded by the
/// manager's memory lock; the entry itself doesn't lock.
class KXPhotoSettingsCacheEntry : public CBaseCore {
public:
    KXPhotoSettingsCacheEntry();
    ~KXPhotoSettingsCacheEntry() override;

    __KXImage* image() const { return mImage; }
    /// Drops the texture, which was made from the old image.
    void setImage(__KXImage* image);
    /// Null unless the held texture has the asked-for mipmaps.
    KXGPUTexture* texture(bool mipmap) const;
    void setTexture(KXGPUTexture* texture, bool mipmap);
    void releaseTexture();
    const QString& key() const { return mKey; }
    void setKey(const QString& key) { mKey = key; }
    const QString& photoID() const { return mPhotoID; }
    void setPhotoID(const QString& id) { mPhotoID = id; }
    const QJsonObject& optionalData() const { return mOptionalData; }
    void setOptionalData(const QJsonObject& data) { mOptionalData = data; }
    const QDateTime& lastUsed() const { return mLastUsed; }
    void touch();
    /// True when this entry was used before the other.
    bool compare(const KXPhotoSettingsCacheEntry& other) const { return mLastUsed < other.mLastUsed; }

private:
    KXSharedPtrC<__KXImage> mImage;
    KXSharedPtrCpp<KXGPUTexture> mTexture;
    QDateTime mLastUsed;
    QString mKey;
    QString mPhotoID;
    QJsonObject mOptionalData;
    bool mTextureMipmap = false;
};
