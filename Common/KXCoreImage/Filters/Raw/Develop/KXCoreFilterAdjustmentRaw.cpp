/*
 * Builds the picture of a local RAW adjustment by running the photo's RAW data through a develop
 * stage separate from the photo's own. The parent stage's settings are copied by key, then the
 * adjustment's amounts are worked into them within each setting's range. The developed picture
 * goes on to a colour enhancer for vibrance and paint, and from there to a tone enhancer for
 * noise. Stage and enhancers are made when first needed and kept, so RAW data and maps can be
 * handed over before outputImage runs; the parent must be set by then.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterAdjustmentRaw.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"

namespace {

/// The develop settings that an adjustment takes from the photo's develop stage as they are. The tone and colour
/// amounts that it changes are written by `outputImage`; everything else the photo's development depends on is here,
/// so that an adjustment of nothing develops the photo as its own stage does.
const std::vector<CFStringRef>& copiedDevelopKeys()
{
    // Built on the first call and shared by all adjustments after that. A key may stand here only
    // if outputImage doesn't write it, or writes it after setupRawFilter; otherwise the copy would
    // undo the amount.
    static const std::vector<CFStringRef> keys {
        kKXDevelopUseKelvin,
        kKXDevelopTemp,
        kKXDevelopTint,
        kKXDevelopTempKelvin,
        kKXDevelopTintKelvin,
        kKXDevelopRemoveHotPixels,
        kKXDevelopCameraMaker,
        kKXDevelopCameraModel,
        kKXDevelopLensMaker,
        kKXDevelopLensModel,
        kKXDevelopLensAperture,
        kKXDevelopLensFocalLength,
        kKXDevelopLensFocalLengthIn35mm,
        kKXDevelopDistortion,
        kKXDevelopVignette,
        kKXDevelopVignetteMidPoint,
        kKXDevelopDefringePurple,
        kKXDevelopDefringeGreen,
        kKXDevelopDefringeExStrength,
        kKXDevelopSharpness,
        kKXDevelopEnableDetails,
        kKXDevelopEnableLensCorrect,
        kKXDevelopMasking,
        kKXDevelopDenoiseLuminance,
        kKXDevelopDenoiseChroma,
        kKXDevelopDenoiseLumaRadius,
        kKXDevelopDenoiseChromaRadius,
        kKXDevelopShowLumaOnly,
        kKXDevelopShowChromaOnly,
        kKXDevelopShowEdgesOnly,
        kKXDevelopAutoLensCorrection,
        kKXDevelopLensParamManual,
        kKXDevelopLensParamModel,
        kKXDevelopLensParamCameraCrop,
        kKXDevelopLensParamLensCrop,
        kKXDevelopLensParamDistParamA,
        kKXDevelopLensParamDistParamB,
        kKXDevelopLensParamDistParamC,
        kKXDevelopLensParamDistK1,
        kKXDevelopLensParamDistAddParamA,
        kKXDevelopLensParamDistAddParamB,
        kKXDevelopLensParamVigK1,
        kKXDevelopLensParamVigK2,
        kKXDevelopLensParamVigK3,
        kKXDevelopLensParamTcaBr,
        kKXDevelopLensParamTcaCr,
        kKXDevelopLensParamTcaVr,
        kKXDevelopLensParamTcaBb,
        kKXDevelopLensParamTcaCb,
        kKXDevelopLensParamTcaVb,
        kKXDevelopLensParamKr,
        kKXDevelopLensParamKb,
        kKXDevelopCameraProfile,
        kKXDevelopLookProfileCategory,
        kKXDevelopLookProfileName,
        // These change the development too, and an adjustment has no amount for them.
        kKXDevelopLensParamDistParamD,
        kKXDevelopBrightness,
        kKXDevelopPick,
        kKXDevelopPickColor,
        kKXDevelopDecodeMode,
        kKXDevelopBilateralVersion,
        kKXDevelopDenoiseVersion,
        kKXDevelopHighlightRecoveryV2,
    };
    return keys;
}

const std::vector<CFStringRef>& copiedColorKeys()
{
    static const std::vector<CFStringRef> keys {CFSTR("ColorEnhancerProtectSkin"), CFSTR("ColorEnhancerHilites"),
                                                CFSTR("ColorEnhancerShadows")};
    return keys;
}

// Pairs an amount of this filter with the develop setting it is added to, and the range that the
// sum is clamped to.
struct ToneAmount {
    CFStringRef amount;
    CFStringRef setting;
    float minimum;
    float maximum;
};

// Only settings whose amount is a plain sum belong here. Temperature and tint move by a share of
// their remaining range instead, and vibrance and noise go to the enhancers.
constexpr ToneAmount kToneAmounts[] {
    {kKXAdjustmentRawExposure, kKXDevelopExposure, -5, 5},   {kKXAdjustmentRawContrast, kKXDevelopContrast, -1, 1},
    {kKXAdjustmentRawShadows, kKXDevelopShadows, -1, 1},     {kKXAdjustmentRawHilites, kKXDevelopHilites, -1, 1},
    {kKXAdjustmentRawMidtones, kKXDevelopMidtones, -1, 1},   {kKXAdjustmentRawWhites, kKXDevelopWhites, -1, 1},
    {kKXAdjustmentRawBlacks, kKXDevelopBlacks, -1, 1},       {kKXAdjustmentRawDehaze, kKXDevelopDehaze, -1, 1},
    {kKXAdjustmentRawStructure, kKXDevelopStructure, -1, 1}, {kKXAdjustmentRawSaturation, kKXDevelopSaturation, -1, 1},
};

/// Normal paint, colour paint, and colour paint at half strength.
constexpr struct {
    // The stored paint mode is the index into this table, so the order of the rows must not
    // change: mode 2 has to stay the half-strength colour paint.
    float opacity;
    bool color;
} kPaintModes[] {{1, false}, {1, true}, {0.5f, true}};

} // namespace

// The amounts start at their identity of 0, so a new adjustment adds nothing. The paint mode's
// range of 0 to 2 has to match the rows of kPaintModes.
const KXFilterDefinition KXCoreFilterAdjustmentRaw::kDefinition {
    .className = "KXCoreFilterAdjustmentRaw",
    .displayName = "KXCoreFilterAdjustmentRaw",
    .name = "AdjustmentRaw",
    .params = {
        floatParam(kKXAdjustmentRawExposure, "Exposure", {.initial = 0, .identity = 0, .min = -5, .max = 5}),
        floatParam(kKXAdjustmentRawContrast, "Contrast", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawShadows, "Shadows", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawHilites, "Highlights", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawMidtones, "Midtones", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawWhites, "Whites", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawBlacks, "Blacks", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawDehaze, "Dehaze", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawStructure, "Structure", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawTemp, "Temp", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawTint, "Tint", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawVibrance, "Vibrance", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXAdjustmentRawPaintOpacity, "Paint Opacity", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        typedParam<_KXVec3F>(kKXAdjustmentRawPaintColor, "Paint Color", "KXVec3F",
                             {.initial = _KXVec3F {221.0f / 255, 169.0f / 255, 143.0f / 255},
                              .min = _KXVec3F {0, 0, 0},
                              .max = _KXVec3F {1, 1, 1}}),
        intParam(kKXAdjustmentRawPaintMode, "Paint Mode", {.initial = 0, .min = 0, .max = 2}),
        floatParam(kKXAdjustmentRawNoise, "Noise", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
    },
};

KX_REGISTER_FILTER(KXCoreFilterAdjustmentRaw);

KXCoreFilterAdjustmentRaw::~KXCoreFilterAdjustmentRaw() = default;

// Scales the distance to the end that the sign points at, so the same percent can move a value by
// different amounts. For 2 in -4 to 4, a percent of 0.5 gives 2 + 2 * 0.5 = 3, while -0.5 gives 2
// + 6 * -0.5 = -1. Nothing is clamped here: the result stays in the range as long as the value
// starts inside it and percent is within -1 to 1.
float KXCoreFilterAdjustmentRaw::calcPercentValue(float value, float minimum, float maximum, float percent)
{
    if (percent < 0)
        return value + (value - minimum) * percent;
    if (percent > 0)
        return value + (maximum - value) * percent;
    return value;
}

// Modes 0 and 1 give 1 and mode 2 gives 0.5. The range check comes first so that -1 or 3 never
// reaches the table.
float KXCoreFilterAdjustmentRaw::paintModeToPaintOpacity(int mode)
{
    return mode >= 0 && mode < int(std::size(kPaintModes)) ? kPaintModes[mode].opacity : 0;
}

bool KXCoreFilterAdjustmentRaw::paintModeIsColor(int mode)
{
    return mode >= 0 && mode < int(std::size(kPaintModes)) && kPaintModes[mode].color;
}

void KXCoreFilterAdjustmentRaw::copy(const KXCoreFilter* from)
{
    KXCoreFilterRAW::copy(from);
    const auto* source = dynamic_cast<const KXCoreFilterAdjustmentRaw*>(from);
    if (!source) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    // Goes through the virtual setter rather than the member, so that a subclass that overrides
    // setParentRawFilter sees the new parent too.
    setParentRawFilter(source->mParentRawFilter);
    mParentColorEnhancer = source->mParentColorEnhancer;
    mRawFilter = source->mRawFilter;
    mColorEnhancer = source->mColorEnhancer;
    mToneEnhancer = source->mToneEnhancer;
}

CFMutableDictionaryPtr KXCoreFilterAdjustmentRaw::attributes() const
{
    return kDefinition.createAttributes();
}

std::string KXCoreFilterAdjustmentRaw::description() const
{
    KX_LOGGED(kKXErrUnexpected);
    return {};
}

// The RAW data and the map inputs are set on the own develop stage and go with it. Before the next
// outputImage the parent, the data and the maps have to be set again; the stage and enhancers are
// made anew by the make methods.
void KXCoreFilterAdjustmentRaw::purgeSnapShotRawResources()
{
    mRawFilter = nullptr;
    mColorEnhancer = nullptr;
    mToneEnhancer = nullptr;
    mParentRawFilter = nullptr;
    mParentColorEnhancer = nullptr;
}

void KXCoreFilterAdjustmentRaw::setParentRawFilter(KXCoreFilterRAWDecodeStage2* parent)
{
    mParentRawFilter = KXRetain(parent);
}

void KXCoreFilterAdjustmentRaw::setRawFilter(KXCoreFilterRAWDecodeStage2* filter)
{
    mRawFilter = KXRetain(filter);
}

// The stage is made once and then reused, which keeps the RAW data and inputs set on it between
// calls. The pointer handed out is borrowed: mRawFilter holds the reference, so the caller must
// not release it or use it after a purge.
int KXCoreFilterAdjustmentRaw::makeRawFilter(KXCoreFilterRAWDecodeStage2*& filter)
{
    filter = nullptr;
    if (!mRawFilter)
        mRawFilter = KXMakeShared<KXCoreFilterRAWDecodeStage2>();
    mRawFilter->setFilteredImageRectAt100(filteredImageRectAt100());
    filter = mRawFilter;
    return kKXNoError;
}

// Same pattern as makeRawFilter, with a borrowed pointer. outputImage casts the result to
// KXCoreFilterColorEnhancer without a check, so an enhancer given through setColorEnhancerFilter
// has to be of that class.
int KXCoreFilterAdjustmentRaw::makeColorEnhancerFilter(KXCoreFilter*& filter)
{
    filter = nullptr;
    if (!mColorEnhancer)
        mColorEnhancer = KXMakeShared<KXCoreFilterColorEnhancer>();
    filter = mColorEnhancer;
    return kKXNoError;
}

int KXCoreFilterAdjustmentRaw::makeToneEnhancerFilter(KXCoreFilter*& filter)
{
    filter = nullptr;
    if (!mToneEnhancer)
        mToneEnhancer = KXMakeShared<KXCoreFilterToneEnhancer>();
    filter = mToneEnhancer;
    return kKXNoError;
}

void KXCoreFilterAdjustmentRaw::setRawData(__KXDocRawData* handle)
{
    KXCoreFilterRAWDecodeStage2* own = nullptr;
    if (makeRawFilter(own) == kKXNoError)
        own->setRawDataRef(handle);
}

__KXDocRawData* KXCoreFilterAdjustmentRaw::rawData() const
{
    return mRawFilter ? mRawFilter->rawDataRef() : nullptr;
}

void KXCoreFilterAdjustmentRaw::setRawFilterInput(int index, KXCoreImage* image)
{
    KXCoreFilterRAWDecodeStage2* own = nullptr;
    if (makeRawFilter(own) == kKXNoError)
        own->setInputImageAtIndex(index, image);
}

// A null parent counts as nothing to copy, not as an error, so outputImage makes its own check
// before it reads the parent's values.
int KXCoreFilterAdjustmentRaw::setupRawFilter(const KXCoreFilterRAWDecodeStage2* parent,
                                              KXCoreFilterRAWDecodeStage2* own) const
{
    if (!parent)
        return kKXNoError;
    own->copyProcessSettingsFrom(parent);
    for (const CFStringRef key : copiedDevelopKeys()) {
        if (const CFTypeRef value = parent->parameter(key))
            own->setParameter(key, value);
    }
    return kKXNoError;
}

// This parent is optional: without it the own enhancer keeps its settings, and outputImage takes
// the parent's vibrance as 0.
int KXCoreFilterAdjustmentRaw::setupColorEnhancerFilter(const KXCoreFilter* parent, KXCoreFilter* own) const
{
    if (!parent)
        return kKXNoError;
    for (const CFStringRef key : copiedColorKeys()) {
        if (const CFTypeRef value = parent->parameter(key))
            own->setParameter(key, value);
    }
    return kKXNoError;
}

// Develops, colours and then adds noise, passing each picture on as the next stage's input. The
// parent's settings must be copied before the amounts are applied, because the choice between
// Kelvin and plain temperature below reads the copied flag. A step that fails before the develop
// gives null.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterAdjustmentRaw::outputImage()
{
    // It adjusts the develop of its parent: without one, or without sensor data under it, there is no picture.
    noteMissing("the RAW develop that it adjusts");
    const float scale = scaleFactor();
    KXCoreFilterRAWDecodeStage2* own = nullptr;
    if (makeRawFilter(own) != kKXNoError) {
        KX_LOGGED(kKXErrMemory);
        return nullptr;
    }
    own->setFilteredImageRectAt100(filteredImageRectAt100());
    KXCoreFilter* colorFilter = nullptr;
    if (makeColorEnhancerFilter(colorFilter) != kKXNoError) {
        KX_LOGGED(kKXErrMemory);
        return nullptr;
    }
    KXCoreFilter* toneFilter = nullptr;
    if (KX_LOGGED(makeToneEnhancerFilter(toneFilter)) != kKXNoError)
        return nullptr;
    if (KX_LOGGED(setupRawFilter(mParentRawFilter, own)) != kKXNoError)
        return nullptr;
    if (KX_LOGGED(setupColorEnhancerFilter(mParentColorEnhancer, colorFilter)) != kKXNoError)
        return nullptr;
    const KXCoreFilterRAWDecodeStage2* parent = mParentRawFilter;
    if (!parent) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    own->setFilteredImageRectAt100(filteredImageRectAt100());
    own->setScaleFactor(scale);

    // Each sum starts from the parent's value and not from the own stage's, so running outputImage
    // again doesn't add the amount twice. A parent contrast of 0.75 with an amount of 0.5 makes
    // 1.25, which is clamped to 1.
    for (const ToneAmount& row : kToneAmounts) {
        own->setParamFloat(row.setting, std::clamp(parent->paramFloat(row.setting) + paramFloat(row.amount),
                                                   row.minimum, row.maximum));
    }
    // The flag was copied from the parent, so both stages use the same pair of settings. A parent
    // temperature of -2 with an amount of 0.5 becomes -2 + 6 * 0.5 = 1; an amount of 0 passes the
    // parent's value as it is.
    if (!own->useKelvin()) {
        own->setTemp(calcPercentValue(parent->temp(), -4, 4, temp()));
        own->setTint(calcPercentValue(parent->tint(), -4, 4, tint()));
    } else {
        own->setTempKelvin(calcPercentValue(parent->tempKelvin(), kKXDevelopMinKelvin, kKXDevelopMaxKelvin, temp()));
        own->setTintKelvin(
            calcPercentValue(parent->tintKelvin(), kKXDevelopMinKelvinTint, kKXDevelopMaxKelvinTint, tint()));
    }
    const KXSharedPtrCpp<KXCoreImage> developed = own->outputImage();

    // Vibrance and paint go through the colour enhancer, then noise through the tone enhancer. Each enhancer holds its
    // own input, so the developed and coloured pictures are let go on return. The make operations give enhancers of
    // their own classes.
    auto* color = static_cast<KXCoreFilterColorEnhancer*>(colorFilter);
    auto* tone = static_cast<KXCoreFilterToneEnhancer*>(toneFilter);
    // The sum needs a clamp just as the tone amounts do: 0.8 from the parent and 0.5 here make
    // 1.3, which is set as 1.
    const float parentVibrance = mParentColorEnhancer ? mParentColorEnhancer->paramFloat(kKXDevelopVibrance) : 0;
    color->setScaleFactor(scale);
    color->setInputImage(developed.get());
    color->setVibrance(std::clamp(parentVibrance + vibrance(), -1.0f, 1.0f));
    color->setPaintColor(paintColor());
    color->setPaintMode(paintMode());
    color->setPaintOpacity(paintOpacity());
    const KXSharedPtrCpp<KXCoreImage> colored = color->outputImage();

    tone->setScaleFactor(scale);
    tone->setInputImage(colored.get());
    tone->setNoise(noise());
    noteMissing(nullptr);
    return tone->outputImage();
}
