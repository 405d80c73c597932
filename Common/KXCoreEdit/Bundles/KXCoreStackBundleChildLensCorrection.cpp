/*
 * Gives lens correction its own entry in the stack while the values themselves live in the raw
 * decode filter of the develop bundle. Reads look that filter up on each call and fall back to an
 * empty string or 0; writes go through the develop bundle and do nothing without one. The bundle
 * itself keeps the automatic lens settings, which saveAutoSettings stores once and a named reset
 * brings back through restoreAutoSettings. Loading, switching and resetting end with a map point
 * reset, because lens correction moves pixels.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensMgr.h"
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"

// No items are declared: the child works on the develop bundle's filter through the keys passed to
// the base constructor.
const KXCoreStackBundleKind KXCoreStackBundleChildLensCorrection::kKind {
    .classIDs = {"bundle_lens_correction"},
    .className = "KXCoreStackBundleChildLensCorrection",
};

KX_REGISTER_BUNDLE(KXCoreStackBundleChildLensCorrection);

namespace {

// The develop bundle, its filter and the value may each be absent; all three cases give an empty
// string, so callers cannot tell a missing value from an empty one.
QString rawString(const KXCoreStackBundleChild& child, CFStringRef key)
{
    const KXCoreStackBundleColorTone* const develop = child.colorToneBundle();
    const KXCoreFilterRAWDecodeStage2* const filter = develop ? develop->rawFilter() : nullptr;
    const CFStringRef value = filter ? filter->paramCFString(key) : nullptr;
    return value ? value->toQString() : QString();
}

// 0 stands both for a stored 0 and for a missing develop bundle or filter; hasManualSettings and
// isActive read it as "not set".
float rawFloat(const KXCoreStackBundleChild& child, CFStringRef key)
{
    const KXCoreStackBundleColorTone* const develop = child.colorToneBundle();
    const KXCoreFilterRAWDecodeStage2* const filter = develop ? develop->rawFilter() : nullptr;
    return filter ? filter->paramFloat(key) : 0;
}

/// A lens record over the strings, which must outlive it; an empty string is none.
struct LensRecord {
    LensRecord(const QString& cameraMake, const QString& cameraModel, const QString& lensMake, const QString& lensModel,
               float aperture, float focalLength, float focalLength35)
        : strings {CFString::make(cameraMake), CFString::make(cameraModel), CFString::make(lensMake),
                   CFString::make(lensModel)}
    {
        // The record receives borrowed pointers into `strings`, so they stay valid only while this
        // object lives. Empty text becomes null here, not a pointer to an empty string.
        const auto orNull = [](const CFStringPtr& text) { return text->toQString().isEmpty() ? nullptr : text.get(); };
        lens.cameraMaker = orNull(strings[0]);
        lens.cameraModel = orNull(strings[1]);
        lens.lensMaker = orNull(strings[2]);
        lens.lensModel = orNull(strings[3]);
        lens.aperture = aperture;
        lens.focalLength = focalLength;
        lens.focalLengthIn35mm = focalLength35;
    }

    CFStringPtr strings[4];
    _KXRawlixLensData lens;
};

} // namespace

KXCoreStackBundleChildLensCorrection::KXCoreStackBundleChildLensCorrection()
    : KXCoreStackBundleChild(KXCoreStackBundleColorTone::lensCorrectKeys(), kKXDevelopEnableLensCorrect)
{
    setPresetStyleID(kFactoryDefaultStyleID);
}

void KXCoreStackBundleChildLensCorrection::resetMapPoint()
{
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr())
        ctrlr->resetMapPoint();
}

int KXCoreStackBundleChildLensCorrection::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundleChild::loadInfo(delegate, info));
    // Reached only after a successful load; on an error the map point stays as it was.
    resetMapPoint();
    return kKXNoError;
}

void KXCoreStackBundleChildLensCorrection::setEnabled(bool enabled)
{
    KXCoreStackBundleChild::setEnabled(enabled);
    resetMapPoint();
}

int KXCoreStackBundleChildLensCorrection::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundleChild::reloadInfo(info));
    // Has to follow the base reload, since it decides from the reloaded manual values whether the
    // lens may be matched.
    updateLensData();
    resetMapPoint();
    return kKXNoError;
}

int KXCoreStackBundleChildLensCorrection::resetName(KXCoreStackResetNameParams& params)
{
    KX_TRY(KXCoreStackBundleChild::resetName(params));
    // Set before restoreAutoSettings, which replaces it with the style of a user override if there
    // is one. In the other order the override's style would be lost.
    setPresetStyleID(kFactoryDefaultStyleID);
    restoreAutoSettings();
    resetMapPoint();
    return kKXNoError;
}

// clang-format off
QString KXCoreStackBundleChildLensCorrection::cameraMake() const { return rawString(*this, kKXDevelopCameraMaker); }
QString KXCoreStackBundleChildLensCorrection::cameraModel() const { return rawString(*this, kKXDevelopCameraModel); }
QString KXCoreStackBundleChildLensCorrection::lensMaker() const { return rawString(*this, kKXDevelopLensMaker); }
QString KXCoreStackBundleChildLensCorrection::lensModel() const { return rawString(*this, kKXDevelopLensModel); }
// clang-format on

bool KXCoreStackBundleChildLensCorrection::hasBuiltInSettings() const
{
    const KXCoreStackBundleColorTone* const develop = colorToneBundle();
    return develop && develop->usingMatchLens();
}

bool KXCoreStackBundleChildLensCorrection::hasManualSettings() const
{
    // The defringe values do not count: a purple defringe of 20 with the other three at 0 gives
    // false.
    return rawFloat(*this, kKXDevelopDistortion) != 0 || rawFloat(*this, kKXDevelopVignette) != 0
        || rawFloat(*this, kKXDevelopVignetteMidPoint) != 0;
}

bool KXCoreStackBundleChildLensCorrection::isActive() const
{
    if (hasManualSettings())
        return true;
    // Without manual values the lens must be fully identified. Maker and model with aperture 2.8
    // and focal length 50, but a 35 mm equivalent of 0, is still inactive.
    return !lensMaker().isEmpty() && !lensModel().isEmpty() && rawFloat(*this, kKXDevelopLensAperture) != 0
        && rawFloat(*this, kKXDevelopLensFocalLength) != 0 && rawFloat(*this, kKXDevelopLensFocalLengthIn35mm) != 0;
}

void KXCoreStackBundleChildLensCorrection::saveAutoSettings(const QString& cameraMake, const QString& cameraModel,
                                                            const QString& lensMake, const QString& lensModel,
                                                            float aperture, float focalLength, float focalLength35)
{
    // The first call wins. Later calls change nothing, so values set afterwards by hand cannot
    // replace the ones a reset returns to.
    if (mAutoSettingsSaved)
        return;
    mCameraMake = cameraMake;
    mCameraModel = cameraModel;
    mLensMake = lensMake;
    mLensModel = lensModel;
    mAperture = aperture;
    mFocalLength = focalLength;
    mFocalLength35 = focalLength35;
    mAutoSettingsSaved = true;
}

void KXCoreStackBundleChildLensCorrection::setBaseLensData(const QString& cameraMake, const QString& cameraModel,
                                                           const QString& lensMake, const QString& lensModel,
                                                           float aperture, float focalLength, float focalLength35)
{
    // Local to this call: the develop bundle gets a pointer that is valid only until the function
    // returns.
    const LensRecord record(cameraMake, cameraModel, lensMake, lensModel, aperture, focalLength, focalLength35);
    if (KXCoreStackBundleColorTone* const develop = colorToneBundle())
        develop->setBaseLensData(&record.lens);
}

void KXCoreStackBundleChildLensCorrection::setLensData(const QString& cameraMake, const QString& cameraModel,
                                                       const QString& lensMake, const QString& lensModel,
                                                       float aperture, float focalLength, float focalLength35,
                                                       bool automatic)
{
    const LensRecord record(cameraMake, cameraModel, lensMake, lensModel, aperture, focalLength, focalLength35);
    if (KXCoreStackBundleColorTone* const develop = colorToneBundle())
        develop->setLensData(&record.lens, automatic);
}

void KXCoreStackBundleChildLensCorrection::setLensData(const QString& cameraMake, const QString& cameraModel,
                                                       const QString& lensMake, const QString& lensModel,
                                                       bool automatic)
{
    // Aperture and focal lengths come from the saved automatic settings, not from the filter, so
    // choosing another lens by name keeps the numbers saved for the photo.
    setLensData(cameraMake, cameraModel, lensMake, lensModel, mAperture, mFocalLength, mFocalLength35, automatic);
}

void KXCoreStackBundleChildLensCorrection::setManualInfo(float distortion, float vignette, float vignetteMidPoint,
                                                         float purple, float green, float strength)
{
    KXCoreStackBundleColorTone* const develop = colorToneBundle();
    if (!develop)
        return;
    develop->setLensDistortion(distortion);
    develop->setLensVignette(vignette);
    develop->setLensVignetteMidPt(vignetteMidPoint);
    develop->setDefringePurple(purple);
    develop->setDefringeGreen(green);
    develop->setDefringeExStrength(strength);
}

void KXCoreStackBundleChildLensCorrection::updateLensData()
{
    // Matching is requested only when it is switched on and distortion, vignette and midpoint are
    // all 0; a single manual value turns the request off.
    if (KXCoreStackBundleColorTone* const develop = colorToneBundle())
        develop->updateLensData(develop->usingMatchLens() && !hasManualSettings());
}

void KXCoreStackBundleChildLensCorrection::restoreAutoSettings()
{
    // Without saved settings there is nothing to return to, and the current lens data stays.
    if (!mAutoSettingsSaved)
        return;
    QString lensMake;
    QString lensModel;
    QString styleID;
    // Filled by the lookup in the order that setManualInfo takes: distortion, vignette, vignette
    // midpoint, purple, green, strength.
    float values[6] {};
    // The override is looked up by the saved lens. A hit replaces the lens names, the manual
    // values and the style, while camera, aperture and focal lengths remain the saved ones.
    if (KXLensMgr::sharedInstance()->userLensOverrideCopy(mLensMake, mLensModel, lensMake, lensModel, values[0],
                                                          values[1], values[2], values[3], values[4], values[5],
                                                          styleID)) {
        setLensData(mCameraMake, mCameraModel, lensMake, lensModel, mAperture, mFocalLength, mFocalLength35, true);
        setManualInfo(values[0], values[1], values[2], values[3], values[4], values[5]);
        setPresetStyleID(styleID);
        return;
    }
    // No override: the saved lens itself is set again, and the manual values are not touched here.
    setLensData(mCameraMake, mCameraModel, mLensMake, mLensModel, mAperture, mFocalLength, mFocalLength35, true);
}
