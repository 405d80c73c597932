#pragma once

#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>

class KXQtPath;
struct KXCoreRotateParams;

enum KXPhotoSettingsCacheTextureMode : int32_t {
    kKXPhotoSettingsCacheTextureModeNone = 0,
    kKXPhotoSettingsCacheTextureModeTexture = 1, ///< A GPU texture beside the CPU pixels.
};

/// Pixels that the cache holds or that `createPixels` made.
struct KXPhotoSettingCachePixelsResult {
    KXSharedPtrC<__KXImage> image;
    KXSharedPtrCpp<KXCorePixelPair> pixelPair;
    QJsonObject optionalData; ///< Stored with the image; its "scale" is logged.
};

struct KXPhotoSettingsCacheReadParams {
    QString photoID;     ///< The model ID of the photo's stack controller.
    QString settingsKey; ///< The settings that made the pixels.
    int threadCount = 0;
    bool storeCreated = false; ///< `getImageCopy2` stores what `createPixels` made.
    KXPhotoSettingsCacheTextureMode textureMode = kKXPhotoSettingsCacheTextureModeNone;
    bool mipmap = true;
    std::function<int(KXPhotoSettingCachePixelsResult&)> createPixels;
    std::function<bool(const KXPhotoSettingCachePixelsResult&)> acceptPixels;
};

/// What ML's masks ask of the photo settings cache, which keeps the pixels made from one photo under one settings key.
/// ML lies below the services, so it reaches the cache only through this; the cache provides the one answerer, set as
/// the library loads, and answers with its operations of the same names.
///
/// Any thread may call it.
class IKXPhotoSettingsCache {
public:
    virtual ~IKXPhotoSettingsCache() = default;

    /// The answerer, or null where the library has no photo settings cache.
    static IKXPhotoSettingsCache* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXPhotoSettingsCache* cache);

    virtual bool exists(const QString& photoID, const QString& settingsKey) = 0;
    virtual bool path(const QString& photoID, const QString& settingsKey, KXQtPath& path) = 0;
    /// Cached pixels that `acceptPixels` takes, or else those that `createPixels` makes, as image and pixel pair.
    virtual int getImageCopy2(const KXPhotoSettingsCacheReadParams& params, KXPhotoSettingCachePixelsResult& result)
        = 0;
    /// Copies the item to the same settings key under another photo.
    virtual int makeUnique(const KXPhotoSettingsCacheReadParams& params, const QString& newPhotoID) = 0;
    virtual int rotate(const KXPhotoSettingsCacheReadParams& params, const KXCoreRotateParams& rotateParams) = 0;
};
