/*
 * Names each RAW develop setting by one constant string, so that code writing a setting and code
 * reading it share the key instead of repeating a literal. The constants are keys only: types,
 * defaults and ranges are not given here, apart from the Kelvin limits and the not-set mark at the
 * end. The texts fall into three families, ToneEnhancer, ColorEnhancer and RAWDecode, and a text's
 * family does not always match the group its constant stands in. Being inline, each constant is
 * one object across all the translation units that include the header.
 */
#pragma once

#include "Platform/Foundation/CFString.h"

// The keys of the develop settings. The develop stage, the colour stage, the local adjustments and the colour and tone
// bundles all key the same setting by the same text, and stored settings use these texts, so they never change.

// Tone.
inline constexpr CFStringRef kKXDevelopExposure = CFSTR("ToneEnhancerExposure");
inline constexpr CFStringRef kKXDevelopContrast = CFSTR("ToneEnhancerContrast");
inline constexpr CFStringRef kKXDevelopBrightness = CFSTR("ToneEnhancerBrightness");
inline constexpr CFStringRef kKXDevelopShadows = CFSTR("ToneEnhancerShadows");
inline constexpr CFStringRef kKXDevelopHilites = CFSTR("ToneEnhancerHilites");
inline constexpr CFStringRef kKXDevelopMidtones = CFSTR("ToneEnhancerMidtones");
inline constexpr CFStringRef kKXDevelopWhites = CFSTR("ToneEnhancerWhites");
inline constexpr CFStringRef kKXDevelopBlacks = CFSTR("ToneEnhancerBlacks");
// This text has the RAWDecode prefix although it stands among the tone keys, so picking the tone
// settings by the prefix ToneEnhancer would miss it.
inline constexpr CFStringRef kKXDevelopDehaze = CFSTR("RAWDecodeDehaze");
// The constant says Structure and the stored text says Clarity, yet both mean this one setting. A
// search through stored settings has to use the text.
inline constexpr CFStringRef kKXDevelopStructure = CFSTR("ToneEnhancerClarity");

// Colour and white balance.
inline constexpr CFStringRef kKXDevelopTemp = CFSTR("ColorEnhancerTemp");
inline constexpr CFStringRef kKXDevelopTint = CFSTR("ColorEnhancerTint");
inline constexpr CFStringRef kKXDevelopSaturation = CFSTR("ColorEnhancerSaturation");
inline constexpr CFStringRef kKXDevelopVibrance = CFSTR("ColorEnhancerVibrance");
// The Kelvin pair has texts of its own beside ColorEnhancerTemp and ColorEnhancerTint, so both
// pairs can stand in the same settings without overwriting each other. The limits at the end of
// the header belong to this pair.
inline constexpr CFStringRef kKXDevelopTempKelvin = CFSTR("RAWDecodeTempKelvinKey");
inline constexpr CFStringRef kKXDevelopTintKelvin = CFSTR("RAWDecodeTintKelvinKey");
inline constexpr CFStringRef kKXDevelopUseKelvin = CFSTR("RAWDecodeUseKelvinKey");
inline constexpr CFStringRef kKXDevelopPick = CFSTR("RAWDecodePickKey");
inline constexpr CFStringRef kKXDevelopPickColor = CFSTR("RAWDecodPickColorKey"); // Spelt so in stored settings.
// The ending Key is not uniform: this text has none while its neighbours do. A text therefore
// cannot be worked out from the constant's name and has to be taken from here.
inline constexpr CFStringRef kKXDevelopWhiteBalance = CFSTR("RAWDecodeWhiteBalance");

// Detail and noise. The six from sharpness to the chroma radius are the detail settings.
inline constexpr CFStringRef kKXDevelopEnableDetails = CFSTR("RAWDecodeEnableDetails");
// The detail group is described by its first and last member, so a new key placed between here and
// the chroma radius would be read as a detail setting. The enabling switch stands before the
// group, the version and the hot pixels after it.
inline constexpr CFStringRef kKXDevelopSharpness = CFSTR("RAWDecodeSharpnessKey");
inline constexpr CFStringRef kKXDevelopMasking = CFSTR("RAWDecodeMaskingKey");
inline constexpr CFStringRef kKXDevelopDenoiseLuminance = CFSTR("RAWDecodeDenoiseLuminanceKey");
inline constexpr CFStringRef kKXDevelopDenoiseChroma = CFSTR("RAWDecodeDenoiseChromaKey");
// The radius is spelt Luma where the strength above is spelt Luminance. A text put together from
// the other spelling would match nothing stored.
inline constexpr CFStringRef kKXDevelopDenoiseLumaRadius = CFSTR("RAWDecodeDenoiseLumaRadiusKey");
inline constexpr CFStringRef kKXDevelopDenoiseChromaRadius = CFSTR("RAWDecodeDenoiseChromaRadiusKey");
inline constexpr CFStringRef kKXDevelopDenoiseVersion = CFSTR("RAWDecodeDenoiseVersionKey");
inline constexpr CFStringRef kKXDevelopRemoveHotPixels = CFSTR("RAWDecodeRemoveHotPixelsKey");

