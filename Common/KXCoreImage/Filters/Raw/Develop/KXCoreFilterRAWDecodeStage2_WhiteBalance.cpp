#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"

#include "Platform/Core/KXDictionary.h"
#include "Platform/Effects/KXEffectsAuto.h"
#include "Platform/Rawlix/IKXRawlixData.h"

// White balance is kept either relative, as the sliders from -4 to 4 (four times what the proxy builder takes), or
// as a Kelvin pair. Converting between them writes records into the proxy builder's process parameters and asks it
// what they give, on the thread that edits the photo and builds its graph; renders develop from the snapshot that a
// graph takes, so they never see the borrowed records.

namespace {

float clampKelvin(float kelvin)
{
    return std::clamp(kelvin, kKXDevelopMinKelvin, kKXDevelopMaxKelvin);
}

/// Three decimals, cut toward zero.
float truncated(float value)
{
    return float(int(value * 1000)) / 1000;
}

/// The light that grey balanced by the record `first` was lit by: `first` goes into the proxy builder's process
/// parameters, then a record that picks the multipliers it gives.
void kelvinOfBalance(KXRawProxyBuilder& proxy, const KXRawProcessParams& first, float& kelvin, float& tint)
{
    proxy.processParams() = first;
    const KXRawVec3 multipliers = proxy.RGBFromRelativeTempTint();
    KXRawProcessParams picked;
    picked.pick = true;
    picked.pickColor = multipliers;
    proxy.processParams() = picked;
    proxy.wbToKelvinTint(kelvin, tint);
}

} // namespace

bool KXCoreFilterRAWDecodeStage2::relativeTempTintFromKelvinTempTint(float kelvin, float kelvinTint, float& temp,
                                                                     float& tint) const
{
    temp = 0;
    tint = 0;
    bool found = false;
    if (const KXRawProxyBuilder* proxy = rawProxy()) {
        found = proxy->relativeTempTintFromKelvinTempTint(kelvin, kelvinTint, temp, tint);
        temp = truncated(std::clamp(temp, -1.0f, 1.0f));
        tint = truncated(std::clamp(tint, -1.0f, 1.0f));
    }
    temp *= KXRawProcessParams::kTempTintRange;
    tint *= KXRawProcessParams::kTempTintRange;
    return found;
}

void KXCoreFilterRAWDecodeStage2::relativeToKelvinTempertureTint(float temp, float tint, float& kelvin,
                                                                 float& kelvinTint) const
{
    kelvin = kKXDevelopKelvinNotSet;
    kelvinTint = kKXDevelopKelvinNotSet;
    KXRawProxyBuilder* proxy = rawProxy();
    if (!proxy)
        return;
    const KXRawProcessParams saved = proxy->processParams();
    KXRawProcessParams relative;
    relative.temperature = temp / KXRawProcessParams::kTempTintRange;
    relative.tint = tint / KXRawProcessParams::kTempTintRange;
    kelvinOfBalance(*proxy, relative, kelvin, kelvinTint);
    kelvin = clampKelvin(kelvin);
    proxy->processParams() = saved;
}

void KXCoreFilterRAWDecodeStage2::convertToKelvin()
{
    KXRawProxyBuilder* proxy = rawProxy();
    if (!supportsKelvin() || !proxy)
        return;
    // The records stay in the proxy builder: the next build of the chain writes its own.
    KXRawProcessParams relative;
    relative.temperature = temp() / KXRawProcessParams::kTempTintRange;
    relative.tint = tint() / KXRawProcessParams::kTempTintRange;
    relative.pick = wbPick();
    const _KXVec3F pickColor = wbPickColor();
    relative.pickColor = {pickColor.x, pickColor.y, pickColor.z};
    float kelvin = 0;
    float kelvinTint = 0;
    kelvinOfBalance(*proxy, relative, kelvin, kelvinTint);
    setTemp(0);
    setTint(0);
    setWBPick(false);
    setWBPickColor({0, 0, 0});
    setTempKelvin(clampKelvin(kelvin));
    setTintKelvin(kelvinTint);
}

