#include "Platform/Rawlix/KXRawProxyBuilder.h"

using namespace KXRawMath;

// The picture is developed in scene light, in which 1 is the sensor's clipping point. The local tables are gains that
// are smooth in stops from middle grey, and too gentle to reverse the order of two tones. The forward table then makes
// display light of it.

namespace {

constexpr float kMiddleGray = 0.18f;
constexpr KXRawVec3 kWorkingLuminance {0.2880402f, 0.7118741f, 0.0000857f};

/// Cameras expose middle grey about this much lower than a display shows it, to leave room for highlights.
constexpr float kBaseCurveGain = 1.9f;
/// Above this display light, the base curve bends to fit that room in.
constexpr float kShoulderStart = 0.5f;
/// Below about this scene light, the base curve eases to `kToeSlope` of its gain, as lens flare would lift the blacks.
constexpr float kToeWidth = 0.015f;
constexpr float kToeSlope = 0.35f;

constexpr float kShadowStops = 2;
constexpr float kHighlightStopsDown = 1.25f;
constexpr float kHighlightStopsUp = 0.75f;
constexpr float kMidtoneStops = 0.9f;
constexpr float kVignetteStops = 2;

/// The base pixels of an ordinary photo never clipped in a sensor, so their limit lies out of reach.
constexpr float kUnclippedLevel = 128;

template <class Function>
void tabulate(std::span<float> table, const Function& function)
{
    for (size_t index = 0; index < table.size(); ++index)
        table[index] = function(float(index) / float(table.size() - 1));
}

/// A slider's value times the strength of the side that it is on.
float scaled(float slider, float below, float above)
{
    return slider * (slider < 0 ? below : above);
}

/// The sliders within the range that the curves are made for, with the calibration's biases. A negative is inverted
/// after its development, so its tone sliders work from the other end.
KXRawProcessParams effectiveSliders(KXRawProcessParams params, const KXRAWCALIBRATION& calibration)
{
    if (calibration.version) {
        params.brightness += calibration.brightnessBias;
        params.shadows += calibration.shadowBias;
    }
    if (params.decodeMode != kRawDecodeModeNormal) {
        std::swap(params.shadows, params.highlights);
        std::swap(params.whites, params.blacks);
        for (float* slider : {&params.exposure, &params.brightness, &params.midtones, &params.shadows,
                              &params.highlights, &params.whites, &params.blacks}) {
            *slider = -*slider;
        }
    }
    for (float* slider : {&params.whites, &params.blacks, &params.dehaze, &params.saturation, &params.shadows,
                          &params.highlights, &params.midtones, &params.contrast, &params.brightness, &params.clarity,
                          &params.vignette, &params.vignetteMidPoint}) {
        *slider = limit(*slider, -1.25f, 1.25f);
    }
    params.saturation = greater(params.saturation, -1);
    params.exposure = limit(params.exposure, -2, 2);
    return params;
}

/// From scene light to display light: straight through the midtones, with a toe and a long shoulder.
float baseCurve(float scene)
{
    const auto straight = [](float x) { return kBaseCurveGain * x * (x + kToeWidth * kToeSlope) / (x + kToeWidth); };
    const float excess = straight(scene) - kShoulderStart;
    const float bend = 1 / (1 - kShoulderStart) - 1 / (straight(1) - kShoulderStart);
    return excess > 0 ? kShoulderStart + excess / (1 + bend * excess) : straight(scene);
}

/// Rises from 0 to 1, with the slope 1 / k at 0 and k at 1.
float bias(float value, float k)
{
    return value / (value + k * (1 - value));
}

float applyContrast(float encoded, float contrast)
{
    constexpr float kPivot = 0.46f; // Middle grey, encoded.
    const float slope = std::exp2(0.7f * contrast);
    return encoded < kPivot ? kPivot * bias(encoded / kPivot, slope)
                            : 1 - (1 - kPivot) * bias((1 - encoded) / (1 - kPivot), slope);
}

void buildForwardTable(std::span<float> table, const KXRawProcessParams& sliders, bool withBaseCurve)
{
    const auto neutral
        = [&](float scene) { return std::pow(unit(withBaseCurve ? baseCurve(scene) : scene), 1 / kKXRawWorkingGamma); };
    const auto adjusted = [&](float scene) {
        return applyContrast(bias(neutral(scene), std::exp2(-sliders.brightness)), sliders.contrast);
    };
    if (!sliders.relative) {
        tabulate(table, adjusted);
        table.back() = 1;
        return;
    }

    std::vector<float> neutralTable(table.size());
    tabulate(neutralTable, neutral);
    tabulate(table, [&](float scene) {
        return scene > 0 ? neutral(scene) * lookUpInverse(neutralTable, adjusted(scene)) / scene : 0;
    });
}

/// `middleGray` is the scene light that is shown as middle grey.
void buildLocalTables(KXRawToneSetup& tone, const KXRawProcessParams& sliders, float middleGray)
{
    const auto stops = [&](float light) { return std::log2(greater(light, 1e-6f) / middleGray); };
    const float white = stops(1);

    tabulate(tone.midtone, [&](float light) {
        const float weight = smoothStep(-4.5f, 0, stops(light)) * (1 - smoothStep(0, white, stops(light)));
        return std::exp2(sliders.midtones * kMidtoneStops * weight);
    });
    tabulate(tone.shadowHighlight, [&](float light) {
        const float shadows = sliders.shadows * kShadowStops * (1 - smoothStep(-5, 1.5f, stops(light)));
        const float highlights = scaled(sliders.highlights, kHighlightStopsDown, kHighlightStopsUp)
                               * smoothStep(-0.5f, white + 0.5f, stops(light));
        return std::exp2(shadows + highlights);
    });
    // The other tables end at white. What exposure has pushed beyond it is pulled back here.
    tabulate(tone.highlightBase, [&](float map) {
        return std::pow(greater(map * tone.exposureBase, 1), 0.7f * lesser(sliders.highlights, 0));
    });
}

/// Haze is a grey veil over the scene. Its depth is guessed from the local luminance, of which it can't take all.
void buildDehazeTables(KXRawToneSetup& tone, float haze, float middleGray)
{
    const float deepestVeil = 1.5f * middleGray / tone.exposureBase;
    const auto veilShare = [&](float light) { return -haze * 0.75f * deepestVeil / (light + deepestVeil); };
    tabulate(tone.dehazeBlack,
             [&](float light) { return haze < 0 ? light * veilShare(light) : -haze * 0.3f * deepestVeil; });
    tabulate(tone.dehazeScale, [&](float light) { return haze < 0 ? 1 + 0.55f * veilShare(light) : 1 - 0.15f * haze; });
}

void buildVignetteTable(KXRawToneSetup& tone, const KXRawProcessParams& sliders, const KXRAWLENSPARAMS& lens)
{
    constexpr float kDarkestCorner = 0.1f;
    const float lensScale = lens.cameraCrop > 0 && lens.lensCrop > 0 ? square(lens.lensCrop / lens.cameraCrop) : 1;
    const float manualPower = 1.4f * std::exp2(sliders.vignetteMidPoint);
    tabulate(tone.vignette, [&](float radiusSquared) {
        const float r2 = radiusSquared * lensScale;
        const float falloff = limit(1 + r2 * (lens.vigK1 + r2 * (lens.vigK2 + r2 * lens.vigK3)), kDarkestCorner, 2);
        return std::exp2(sliders.vignette * kVignetteStops * std::pow(radiusSquared, manualPower)) / falloff;
    });
    tone.usesVignette = sliders.vignette != 0 || lens.vigK1 != 0 || lens.vigK2 != 0 || lens.vigK3 != 0;
}

float luminanceOf(Color working)
{
    return working.r * kWorkingLuminance[0] + working.g * kWorkingLuminance[1] + working.b * kWorkingLuminance[2];
}

KXRawMatrix saturate(KXRawMatrix matrix, float saturation)
{
    for (int column = 0; column < 3; ++column) {
        const float luminance = weightedGray({matrix[column], matrix[3 + column], matrix[6 + column]});
        for (int row = 0; row < 3; ++row)
            matrix[3 * row + column] = mix(luminance, matrix[3 * row + column], 1 + scaled(saturation, 1, 0.7f));
    }
    return matrix;
}

} // namespace

