/*
 * Declares the table of develop settings with their defaults and ranges, and keeps a filter's
 * stored settings in step with the photo's proxy builder. A new or reset filter starts at the
 * current process version, while `loadInfo` takes stored settings and fills in what they lack with
 * values that keep their earlier look. The process version and the bilateral version each go
 * through a setter that stores the parameter first and then passes it to the builder, if there is
 * one. The process version also decides the defaults of the sharpening and noise settings, so it
 * has to be in place before those defaults are asked for.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Effects/KXEffectsWhiteBalance.h"
#include "Platform/Rawlix/IKXRawlixData.h"

namespace {

/// An integer setting whose attribute record holds float numbers, as stored settings have always had them.
KXFilterParam floatRecordIntParam(CFStringRef key, const char* displayName, const KXFilterParamValues<float>& values)
{
    // The record names its type as uint32_t but its numbers are floats, so the decode mode's range
    // reads as 0.0 to 2.0.
    return typedParam<float>(key, displayName, "uint32_t", values);
}

// The settings that `defaultValueForKey` may turn to zero, that `resetDetails` resets and that
// `loadInfo` clears when the details switch is absent. A key added here joins in all three. The
// details switch and the denoise version are left out, so resetting the details doesn't change
// them.
constexpr CFStringRef kDetailKeys[] {kKXDevelopSharpness,         kKXDevelopMasking,
                                     kKXDevelopDenoiseLuminance,  kKXDevelopDenoiseChroma,
                                     kKXDevelopDenoiseLumaRadius, kKXDevelopDenoiseChromaRadius};

// Compares the strings' contents, not their pointers, because a key read from an attribute record
// or passed in by a caller need not be the same object as the constant.
bool isDetailKey(CFStringRef key)
{
    return std::any_of(std::begin(kDetailKeys), std::end(kDetailKeys),
                       [key](CFStringRef detail) { return CFEqual(key, detail); });
}

} // namespace

// The listed parameters come first, in the order of the attributes that hosts build their controls from; the rest are
// stored with the settings but have no control and no default.
const KXFilterDefinition KXCoreFilterRAWDecodeStage2::kDefinition {
    .className = "KXCoreFilterRAWDecodeStage2",
    .displayName = "RAWDecodeStage2",
    .title = "RAWDecode",
    .params = {
        floatParam(kKXDevelopExposure, "Exposure", {.initial = 0, .identity = 0, .min = -5, .max = 5}),
        floatParam(kKXDevelopContrast, "Contrast", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopShadows, "Shadows", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopHilites, "Highlights", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopMidtones, "Midtones", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopWhites, "Whites", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopBlacks, "Blacks", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatRecordIntParam(kKXDevelopDecodeMode, "Decode Mode", {.initial = 0, .identity = 0, .min = 0, .max = 2}),
        floatRecordIntParam(kKXDevelopProcessVersion, "Process Version",
                            {.initial = 2, .identity = 2, .min = 1, .max = 2}),
        boolParam(kKXDevelopHighlightRecoveryV2, "Recover Highlight Hue", {.initial = false, .identity = false}),
        floatParam(kKXDevelopDehaze, "Dehaze", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopStructure, "Structure", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopTemp, "Temp", {.initial = 0, .identity = 0, .min = -4, .max = 4}),
        floatParam(kKXDevelopTint, "Tint", {.initial = 0, .identity = 0, .min = -4, .max = 4}),
        floatParam(kKXDevelopSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        boolParam(kKXDevelopPick, "Gray Dropper", {.initial = false, .identity = false}),
        stringParam(kKXDevelopCameraMaker, "Camera Maker", {.initial = QString(), .identity = QString()}),
        stringParam(kKXDevelopCameraModel, "Camera Model", {.initial = QString(), .identity = QString()}),
        stringParam(kKXDevelopLensMaker, "Lens Maker", {.initial = QString(), .identity = QString()}),
        stringParam(kKXDevelopLensModel, "Lens Model", {.initial = QString(), .identity = QString()}),
        floatParam(kKXDevelopLensAperture, "Lens Aperture", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopLensFocalLength, "Lens Focal Length", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopLensFocalLengthIn35mm, "Lens Focal Length in 35mm",
                   {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopDistortion, "Distortion", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopVignette, "Amount", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDevelopVignetteMidPoint, "Midpoint", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDevelopDefringePurple, "Purple", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDevelopDefringeGreen, "Green", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDevelopDefringeExStrength, "Defringe Strength", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDevelopSharpness, "Sharpness", {.initial = 0.75f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDevelopMasking, "Masking", {.initial = 0.04f, .identity = 0, .min = 0, .max = 0.5f}),
        floatParam(kKXDevelopDenoiseLuminance, "Luminance", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDevelopDenoiseChroma, "Color", {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDevelopDenoiseLumaRadius, "Luma Radius", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDevelopDenoiseChromaRadius, "Chroma Radius",
                   {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXDevelopDenoiseVersion, "Denoise Version", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDevelopTempKelvin, "Temp",
                   {.initial = kKXDevelopKelvinNotSet, .identity = 0, .min = 2000, .max = 50000}),
        floatParam(kKXDevelopTintKelvin, "Tint",
                   {.initial = kKXDevelopKelvinNotSet, .identity = 0, .min = -150, .max = 150}),
        boolParam(kKXDevelopRemoveHotPixels, "Remove Hot Pixels", {.initial = true, .identity = false}),
        stringParam(kKXDevelopCameraProfile, "Camera Profile", {.initial = QString(), .identity = QString()}),
        // The constructor takes these two out again: a new filter has no look profile.
        stringParam(kKXDevelopLookProfileCategory, "Look Profile Category",
                    {.initial = QString(), .identity = QString()}),
        stringParam(kKXDevelopLookProfileName, "Look Profile Name", {.initial = QString(), .identity = QString()}),
        boolParam(kKXDevelopEnableAutoDevelop, "Enabled", {.initial = false}),
        floatParam(kKXDevelopAutoDevelopAmount, "Amount", {.initial = 1, .identity = 0, .min = 0, .max = 2}),
        floatParam(kKXDevelopAutoDevelopToneAmount, "ToneAmount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDevelopAutoDevelopColorAmount, "ColorAmount",
                   {.initial = 1, .identity = 0, .min = 0, .max = 1}),

        hiddenParam(kKXDevelopUseKelvin, false),
        hiddenParam(kKXDevelopPickColor, _KXVec3F {0, 0, 0}),
        hiddenParam(kKXDevelopWhiteBalance, int(kKXEffectsWhiteBalanceAsShot)),
        hiddenParam(kKXDevelopEnableDetails, true),
        hiddenParam(kKXDevelopEnableLensCorrect, true),
        hiddenParam(kKXDevelopAutoDevelopMethod, QString()),
        hiddenParam(kKXDevelopBilateralVersion, kRawDecodeBilateralCurrent),
    },
};

KX_REGISTER_FILTER(KXCoreFilterRAWDecodeStage2);

// This and the four definitions below are static: one copy serves every instance, so `copy` has
// nothing to carry over from them.
QString KXCoreFilterRAWDecodeStage2::mCameraProfilesFolder;
bool KXCoreFilterRAWDecodeStage2::mProfilesListLoaded = false;
CFURLPtr KXCoreFilterRAWDecodeStage2::mCustomCameraProfilesFolder;
std::vector<KXSharedPtrC<__KXColorProfile>> KXCoreFilterRAWDecodeStage2::mCustomCameraProfiles;
QMutex KXCoreFilterRAWDecodeStage2::sCustomCameraProfilesLock;

KXCoreFilterRAWDecodeStage2::KXCoreFilterRAWDecodeStage2()
{
    // The table gives both keys an empty string. Removing them makes the keys absent, which
    // `hasParam` can tell from present but empty.
    parameters()->remove(kKXDevelopLookProfileCategory);
    parameters()->remove(kKXDevelopLookProfileName);
    setParamInt(kKXDevelopDecodeMode, kRawDecodeModeNormal);
    // The table already lists this value, but the setter also tells the proxy builder when there
    // is one. The same goes for the process version below.
    setBilateralVersion(kRawDecodeBilateralCurrent);
    setProcessVersion(kKXRawCurrentProcessVersion);
}

KXCoreFilterRAWDecodeStage2::~KXCoreFilterRAWDecodeStage2() = default;

void KXCoreFilterRAWDecodeStage2::copy(const KXCoreFilter* from)
{
    // The owner gives each develop stage its raw-data reference, so the RAW base's copy, which takes it, is passed by.
    KXCoreFilter::copy(from);
    // A filter of another type gives null here. The general copy above has already run by then;
    // only the members below keep their earlier values.
    const auto* source = dynamic_cast<const KXCoreFilterRAWDecodeStage2*>(from);
    if (!source) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    mColorAdv = source->mColorAdv;
    mDefringe = source->mDefringe;
    mLumNoise = source->mLumNoise;
    mVerticalNoise = source->mVerticalNoise;
    mHorizontalNoise = source->mHorizontalNoise;
    mSharpen = source->mSharpen;
    mDistortion = source->mDistortion;
    mStandAloneDistortion = source->mStandAloneDistortion;
    mOutput = source->mOutput;
    mColorCorrection = source->mColorCorrection;
    mLoadedCameraProfile = source->mLoadedCameraProfile;
    mDisableClassicNoiseAndSharpen = source->mDisableClassicNoiseAndSharpen;
}

CFMutableDictionaryPtr KXCoreFilterRAWDecodeStage2::attributes() const
{
    return kDefinition.createAttributes();
}

std::string KXCoreFilterRAWDecodeStage2::description() const
{
    const KXCoreImage* input = inputImage();
    const _KXRectF extent = input ? input->extent() : _KXRectF();
    return KXUtilsFormat("RAWDecode filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this, input,
                         extent.x, extent.y, extent.width, extent.height);
}

// Gives the default of one setting, which can depend on the photo and its process version. The
// table's sharpness default of 0.75 holds for a RAW photo at version 2, but at the first version,
// or for a photo that isn't RAW, the answer is 0. The zero is a static object because the caller
// gets a borrowed reference that has to outlive the call.
CFTypeRef KXCoreFilterRAWDecodeStage2::defaultValueForKey(CFStringRef key, CFDictionaryRef entry) const
{
    // Photos developed before the second process version, and ordinary photos, have no sharpening or noise reduction
    // unless the user asks for it.
    static const CFNumberPtr zero = CFNumber::makeReal(0);
    if (isDetailKey(key) && (isNonRaw() || processVersion() <= kKXRawFirstProcessVersion))
        return zero.get();
    return KXCoreFilter::defaultValueForKey(key, entry);
}

int KXCoreFilterRAWDecodeStage2::resetParameters()
{
    // Comes before the reset because `defaultValueForKey` reads the version: with the first
    // version still set, the sharpness default would come out as 0, not 0.75.
    setProcessVersion(kKXRawCurrentProcessVersion);
    const int status = KXCoreFilter::resetParameters();
    // Runs whatever the status of the reset, so the lens parameters are replaced by empty ones
    // even when an error is returned.
    SaveLensParams(KXRAWLENSPARAMS(), false);
    return status;
}

// Resets just the settings in `kDetailKeys` and leaves the process version alone, so the result
// follows the version the photo has now. For a RAW photo at version 2 the table's values apply,
// such as 0.75 for sharpness and 0.5 for chroma noise; at the first version each becomes 0.
void KXCoreFilterRAWDecodeStage2::resetDetails()
{
    // Held in a local for the whole loop: the entries and their keys are borrowed from this
    // dictionary and would dangle if it were a temporary released before the loop body ran.
    const CFMutableDictionaryPtr description = attributes();
    for (const CFDictionaryRef entry : description->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        const CFStringRef key = entry->get<CFStringRef>(kKXFilterParameterName);
        if (!isDetailKey(key))
            continue;
        // A setting without a default keeps its present value.
        if (const CFTypeRef value = defaultValueForKey(key, entry))
            setParameter(key, value);
    }
}

// Takes over the other filter's process version and returns true only if that changed this one.
// With version 1 here and 2 there, the first call returns true and a second one false. Detail
// values already set aren't touched, though their defaults now follow the new version.
bool KXCoreFilterRAWDecodeStage2::copyProcessSettingsFrom(const KXCoreFilterRAWDecodeStage2* other)
{
    if (!other || other->processVersion() == processVersion())
        return false;
    setProcessVersion(other->processVersion());
    return true;
}

// The parameter is stored first because the sync reads the version back from it. Writing the
// parameter directly would leave the proxy builder at the previous version.
void KXCoreFilterRAWDecodeStage2::setProcessVersion(int version)
{
    setParamInt(kKXDevelopProcessVersion, version);
    syncProcessSettingsToProxy();
}

void KXCoreFilterRAWDecodeStage2::syncProcessSettingsToProxy()
{
    // Written without the RAW data's mutex, on the thread that builds the photo's graph: renders develop from the
    // snapshot that the graph takes.
    if (KXRawProxyBuilder* proxy = rawProxy()) {
        proxy->setProcessVersion(processVersion());
        // Handed over at either version, and taken from the builder's current parameters, not from
        // the stored settings.
        proxy->setV2ProcessParams(KXRawProxyBuilder::currentV2ProcessParams());
    }
}

// The parameter keeps the version itself, while the builder gets only a flag, so any value other
// than the old version selects the newer bilateral.
void KXCoreFilterRAWDecodeStage2::setBilateralVersion(RawDecodeBilateralVersion version)
{
    setParamInt(kKXDevelopBilateralVersion, version);
    if (KXRawProxyBuilder* proxy = rawProxy())
        proxy->setUseOldBilateral(version == kRawDecodeBilateralOld);
}

int KXCoreFilterRAWDecodeStage2::loadInfo(CFDictionaryRef info)
{
    const int status = KXCoreFilter::loadInfo(info);
    if (status) {
        // A cancelled load is an expected outcome and isn't logged, but the caller still gets its
        // status. After either kind of failure none of the older-version values below are filled
        // in.
        if (status != kKXErrCancelled)
            KX_LOGGED(status);
        return status;
    }

    // What settings stored by older versions lack, they get as those versions developed them.
    const auto absent = [this](CFStringRef key) { return !hasParam(key); };
    // Has to come before the defringe strength further down, which depends on the version.
    // Settings with neither key get the first version here and then a strength of 0.5; tested in
    // the other order, the strength would be chosen from whatever version was there before.
    if (absent(kKXDevelopProcessVersion))
        setProcessVersion(kKXRawFirstProcessVersion);
    // Called even when the key is present, setting the loaded value again, because the setter also
    // passes it to the proxy builder.
    setBilateralVersion(absent(kKXDevelopBilateralVersion) ? kRawDecodeBilateralOld : bilateralVersion());
    if (absent(kKXDevelopDecodeMode))
        setParamInt(kKXDevelopDecodeMode, kRawDecodeModeNormal);
    // The pick colour's key stands for the whole gray dropper: without a colour the pick is turned
    // off too, even if the settings had it on.
    if (absent(kKXDevelopPickColor)) {
        setParamBool(kKXDevelopPick, false);
        setParamKXVec3F(kKXDevelopPickColor, {0, 0, 0});
    }
    // Settings without this switch get it turned on with each detail amount at 0, which replaces
    // any amount they did hold. The table's defaults aren't used, since sharpness at 0.75 would
    // change how the photo looks.
    if (absent(kKXDevelopEnableDetails)) {
        setParamBool(kKXDevelopEnableDetails, true);
        for (const CFStringRef key : kDetailKeys)
            setParamFloat(key, 0);
    }
    // As with the details, the switch is turned on while the correction amounts are 0, so nothing
    // is corrected until the user moves a control. The camera and lens names and the lens figures
    // are cleared as well.
    if (absent(kKXDevelopEnableLensCorrect)) {
        for (const CFStringRef key :
             {kKXDevelopCameraMaker, kKXDevelopCameraModel, kKXDevelopLensMaker, kKXDevelopLensModel})
            setParamCFString(key, CFSTR(""));
        for (const CFStringRef key :
             {kKXDevelopLensAperture, kKXDevelopLensFocalLength, kKXDevelopLensFocalLengthIn35mm})
            setParamFloat(key, 0);
        setParamBool(kKXDevelopEnableLensCorrect, true);
        for (const CFStringRef key : {kKXDevelopDistortion, kKXDevelopVignette, kKXDevelopVignetteMidPoint,
                                      kKXDevelopDefringePurple, kKXDevelopDefringeGreen})
            setParamFloat(key, 0);
    }
    if (absent(kKXDevelopDefringeExStrength))
        setParamFloat(kKXDevelopDefringeExStrength, processVersion() <= kKXRawFirstProcessVersion ? 0.5f : 0);
    // Matters only for settings that have the lens switch but no green amount, as the block above
    // has already set it for those without the switch.
    if (absent(kKXDevelopDefringeGreen))
        setParamFloat(kKXDevelopDefringeGreen, 0);
    // Both values get the not-set marker, as in the table. A plain 0 would be a real tint, in the
    // middle of its range of -150 to 150.
    if (absent(kKXDevelopUseKelvin)) {
        setParamBool(kKXDevelopUseKelvin, false);
        setParamFloat(kKXDevelopTempKelvin, kKXDevelopKelvinNotSet);
        setParamFloat(kKXDevelopTintKelvin, kKXDevelopKelvinNotSet);
    }
    if (absent(kKXDevelopRemoveHotPixels))
        setParamBool(kKXDevelopRemoveHotPixels, true);
    if (absent(kKXDevelopMidtones))
        setParamFloat(kKXDevelopMidtones, 0);
    if (absent(kKXDevelopCameraProfile))
        setParamCFString(kKXDevelopCameraProfile, CFSTR(""));
    // A new filter starts at denoise version 1 from the table; settings stored without the key
    // stay at 0.
    if (absent(kKXDevelopDenoiseVersion))
        setParamInt(kKXDevelopDenoiseVersion, 0);
    // Hue-preserving highlight recovery is never restored from stored settings.
    setParamBool(kKXDevelopHighlightRecoveryV2, false);
    // Auto develop is off for these settings, but its amounts are set to 1, the table's default,
    // so switching it on later gives the full effect and not none. White balance goes back to as
    // shot in the same step, replacing a stored choice.
    if (absent(kKXDevelopEnableAutoDevelop)) {
        setParamInt(kKXDevelopWhiteBalance, kKXEffectsWhiteBalanceAsShot);
        setParamBool(kKXDevelopEnableAutoDevelop, false);
        setParamCFString(kKXDevelopAutoDevelopMethod, CFSTR(""));
        for (const CFStringRef key :
             {kKXDevelopAutoDevelopAmount, kKXDevelopAutoDevelopToneAmount, kKXDevelopAutoDevelopColorAmount})
            setParamFloat(key, 1);
    }
    return kKXNoError;
}