void KXCoreFilterRAWDecodeStage2::updateTempTintKelvin()
{
    KXRawProxyBuilder* proxy = rawProxy();
    if (!supportsKelvin() || !proxy || !useKelvin())
        return;
    const _KXVec3F pickColor = wbPickColor();
    proxy->processParams().pickColor = {pickColor.x, pickColor.y, pickColor.z};
    float kelvin = 0;
    float kelvinTint = 0;
    proxy->wbToKelvinTint(kelvin, kelvinTint);
    setTempKelvin(clampKelvin(kelvin));
    setTintKelvin(kelvinTint);
    setWBPick(false);
    setWBPickColor({0, 0, 0});
}

int KXCoreFilterRAWDecodeStage2::computeAutoToneValues(__KXImage* image, CFMutableDictionaryRef values) const
{
    _KXVec4F black;
    _KXVec4F white;
    float c = 0;
    float d = 0;
    float e = 0;
    float f = 0;
    if (const int status = KXEffectsAutoTone(image, &black, &white, &c, &d, &e, &f))
        return status;

    const auto clamp = [](float x, float lo, float hi) { return std::min(std::max(x, lo), hi); };
    const float a = powf(black.x, 2.2f);
    const float b = powf(white.x, 2.2f);
    const float midtones = clamp(c * 0.5f, -1, 1);
    if (c > 0)
        e += c * 0.5f;
    if (c < 0)
        f += c * 0.5f;
    const float blacks = clamp(clamp(-50 * a, -1, 1), -0.5f, 0.5f);
    // A picture of one level gives an infinite w, which the clamps below bring to the largest whites.
    const float range = b - a;
    float w = (1 - range) / (range * b);
    w *= w > 0 ? 0.1f : 3;
    const float whites = clamp(clamp(w, -1, 1), -0.5f, 0.5f);
    const float shadows = clamp(e * 0.25f, -1, 1);
    const float highlights = clamp(f, -1, 1) - 0.15f;
    const float contrast = clamp(d * 0.5f, -0.2f, 0.2f);

    values->set(kKXDevelopExposure, 0.0f);
    values->set(kKXDevelopContrast, contrast);
    values->set(kKXDevelopBlacks, blacks);
    values->set(kKXDevelopWhites, whites);
    values->set(kKXDevelopShadows, shadows);
    values->set(kKXDevelopHilites, highlights);
    values->set(kKXDevelopMidtones, midtones);
    values->set(kKXDevelopSaturation, -0.05f);
    values->set(kKXDevelopVibrance, 0.15f);
    return kKXNoError;
}

void KXCoreFilterRAWDecodeStage2::autoColorModel(float* rgb, float t, float n)
{
    const float k = t < 0 ? t : t / 2;
    const float factors[3] {1 + k, 1 - n / 3, 1 - k};
    const float s = 1 / ((factors[0] + factors[1] + factors[2]) / 3);
    for (int c = 0; c < 3; ++c) {
        const float linear = std::pow(rgb[c], 2.2f);
        rgb[c] = std::pow(std::clamp(linear * s * factors[c], 0.0f, 1.0f), 0.45454544f);
    }
}

int KXCoreFilterRAWDecodeStage2::computeAutoColorValues(__KXImage* image, CFMutableDictionaryRef values) const
{
    KXEffectsAutoColorCurves curves;
    if (const int status = KXEffectsAutoColorMakeCurves(image, &curves))
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    float temperature = 0;
    float tintValue = 0;
    if (const int status
        = KXEffectsTemperatureAndTintForCurvesWithFunction(&curves, &temperature, &tintValue, autoColorModel))
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    if (supportsKelvin() && useKelvin()) {
        float kelvin = 0;
        float kelvinTint = 0;
        relativeToKelvinTempertureTint(temperature, tintValue, kelvin, kelvinTint);
        values->set(kKXDevelopTempKelvin, kelvin);
        values->set(kKXDevelopTintKelvin, kelvinTint);
    } else {
        values->set(kKXDevelopTemp, temperature);
        values->set(kKXDevelopTint, tintValue);
    }
    return kKXNoError;
}