KXRawToneSetup::KXRawToneSetup()
{
    for (MapTable* gains : {&highlightBase, &midtone, &shadowHighlight, &dehazeScale})
        gains->fill(1);
    dehazeBlack.fill(0);
    vignette.fill(1);
}

void KXRawProxyBuilder::buildTables(float* forwardTable, int length, float)
{
    const KXRawProcessParams sliders = effectiveSliders(mParams, mCalibration);
    const bool isSceneLight = !isNonRaw() && !mLinearRaw;
    const float middleGray = isSceneLight ? kMiddleGray / kBaseCurveGain : kMiddleGray;
    auto tone = std::make_shared<KXRawToneSetup>();

    const KXRawVec3 balance = RGBFromRelativeTempTint();
    const KXRawVec3 asShot = cameraWhiteBalance();
    const KXRawMatrix toWorking = colorModel().cameraToWorking({1 / balance[0], 1 / balance[1], 1 / balance[2]});
    tone->whiteBalance = balance;
    tone->baseWhiteBalance = asShot;
    tone->colorMatrix = saturate(toWorking, sliders.saturation);
    tone->maxLevel = isNonRaw() ? kUnclippedLevel : 1;

    // What was grey as shot keeps its brightness under any other white balance.
    const Color shift {balance[0] / asShot[0], balance[1] / asShot[1], balance[2] / asShot[2]};
    const float balanceGain = greater(luminanceOf(toWorking * shift), smallest(shift));
    const float baseGain = scaleFactor() / balanceGain;
    tone->exposureBase = baseGain * std::exp2(sliders.exposure * KXRawProcessParams::kExposureStops);

    // The black level is added before exposure, and must not swamp a picture that exposure brings up from the dark.
    tone->blacks = scaled(sliders.blacks, 0.11f, 0.06f) * middleGray / tone->exposureBase;
    tone->whites = scaled(sliders.whites, 0.35f, 1) * (isSceneLight && sliders.whites > 0 ? kBaseCurveGain : 1);
    tone->localContrast = scaled(sliders.clarity, 0.3f, 0.6f);
    tone->usesMap = sliders.shadows != 0 || sliders.highlights != 0 || sliders.midtones != 0 || sliders.dehaze != 0
                 || sliders.clarity != 0;
    if (tone->usesMap) {
        buildLocalTables(*tone, sliders, middleGray);
        buildDehazeTables(*tone, sliders.dehaze, middleGray);
    }

    if (rawWidth() > 0 && rawHeight() > 0)
        tone->cropScale = float(std::max(rawWidth(), rawHeight()) / std::hypot(rawWidth(), rawHeight()));
    buildVignetteTable(*tone, sliders, setupLensParams());
    mTone = std::move(tone);

    if (forwardTable && length >= 2)
        buildForwardTable({forwardTable, size_t(length)}, sliders, isSceneLight && toneCurve().empty());
}
