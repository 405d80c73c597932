#pragma once

#include "Common/KXCoreImage/Controllers/IKXCoreStackCtrlr.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

class KXCorePixelPair;
struct __KXProgress;

/// The sky of a photo, as the sky segmentation finds it with the document's method, cached globally under its
/// subject key. This library doesn't run the segmentation yet: `makePixels` says so.
class KXSkyMask {
public:
    int initialize(IKXCoreStackCtrlr* ctrlr, SkyMaskMethod method, bool useCache, __KXProgress* progress);
    int makePixels();

    bool valid() const { return mValid; }
    float cachedPixelsMag() const { return mCachedPixelsMag; }
    /// Borrowed, or null.
    KXCorePixelPair* pixelPair() const { return mPixelPair; }
    const KXImagePtr& mask() const { return mMask; }
    QString subjectKey() const;
    /// The file of its cache entry; false while it has none.
    bool getPath(KXQtPath& path) const;

private:
    QString mModelID;
    SkyMaskMethod mMethod {};
    bool mValid = true;
    float mCachedPixelsMag = 1;
    KXSharedPtrCpp<KXCorePixelPair> mPixelPair;
    KXImagePtr mMask;
};
