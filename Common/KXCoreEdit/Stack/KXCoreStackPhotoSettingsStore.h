#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QString>

class KXCorePixelPair;
struct __KXImage;

// The photo settings cache as the stack's cached items use it: pixels by photo ID and GUID. One narrow seam, so that
// the stack's headers need none of the cache's.

struct KXStackStoreRead {
    QString photoID;
    QString guid;
    int threadCount = 0;
    int textureMode = 0; ///< 1 also makes a GPU texture.
    bool mipmap = true;
};

struct KXStackStoreWrite {
    QString photoID;
    QString guid;
    int threadCount = 0;
};

bool KXStackStoreExists(const QString& photoID, const QString& guid);
/// 1016 when nothing is stored. The caller owns the image.
int KXStackStoreGetImageCopy(const KXStackStoreRead& read, __KXImage*& image);
int KXStackStoreGetPixelPairCopy(const KXStackStoreRead& read, KXSharedPtrCpp<KXCorePixelPair>& pair);
int KXStackStorePutImage(const KXStackStoreWrite& write, __KXImage* image);
