#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Core/KXString.h"

#include <QString>

class IKXCoreStackCtrlr;
class KXConfig;
class KXCorePixelPair;
struct KXCoreRotateParams;
struct KXPhotoSettingCachePixelsResult;
struct __KXProgress;

/// The AI mask of the main subject of the photo behind a stack controller: the photo (healed) rendered with its longer
/// side at 1288 pixels and given to the subject-selection model, cached per photo and model version in the photo
/// settings cache under "aimodel-subject-select-VERSION". A short-lived value on its caller's thread; the controller
/// must outlive it. The configuration ("subject_select") is process-wide.
class KXSubjectMask {
public:
    /// The side of the model's picture.
    static constexpr float kInputSide = 1288;

    KXSubjectMask() = default;
    KXSubjectMask(const KXSubjectMask&) = default;
    KXSubjectMask& operator=(const KXSubjectMask&) = default;
    virtual ~KXSubjectMask() = default;

    /// Takes the subject mask version from the controller.
    int initialize(IKXCoreStackCtrlr* ctrlr, __KXProgress* progress);
    int makePixels();
    /// "aimodel-subject-select-<version>".
    QString createGlobalAIModelKey() const;
    int makeUnique(const QString& key, const QString& newKey);
    int rotate(const KXCoreRotateParams& params);
    void setProgress(__KXProgress* progress) { mProgress = KXSharedPtrC<__KXProgress>::retain(progress); }
    void setAlwaysRegenerate100(bool regenerate) { mAlwaysRegenerate100 = regenerate; }

    static void registerConfig();
    static void loadConfig(KXConfig* config);

    float cachedPixelsMag() const { return mCachedPixelsMag; }
    /// False when no subject was found.
    bool valid() const { return mValid; }
    int version() const { return mVersion; }
    /// Borrowed, or null.
    KXCorePixelPair* pixelPair() const { return mPixelPair.get(); }
    const KXImagePtr& pixels() const { return mPixels; }

protected:
    static QString createGlobalAIModelKey(CFStringRef problem, int version);
    int createPixelsImpl(const KXString& modelID, KXPhotoSettingCachePixelsResult& result);

private:
    IKXCoreStackCtrlr* mStackCtrlr = nullptr; // Not owned.
    int mVersion = -1;
    float mCachedPixelsMag = 1;
    KXSharedPtrC<__KXProgress> mProgress;
    KXImagePtr mPixels;
    KXSharedPtrCpp<KXCorePixelPair> mPixelPair;
    bool mValid = false;
    bool mAlwaysRegenerate100 = false;
};