// The camera, the lens and their corrections.
inline constexpr CFStringRef kKXDevelopEnableLensCorrect = CFSTR("RAWDecodeEnableLensCorrect");
// The camera's texts also begin with RAWDecodeLens, so that prefix does not tell the lens's keys
// from the camera's.
inline constexpr CFStringRef kKXDevelopCameraMaker = CFSTR("RAWDecodeLensCameraMakerKey");
inline constexpr CFStringRef kKXDevelopCameraModel = CFSTR("RAWDecodeLensCameraModelKey");
inline constexpr CFStringRef kKXDevelopLensMaker = CFSTR("RAWDecodeLensMakerKey");
inline constexpr CFStringRef kKXDevelopLensModel = CFSTR("RAWDecodeLensModelKey");
inline constexpr CFStringRef kKXDevelopLensAperture = CFSTR("RAWDecodeLensApertureKey");
inline constexpr CFStringRef kKXDevelopLensFocalLength = CFSTR("RAWDecodeLensFocalLengthKey");
inline constexpr CFStringRef kKXDevelopLensFocalLengthIn35mm = CFSTR("RAWDecodeLensFocalLengthIn35mmKey");
inline constexpr CFStringRef kKXDevelopDistortion = CFSTR("RAWDecodeDistortionKey");
inline constexpr CFStringRef kKXDevelopVignette = CFSTR("RAWDecodeVignetteKey");
inline constexpr CFStringRef kKXDevelopVignetteMidPoint = CFSTR("RAWDecodeVignetteMidPointKey");
inline constexpr CFStringRef kKXDevelopDefringePurple = CFSTR("RAWDecodeDefringePurpleKey");
inline constexpr CFStringRef kKXDevelopDefringeGreen = CFSTR("RAWDecodeDefringeGreenKey");
inline constexpr CFStringRef kKXDevelopDefringeExStrength = CFSTR("RAWDecodeDefringeExStrengthKey");

// The lens-correction record, as the develop stage keeps it with the settings.
inline constexpr CFStringRef kKXDevelopAutoLensCorrection = CFSTR("RAWDecodeAutoLensCorrectionKey");
// From here to the end of the group the texts share the prefix RAWDecodeLensParam_ and go on with
// a lower-case field name. This keeps the record apart from the keys above:
// RAWDecodeLensParam_modelKey and RAWDecodeLensModelKey are two different entries.
inline constexpr CFStringRef kKXDevelopLensParamManual = CFSTR("RAWDecodeLensParam_manualKey");
inline constexpr CFStringRef kKXDevelopLensParamModel = CFSTR("RAWDecodeLensParam_modelKey");
inline constexpr CFStringRef kKXDevelopLensParamCameraCrop = CFSTR("RAWDecodeLensParam_cameraCropKey");
inline constexpr CFStringRef kKXDevelopLensParamLensCrop = CFSTR("RAWDecodeLensParam_lensCropKey");
inline constexpr CFStringRef kKXDevelopLensParamDistParamA = CFSTR("RAWDecodeLensParam_distParamAKey");
inline constexpr CFStringRef kKXDevelopLensParamDistParamB = CFSTR("RAWDecodeLensParam_distParamBKey");
inline constexpr CFStringRef kKXDevelopLensParamDistParamC = CFSTR("RAWDecodeLensParam_distParamCKey");
inline constexpr CFStringRef kKXDevelopLensParamDistParamD = CFSTR("RAWDecodeLensParam_distParamDKey");
inline constexpr CFStringRef kKXDevelopLensParamDistK1 = CFSTR("RAWDecodeLensParam_distK1Key");
inline constexpr CFStringRef kKXDevelopLensParamDistAddParamA = CFSTR("RAWDecodeLensParam_distAddParamAKey");
inline constexpr CFStringRef kKXDevelopLensParamDistAddParamB = CFSTR("RAWDecodeLensParam_distAddParamBKey");
inline constexpr CFStringRef kKXDevelopLensParamVigK1 = CFSTR("RAWDecodeLensParam_vigK1Key");
inline constexpr CFStringRef kKXDevelopLensParamVigK2 = CFSTR("RAWDecodeLensParam_vigK2Key");
inline constexpr CFStringRef kKXDevelopLensParamVigK3 = CFSTR("RAWDecodeLensParam_vigK3Key");
// These six names differ only in their last two letters and all have the same type, so a swapped
// pair compiles without complaint. Check each constant against its field when the record is
// written or read.
inline constexpr CFStringRef kKXDevelopLensParamTcaBr = CFSTR("RAWDecodeLensParam_tcaBrKey");
inline constexpr CFStringRef kKXDevelopLensParamTcaCr = CFSTR("RAWDecodeLensParam_tcaCrKey");
inline constexpr CFStringRef kKXDevelopLensParamTcaVr = CFSTR("RAWDecodeLensParam_tcaVrKey");
inline constexpr CFStringRef kKXDevelopLensParamTcaBb = CFSTR("RAWDecodeLensParam_tcaBbKey");
inline constexpr CFStringRef kKXDevelopLensParamTcaCb = CFSTR("RAWDecodeLensParam_tcaCbKey");
inline constexpr CFStringRef kKXDevelopLensParamTcaVb = CFSTR("RAWDecodeLensParam_tcaVbKey");
inline constexpr CFStringRef kKXDevelopLensParamKr = CFSTR("RAWDecodeLensParam_krKey");
inline constexpr CFStringRef kKXDevelopLensParamKb = CFSTR("RAWDecodeLensParam_kbKey");

