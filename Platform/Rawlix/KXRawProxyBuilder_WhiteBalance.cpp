#include "Platform/Rawlix/KXRawProxyBuilder.h"

using namespace KXRawMath;

namespace {

/// How a relative slider turns into the logarithm of a channel's gain. Near 0 it has the slope of the colour model
/// with which automatic white balance searches; further out it flattens, so that the sliders' ends are about as far
/// from daylight as those of the Kelvin scale.
struct SliderResponse {
    float slope;
    float softness;

    float logGain(float slider) const
    {
        return softness * std::asinh(slider * KXRawProcessParams::kTempTintRange * slope / softness);
    }

    float slider(float logGain) const
    {
        return std::sinh(logGain / softness) * softness / (slope * KXRawProcessParams::kTempTintRange);
    }
};

constexpr SliderResponse kWarming {0.5f, 1};
constexpr SliderResponse kCooling {1, 0.5f};
constexpr SliderResponse kTinting {1.0f / 3, 0.5f};
constexpr float kLargestMultiplier = 100;

bool areMultipliers(KXRawVec3 values)
{
    return std::all_of(values.begin(), values.end(), [](float value) { return std::isnormal(value) && value > 0; });
}

KXRawVec3 withLeastOne(KXRawVec3 multipliers)
{
    const float least = *std::min_element(multipliers.begin(), multipliers.end());
    for (float& multiplier : multipliers)
        multiplier = limit(multiplier / least, 1, kLargestMultiplier);
    return multipliers;
}

} // namespace

KXRawVec3 KXRawProxyBuilder::cameraWhiteBalance() const
{
    const KXRawVec3 corrected {mCalibration.redCoef, mCalibration.greenCoef, mCalibration.blueCoef};
    const bool isCorrected = mCalibration.version && mCalibration.correctedWB && areMultipliers(corrected);
    return isCorrected ? withLeastOne(corrected) : mSensor->multipliers;
}

void KXRawProxyBuilder::adjustNegativePickWB(bool /*nonRaw*/, float& /*red*/, float& /*green*/, float& /*blue*/)
{
    // Balancing comes before the inversion for a RAW file and any other photo alike: nothing to correct.
}

KXRawVec3 KXRawProxyBuilder::RGBfromColorTempTint(float kelvin, float tint) const
{
    return colorModel().neutralFor({kelvin, tint});
}

KXRawVec3 KXRawProxyBuilder::RGBFromRelativeTempTint(const KXRawProcessParams& params) const
{
    const KXRawVec3 start = params.pick && areMultipliers(params.pickColor) ? params.pickColor : cameraWhiteBalance();
    const float warmth = std::exp((params.temperature > 0 ? kWarming : kCooling).logGain(params.temperature));
    return withLeastOne({start[0] * warmth, start[1] * std::exp(-kTinting.logGain(params.tint)), start[2] / warmth});
}

bool KXRawProxyBuilder::relativeTempTintFromKelvinTempTint(float kelvin, float kelvinTint, float& temperature,
                                                           float& tint) const
{
    temperature = 0;
    tint = 0;
    if (!(kelvin > 0))
        return false;

    const KXRawVec3 neutral = RGBfromColorTempTint(kelvin, kelvinTint);
    const KXRawVec3 asShot = cameraWhiteBalance();
    const auto logGain = [&](int channel) { return -std::log(neutral[channel] * asShot[channel]); };
    const float warmth = (logGain(0) - logGain(2)) / 2;
    temperature = (warmth > 0 ? kWarming : kCooling).slider(warmth);
    tint = kTinting.slider((logGain(0) + logGain(2)) / 2 - logGain(1));
    return true;
}

void KXRawProxyBuilder::wbToKelvinTint(const KXRawProcessParams& params, float& kelvin, float& tint) const
{
    const KXRawVec3 multipliers = RGBFromRelativeTempTint(params);
    const KXRawTemperature light = colorModel().lightFor({1 / multipliers[0], 1 / multipliers[1], 1 / multipliers[2]});
    kelvin = float(light.kelvin);
    tint = float(light.tint);
}
