/*
 * Maintains white balance as two stored pairs of temperature and tint, one relative and one in
 * Kelvin, and passes lens data to the raw filter. updateWhiteBalance() is the centre: it reads the
 * mode and the Kelvin switch from the raw stack item and rewrites only the pair in use. The
 * setters for mode and switch therefore store their value first and call it afterwards. The lens
 * methods work the same way, storing the parameters before they ask a filter to update from them.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Effects/KXEffectsWhiteBalance.h"
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"

#include <algorithm>

// The white balance of the development bundle in its two forms, and the photo's lens data.

namespace {

// The ranges of the two forms.
constexpr float kTempTintMin = -4;
// Shared by relative temperature and relative tint, while the Kelvin form has a range for each.
constexpr float kTempTintMax = 4;
constexpr float kTempKelvinMin = 2000;
constexpr float kTempKelvinMax = 50000;
constexpr float kTintKelvinMin = -150;
constexpr float kTintKelvinMax = 150;
/// What a failed conversion writes into the relative pair.
constexpr float kTempTintDef = 0;

/// The Kelvin pair of a preset mode; as shot, auto, custom and unknown modes have none of their own here.
bool presetKelvin(int mode, float& kelvin, float& tint)
{
    struct Preset {
        int mode;
        float kelvin;
        float tint;
    };
    static constexpr Preset kPresets[] {
        {kKXEffectsWhiteBalanceDaylight, 5500, 10},    {kKXEffectsWhiteBalanceCloudy, 6500, 10},
        {kKXEffectsWhiteBalanceShade, 7500, 10},       {kKXEffectsWhiteBalanceTungsten, 2850, 0},
        {kKXEffectsWhiteBalanceFluorescent, 3800, 21}, {kKXEffectsWhiteBalanceFlash, 5500, 0},
    };
    for (const Preset& preset : kPresets) {
        if (preset.mode == mode) {
            kelvin = preset.kelvin;
            tint = preset.tint;
            return true;
        }
    }
    return false;
}

// Expects min to be no greater than max. With the Kelvin range, 60000 becomes 50000 and 1500
// becomes 2000.
float clamped(float value, float min, float max)
{
    return std::max(std::min(value, max), min);
}

} // namespace

float KXCoreStackBundleColorTone::temperature(bool kelvin) const
{
    return itemParamFloat(0, kelvin ? kKXDevelopTempKelvin : kKXDevelopTemp);
}

float KXCoreStackBundleColorTone::tint(bool kelvin) const
{
    return itemParamFloat(0, kelvin ? kKXDevelopTintKelvin : kKXDevelopTint);
}

// The setters store what they are given without limiting it, so temperature() can return a value
// outside the range. Callers that rely on the range need this method, or tintClamped() for the
// tint.
float KXCoreStackBundleColorTone::temperatureClamped(bool kelvin) const
{
    return kelvin ? clamped(temperature(true), kTempKelvinMin, kTempKelvinMax)
                  : clamped(temperature(false), kTempTintMin, kTempTintMax);
}

float KXCoreStackBundleColorTone::tintClamped(bool kelvin) const
{
    return kelvin ? clamped(tint(true), kTintKelvinMin, kTintKelvinMax)
                  : clamped(tint(false), kTempTintMin, kTempTintMax);
}

void KXCoreStackBundleColorTone::setTemperature(bool kelvin, float value)
{
    setItemParamFloat(0, kelvin ? kKXDevelopTempKelvin : kKXDevelopTemp, value);
}

void KXCoreStackBundleColorTone::setTint(bool kelvin, float value)
{
    setItemParamFloat(0, kelvin ? kKXDevelopTintKelvin : kKXDevelopTint, value);
}

// Brings the stored pair into line with the mode; the pair of the other form keeps its old values.
// Does nothing without the raw filter or its item.
void KXCoreStackBundleColorTone::updateWhiteBalance()
{
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    KXCoreStackItem* const item = rawStackItem();
    if (!filter || !item)
        return;
    const int mode = item->paramInt(kKXDevelopWhiteBalance);
    // The switch alone isn't enough: a filter that doesn't support Kelvin falls through to the
    // relative pair even when the item asks for Kelvin.
    if (filter->supportsKelvin() && item->paramBool(kKXDevelopUseKelvin)) {
        float kelvin = item->paramFloat(kKXDevelopTempKelvin);
        float kelvinTint = item->paramFloat(kKXDevelopTintKelvin);
        // As shot is the relative pair 0, 0, which the filter translates into Kelvin for this
        // photo. Other modes look in the preset table, and for a mode it lacks, such as custom,
        // the values just read are written back unchanged.
        if (mode == kKXEffectsWhiteBalanceAsShot)
            filter->relativeToKelvinTempertureTint(0, 0, kelvin, kelvinTint);
        else
            presetKelvin(mode, kelvin, kelvinTint);
        item->setParamFloat(kKXDevelopTempKelvin, kelvin);
        item->setParamFloat(kKXDevelopTintKelvin, kelvinTint);
        return;
    }
    float temp = item->paramFloat(kKXDevelopTemp);
    float relativeTint = item->paramFloat(kKXDevelopTint);
    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    // An error is only logged; the two variables are stored afterwards whatever the outcome.
    KX_LOGGED(KXEffectsWhiteBalanceTemperatureAndTint(profile.get(), mode, &temp, &relativeTint));
    item->setParamFloat(kKXDevelopTemp, temp);
    item->setParamFloat(kKXDevelopTint, relativeTint);
}

// Choosing the current mode again returns early, so the image isn't invalidated for nothing. The
// mode has to be stored before updateWhiteBalance(), which reads it back from the item.
void KXCoreStackBundleColorTone::setWhiteBalance(int mode)
{
    KXCoreStackItem* const item = rawStackItem();
    if (!item || item->paramInt(kKXDevelopWhiteBalance) == mode)
        return;
    item->setParamInt(kKXDevelopWhiteBalance, mode);
    updateWhiteBalance();
    updateAutoDevelop();
    invalidateEffectImage();
}

// Converts the current values into the other form so that the switch carries the look over, then
// lets updateWhiteBalance() settle the pair now in use. The flag is stored first because that call
// chooses its branch by it.
void KXCoreStackBundleColorTone::setUseKelvin(bool on)
{
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    KXCoreStackItem* const item = rawStackItem();
    if (!filter || !item)
        return;
    item->setParamBool(kKXDevelopUseKelvin, on);
    if (!on) {
        // Without Kelvin values in the filter there is nothing to convert, and the relative pair
        // stays as it is. A failed conversion sets both values to 0, so half a result is never
        // kept.
        if (filter->tempTintKelvinSet()) {
            float temp = kTempTintDef;
            float relativeTint = kTempTintDef;
            if (!filter->relativeTempTintFromKelvinTempTint(filter->tempKelvin(), filter->tintKelvin(), temp,
                                                            relativeTint))
                temp = relativeTint = kTempTintDef;
            filter->setTemp(temp);
            filter->setTint(relativeTint);
        }
    } else {
        filter->convertToKelvin();
    }
    updateWhiteBalance();
    updateAutoDevelop();
}

void KXCoreStackBundleColorTone::updateTempTintKelvin()
{
    if (KXCoreFilterRAWDecodeStage2* const filter = rawFilter())
        filter->updateTempTintKelvin();
}

void KXCoreStackBundleColorTone::setBaseLensData(const _KXRawlixLensData* lens)
{
    KXCoreStackItem* const item = rawStackItem();
    if (!lens || !item)
        return;
    // A missing text becomes an empty string and still overwrites the parameter, so no maker or
    // model of an earlier lens stays behind.
    const auto text = [](CFStringRef value) { return value ? value->toQString() : QString(); };
    item->setParamCFString(kKXDevelopCameraMaker, text(lens->cameraMaker));
    item->setParamCFString(kKXDevelopCameraModel, text(lens->cameraModel));
    item->setParamCFString(kKXDevelopLensMaker, text(lens->lensMaker));
    item->setParamCFString(kKXDevelopLensModel, text(lens->lensModel));
    item->setParamFloat(kKXDevelopLensAperture, lens->aperture);
    item->setParamFloat(kKXDevelopLensFocalLength, lens->focalLength);
    item->setParamFloat(kKXDevelopLensFocalLengthIn35mm, lens->focalLengthIn35mm);
}

// With a null lens nothing is stored, but the filter is still updated from the lens parameters it
// already has.
void KXCoreStackBundleColorTone::setLensData(const _KXRawlixLensData* lens, bool automatic)
{
    setBaseLensData(lens);
    updateLensData(automatic);
}

void KXCoreStackBundleColorTone::updateLensData(bool automatic)
{
    if (KXCoreFilterRAWDecodeStage2* const filter = rawFilter())
        filter->updateLensData(automatic);
}

// Gives another filter this bundle's lens parameters and lets it update itself, leaving the bundle
// unchanged. The automatic correction switch and the lens parameter model aren't among the copied
// keys, so the target keeps its own.
void KXCoreStackBundleColorTone::updateLensDataForFilter(bool automatic, KXCoreFilterRAWDecodeStage2* target) const
{
    const KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    if (!filter || !target)
        return;
    for (const CFStringRef key :
         {kKXDevelopDistortion, kKXDevelopVignetteMidPoint, kKXDevelopVignette, kKXDevelopDefringeExStrength})
        target->setParamFloat(key, filter->paramFloat(key));
    for (const CFStringRef key :
         {kKXDevelopCameraMaker, kKXDevelopCameraModel, kKXDevelopLensMaker, kKXDevelopLensModel})
        target->setParamCFString(key, filter->paramCFString(key));
    for (const CFStringRef key : {kKXDevelopLensAperture, kKXDevelopLensFocalLength, kKXDevelopLensFocalLengthIn35mm})
        target->setParamFloat(key, filter->paramFloat(key));
    // Comes last, because the update works from the parameters copied above.
    target->updateLensData(automatic);
}

bool KXCoreStackBundleColorTone::usingMatchLens() const
{
    const KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    return filter && filter->paramBool(kKXDevelopAutoLensCorrection) && filter->paramInt(kKXDevelopLensParamModel) == 3;
}

// One nonzero value among the three is enough. Defringe strength isn't counted, although
// updateLensDataForFilter() copies it.
bool KXCoreStackBundleColorTone::hasManualLensCorrectionSettings() const
{
    const KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    return filter
        && (filter->paramFloat(kKXDevelopDistortion) != 0 || filter->paramFloat(kKXDevelopVignette) != 0
            || filter->paramFloat(kKXDevelopVignetteMidPoint) != 0);
}