// Profiles.
inline constexpr CFStringRef kKXDevelopCameraProfile = CFSTR("RAWDecodeCameraProfileKey");
inline constexpr CFStringRef kKXDevelopLookProfileCategory = CFSTR("RAWDecodeLookProfileCategoryKey");
inline constexpr CFStringRef kKXDevelopLookProfileName = CFSTR("RAWDecodeLookProfileNameKey");

// Automatic development.
inline constexpr CFStringRef kKXDevelopEnableAutoDevelop = CFSTR("RAWDecodeEnableAutoDevelop");
inline constexpr CFStringRef kKXDevelopAutoDevelopMethod = CFSTR("RAWDecodeAutoDevelopMethod");
inline constexpr CFStringRef kKXDevelopAutoDevelopAmount = CFSTR("RAWDecodeAutoDevelopAmount");
inline constexpr CFStringRef kKXDevelopAutoDevelopToneAmount = CFSTR("RAWDecodeAutoDevelopToneAmount");
inline constexpr CFStringRef kKXDevelopAutoDevelopColorAmount = CFSTR("RAWDecodeAutoDevelopColorAmount");

// Versions, modes and the switches that show one part of the development.
inline constexpr CFStringRef kKXDevelopDecodeMode = CFSTR("RAWDecodeModeKey");
// The process, bilateral and denoise versions are separate entries, so changing one leaves the
// others as they were stored.
inline constexpr CFStringRef kKXDevelopProcessVersion = CFSTR("RAWDecodeProcessVersionKey");
inline constexpr CFStringRef kKXDevelopBilateralVersion = CFSTR("RAWDecodeBilateralVersionKey");
inline constexpr CFStringRef kKXDevelopHighlightRecoveryV2 = CFSTR("RAWDecodeHighlightRecoveryV2Key");
// The three switches are independent entries, and nothing in the keys stops two of them from being
// on together.
inline constexpr CFStringRef kKXDevelopShowChromaOnly = CFSTR("RAWDecodeShowChromaOnlyKey");
inline constexpr CFStringRef kKXDevelopShowEdgesOnly = CFSTR("RAWDecodeShowEdgesOnlyKey");
inline constexpr CFStringRef kKXDevelopShowLumaOnly = CFSTR("RAWDecodeShowLumaOnlyKey");

/// Where the Kelvin pair holds this, it has not been set.
inline constexpr float kKXDevelopKelvinNotSet = 500000;
// The not-set mark, 500000, lies outside both this range and the tint's, so no value within the
// limits can be taken for it. Test for the mark before clamping: clamped first, it would turn into
// 50000, or into 150 for the tint, and look like a real setting. A float holds 500000 exactly, so
// comparing for equality works.
inline constexpr float kKXDevelopMinKelvin = 2000;
inline constexpr float kKXDevelopMaxKelvin = 50000;
// Zero is an ordinary value in the middle of the tint range, so it cannot serve as a sign that the
// tint is missing.
inline constexpr float kKXDevelopMinKelvinTint = -150;
inline constexpr float kKXDevelopMaxKelvinTint = 150;
