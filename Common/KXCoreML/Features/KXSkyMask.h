#pragma once

#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

class KXCorePixelPair;
class KXCoreStackBundle;
struct KXCoreRotateParams;
struct KXPhotoSettingCachePixelsResult;
struct __KXProgress;

/// The AI sky mask of the photo behind a stack controller: the photo rendered at a reduced scale (its shorter side
/// near 936 pixels, between half and full size), segmented for sky, with the reflection mask beside it; cached per
/// photo and method in the photo settings cache, under the model key "aimodel-sky_mask-METHOD". A short-lived value on
/// its caller's thread; the controller must outlive it.
class KXSkyMask {
public:
    KXSkyMask() = default;
    KXSkyMask(const KXSkyMask&) = default;
    KXSkyMask& operator=(const KXSkyMask&) = default;
    virtual ~KXSkyMask() = default;

    int initialize(IKXCoreStackCtrlr* ctrlr, SkyMaskMethod method, bool useCache, __KXProgress* progress);
    /// Computes the mask, or with the cache fetches it.
    int makePixels();
    /// A sky replacement bundle over the current mask; the caller owns it.
    int createSkyBundle(KXCoreStackBundle*& bundle);
    /// `initialize` without the cache, `makePixels` and `createSkyBundle`.
    static int createReplaceSkyBundle(IKXCoreStackCtrlr* ctrlr, SkyMaskMethod method, __KXProgress* progress,
                                      KXCoreStackBundle*& bundle);
    /// The scale at which a photo of `rect` is segmented.
    static float calcSkyMaskScale(_KXRectF rect);

    /// The file of its cache entry; false while it has none.
    bool getPath(KXQtPath& path) const;
    /// Copy the cache entry of the photo `key` to `newKey`, or turn it; nothing without an entry.
    int makeUnique(const QString& key, const QString& newKey);
    int rotate(const KXCoreRotateParams& params);
    void setProgress(__KXProgress* progress) { mProgress = KXSharedPtrC<__KXProgress>::retain(progress); }
    void setAlwaysRegenerate100(bool regenerate) { mAlwaysRegenerate100 = regenerate; }

    bool valid() const { return mValid; }
    float cachedPixelsMag() const { return mCachedPixelsMag; }
    float skyMaskScale() const { return mSkyMaskScale; }
    /// Borrowed, or null.
    KXCorePixelPair* pixelPair() const { return mPixelPair.get(); }
    const KXImagePtr& mask() const { return mMask; }
    const KXImagePtr& reflectionMask() const { return mReflectionMask; }
    QString subjectKey() const { return mSubjectKey; }

protected:
    static QString createGlobalAIModelKey(SkyMaskMethod method);
    int createPixelsImpl(KXPhotoSettingCachePixelsResult& result);

private:
    float mCachedPixelsMag = 1;
    KXSharedPtrC<__KXProgress> mProgress;
    bool mAlwaysRegenerate100 = false;
    float mSkyMaskScale = 1;
    SkyMaskMethod mMethod = SkyMaskMethod(1);
    KXImagePtr mMask;
    KXImagePtr mReflectionMask;
    KXSharedPtrCpp<KXCorePixelPair> mPixelPair;
    bool mValid = true;
    bool mUseGPU = false;
    int mThreads = 0;
    int mPriority = 0;
    QString mModelID;
    float mRelative100Scale = 1;
    bool mUseCache = false;
    QString mSubjectKey;
    IKXCoreStackCtrlr* mStackCtrlr = nullptr; // Not owned.
};
