/*
 * Adjusts the colours of images pixel by pixel, and derives settings for such adjustments from an
 * image. Most adjustments prepare their constants once and hand a function of one RGB colour to
 * the shared pixel drivers. Two heavier ones go through mapRowsInLanes, which takes four pixels at
 * a time and finishes a row singly, so their vector and single-pixel forms must change together
 * and give the same floats. The tuning of eight colour bands first turns its settings into hue
 * tables, which both forms read. The analysing functions write no image; they return weights,
 * temperature and tint, or an average.
 */
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsPortrait.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsAuto.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Effects/KXEffectsLanes.h"

#include <glm/mat3x3.hpp>

#include <array>
#include <type_traits>
#include <vector>

using namespace KXColorMath;

namespace {

glm::vec3 vec3(const _KXVec3F& color)
{
    return {color.x, color.y, color.z};
}

/// The primary parts (red, green, blue) and secondary parts (yellow, aqua, magenta) of a colour above its grey floor.
struct ColorParts {
    glm::vec3 primary;
    glm::vec3 secondary;
};

// After the smallest channel is taken off, at most one primary and one secondary part are left
// above zero, and a grey has none. For (0.9, 0.5, 0.2) the floor is 0.2 and the rest (0.7, 0.3,
// 0): yellow is min(0.7, 0.3) = 0.3 and red is 0.7 - 0.3 = 0.4.
ColorParts colorParts(glm::vec3 rgb)
{
    const glm::vec3 c = rgb - std::min(rgb.r, std::min(rgb.g, rgb.b));
    const glm::vec3 secondary(std::min(c.r, c.g), std::min(c.g, c.b), std::min(c.b, c.r));
    const glm::vec3 primary(c.r - std::max(secondary.x, secondary.z), c.g - std::max(secondary.y, secondary.x),
                            c.b - std::max(secondary.z, secondary.y));
    return {primary, secondary};
}

// The factors add to 1, so a grey keeps its value.
float luma601(glm::vec3 rgb)
{
    return 0.299f * rgb.r + 0.587f * rgb.g + 0.114f * rgb.b;
}

// The lane operations over one float too, so that one body serves four pixels at a time and the last few of a row.

template <class Value>
Value splat(float value)
{
    // The choice has to be made at compile time, because both returns would otherwise have to
    // convert to the same Value.
    if constexpr (std::is_same_v<Value, float>)
        return value;
    else
        return KXLanesOf(value);
}

float lanesMin(float x, float y)
{
    return std::min(x, y);
}

KXLanes lanesMin(KXLanes x, KXLanes y)
{
    return KXLanesMin(x, y);
}

float lanesMax(float x, float y)
{
    return std::max(x, y);
}

KXLanes lanesMax(KXLanes x, KXLanes y)
{
    return KXLanesMax(x, y);
}

// Both values are worked out before the choice, here as in the vector form, so a caller may pass a
// quotient that is meaningless where the condition doesn't hold.
float lanesPick(bool condition, float a, float b)
{
    return condition ? a : b;
}

KXLanes lanesPick(KXLaneMask condition, KXLanes a, KXLanes b)
{
    return KXLanesPick(condition, a, b);
}

/// What TempAndTint's curve takes of its two amounts, the same for every pixel: m, 1 - m and 2m - 1 of each channel.
struct TintCurve {
    glm::vec3 m;
    glm::vec3 oneMinusM;
    glm::vec3 twoMMinusOne;
};

TintCurve tintCurve(float temperature, float tint)
{
    const glm::vec3 m = TempAndTintCurve(temperature, tint);
    return {m, 1.0f - m, 2.0f * m - 1.0f};
}

/// Vibrance(Saturation(TempAndTint(rgb))) of KXColorMath on a float or on four lanes of each channel, each step as
/// those take it, to the same floats.
template <class Value>
void tintSaturateAndVibrance(Value& r, Value& g, Value& b, const TintCurve& curve, float saturation, float vibrance)
{
    // The curve keeps 0 and 1 in place and takes 0.5 to m, so m = 0.5 changes nothing. With m =
    // 0.75, an input of 0.5 gives 0.375 / (0.25 + 0.5 x 0.5) = 0.75.
    r = curve.m.r * r / (curve.oneMinusM.r + curve.twoMMinusOne.r * r);
    g = curve.m.g * g / (curve.oneMinusM.g + curve.twoMMinusOne.g * g);
    b = curve.m.b * b / (curve.oneMinusM.b + curve.twoMMinusOne.b * b);

    const Value low = lanesMin(lanesMin(r, g), b);
    const Value high = lanesMax(lanesMax(r, g), b);
    const auto coloured = high > low;
    // Saturation stretches the distances from the largest channel, which itself stays. The second
    // limit stops the stretch where the smallest channel reaches 0: for (0.8, 0.4, 0.6) and a
    // saturation of 1.5, f is min(2.5, 0.8 / 0.4) = 2, which gives (0.8, 0, 0.4).
    const Value f = lanesMin(splat<Value>(1 + saturation), high / (high - low));
    const Value floor = high - high * f;
    // A grey has high equal to low, so f came from a division by zero; the pick drops that result
    // and keeps the channel as it was.
    r = lanesPick(coloured, floor + r * f, r);
    g = lanesPick(coloured, floor + g * f, g);
    b = lanesPick(coloured, floor + b * f, b);

    // Keeps the divisions below defined for black, whose channels then come out as 0.
    constexpr float kTiny = 2.32830644e-10f;
    const Value mn = lanesMin(r, lanesMin(g, b));
    const Value mx = lanesMax(r, lanesMax(g, b));
    const Value sum0 = r + g + b;
    const Value s0 = (mx - mn) / lanesMax(mx, splat<Value>(kTiny));
    // The factor is 1 + vibrance x (1 - s0), so dull colours change most and a fully saturated one
    // not at all: at a vibrance of 0.5 it is 1.5 for a grey and 1 at full saturation.
    const Value v = (1 + vibrance) - vibrance * s0;
    const Value grey = mx * (1 - v);
    const Value cr = r * v + grey;
    const Value cg = g * v + grey;
    const Value cb = b * v + grey;
    const Value sum1 = cr + cg + cb;
    const Value mx1 = lanesMax(cr, lanesMax(cg, cb));
    // Gives the colour back the channel sum it had before, unless that would lift the largest
    // channel above 1. With a vibrance of 0.5, (0.8, 0.6, 0.4) has v = 1.25 and becomes (0.8,
    // 0.55, 0.3); k is min(1.8 / 1.65, 1 / 0.8), about 1.09, and the result is about (0.87, 0.6,
    // 0.33).
    const Value k
        = lanesMin(sum0 / lanesMax(sum1, splat<Value>(kTiny)), splat<Value>(1) / lanesMax(mx1, splat<Value>(kTiny)));
    r = cr * k;
    g = cg * k;
    b = cb * k;
}

} // namespace

// Converts one colour and passes its fourth component through. An unknown mode is an error and
// leaves the destination untouched.
int KXEffectsConvertColorMode(const _KXVec4F& source, _KXVec4F& destination, KXEffectsColorMode mode)
{
    const glm::vec3 in(source.x, source.y, source.z);
    glm::vec3 out;
    switch (mode) {
    case kKXEffectsColorModeRGBToHSB: {
        const _KXVec3F hsb = KXEffectsRGBToHSB({in.x, in.y, in.z});
        out = glm::vec3(hsb.x, hsb.y, hsb.z);
        break;
    }
    // The hue is wrapped into 0 to 1 first, so -0.25 counts as 0.75.
    case kKXEffectsColorModeHSBToRGB: out = HSB2RGB(glm::vec3(in.x - std::floor(in.x), in.y, in.z)); break;
    // The chroma comes centred on 0; adding 0.5 centres it on the middle of the range.
    case kKXEffectsColorModeRGBToYUV: out = RGBtoYCbCr(in) + glm::vec3(0, 0.5f, 0.5f); break;
    default: return KX_LOGGED(kKXErrBadParam);
    }
    destination = {out.x, out.y, out.z, source.w};
    return kKXNoError;
}

// The box holds low and high pairs for luma and then the two chroma components, with chroma
// centred on 0.5. KXEffectsProtectColors, which reads it, takes that 0.5 off again.
int KXEffectsGetFleshColorTable(int table, std::span<float, 6> box)
{
    KX_REQUIRE(table == kKXEffectsFleshColorTable, kKXErrBadParam);
    constexpr std::array<float, 6> kFlesh {11 / 255.0f,  234 / 255.0f, 54 / 255.0f,
                                           127 / 255.0f, 128 / 255.0f, 226 / 255.0f};
    std::ranges::copy(kFlesh, box.begin());
    return kKXNoError;
}

int KXEffectsHueSaturationBrightness(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float hue,
                                     float saturation, float brightness)
{
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        // Without a turn the trip through HSB is skipped, so its rounding can't alter the colour.
        if (hue != 0) {
            const glm::vec3 hsb = RGB2HSB(rgb);
            rgb = HSB2RGB({hsb.x + hue, hsb.y, hsb.z});
        }
        rgb = Saturation(rgb, saturation);
        return brightness != 0 ? Brightness4(rgb, brightness) : rgb;
    });
}

int KXEffectsVibrance(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float vibrance)
{
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) { return Vibrance(rgb, vibrance); });
}

int KXEffectsTemperatureTintAndSaturation(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                          float temperature, float tint, float saturation)
{
    // The tint has to come before the saturation, which stretches the channels about the largest
    // one: the tint can change which channel that is.
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        return Saturation(TempAndTint(rgb, temperature, tint), saturation);
    });
}

int KXEffectsTemperatureTintAndVibrance(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                        float temperature, float tint, float vibrance)
{
    return KXEffectsMapColors(source, destination, rect,
                              [=](glm::vec3 rgb) { return Vibrance(TempAndTint(rgb, temperature, tint), vibrance); });
}

/// Maps the rows of `rect` from `source` into `destination` four pixels at a time in the vector unit (`four` takes the
/// first of them), and the last few of a row one by one (`one`), to the same colours.
template <class Four, class One>
int mapRowsInLanes(const __KXImage* source, __KXImage* destination, const _KXRect& rect, const Four& four,
                   const One& one)
{
    // The row is read into the driver's buffer and changed there in place, so both callbacks get
    // pixels that already hold the source's colours.
    const KXEffectsInput input(source);
    return KXEffectsRunBands(destination, rect, nullptr, [&](_KXRect) {
        return [&](std::span<KXPixel> pixels, int x, int y) {
            input.readRow(x, y, pixels);
            size_t i = 0;
            // Whole groups of four only: a row of 10 pixels takes two groups, and the last two
            // pixels go through the single form.
            for (; i + kKXLanes <= pixels.size(); i += kKXLanes)
                four(&pixels[i]);
            for (; i < pixels.size(); ++i)
                one(pixels[i]);
        };
    });
}

int KXEffectsTemperatureTintSaturationAndVibrance(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                                  float temperature, float tint, float saturation, float vibrance)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    // The curve depends on the two amounts alone, so it is worked out once and shared by both
    // forms.
    const TintCurve curve = tintCurve(temperature, tint);
    return mapRowsInLanes(
        source, destination, *rect,
        [&](KXPixel* four) {
            KXLanes r {four[0].r, four[1].r, four[2].r, four[3].r};
            KXLanes g {four[0].g, four[1].g, four[2].g, four[3].g};
            KXLanes b {four[0].b, four[1].b, four[2].b, four[3].b};
            tintSaturateAndVibrance(r, g, b, curve, saturation, vibrance);
            for (int lane = 0; lane < kKXLanes; ++lane)
                four[lane] = KXPixel(r[lane], g[lane], b[lane], four[lane].a);
        },
        [&](KXPixel& pixel) { tintSaturateAndVibrance(pixel.r, pixel.g, pixel.b, curve, saturation, vibrance); });
}

// Mixes from the lower image to the upper one by a weight that drops towards 0 in the protected
// tones, so a protected pixel keeps the lower image's colour.
int KXEffectsProtectColors(const __KXImage* below, const __KXImage* above, __KXImage* destination, const _KXRect* rect,
                           float darks, float lights, float skin, int table)
{
    KX_REQUIRE(below && above && destination, kKXErrBadParam);
    std::array<float, 6> box;
    KX_TRY(KXEffectsGetFleshColorTable(table, box));
    // An amount of 0 or less moves its threshold out of reach, which turns that protection off: -1
    // lies below and 2 above any luma from 0 to 1. With amounts of 0.2 the upper image fades in
    // between lumas 0.125 and 0.275, and out again between 0.725 and 0.875.
    const float dark = darks > 0 ? darks : -1.0f;
    const float light = 1 - lights < 1 ? 1 - lights : 2.0f;
    const glm::vec4 range(dark - 0.075f, dark + 0.075f, light - 0.075f, light + 0.075f);
    const glm::vec3 center((box[0] + box[1]) * 0.5f, (box[2] + box[3]) * 0.5f - 0.5f, (box[4] + box[5]) * 0.5f - 0.5f);
    const glm::vec3 inverseSize(1 / (box[1] - box[0]), 1 / (box[3] - box[2]), 1 / (box[5] - box[4]));
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [=](KXPixel under, KXPixel over) {
            const glm::vec3 ycc = RGBtoYCbCr(glm::vec3(under));
            float weight = SafeSmoothstep(range.x, range.y, ycc.x) * (1 - SafeSmoothstep(range.z, range.w, ycc.x));
            // The distance from the box's centre is in box widths, so the middle of a face is at
            // 0.5, where the protection is half gone, and from 1 on there is none. With a skin of
            // 0 the factor is 1 throughout; with 1 the centre of the box keeps the lower image.
            const float distance = glm::length((ycc - center) * inverseSize);
            weight *= glm::mix(1.0f, SafeSmoothstep(0, 1, distance), skin);
            return glm::mix(under, over, weight);
        },
        below, above);
}

int KXEffectsColorBalance(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                          std::span<const float, 16> prepared)
{
    // The sixteen numbers are read as four rows of four. Of the first three columns, one for each
    // tonal range, rows 1 and 2 hold a target chroma and row 3 how far to go towards it; the last
    // column holds the ranges' luma factors.
    const auto p = [&](int row, int column) { return prepared[row * 4 + column]; };
    const glm::vec3 lumaFactors(p(0, 3), p(1, 3), p(2, 3));
    std::array<glm::vec2, 3> targets;
    std::array<float, 3> mixes;
    for (int range = 0; range < 3; ++range) {
        targets[range] = {p(1, range), p(2, range)};
        mixes[range] = p(3, range);
    }
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        const glm::vec3 ycc = RGBtoYCbCr(rgb);
        const float dark = (1 - ycc.x) * (1 - ycc.x);
        const float bright = ycc.x * ycc.x;
        // The order of bright, middle and dark must match the columns of the prepared numbers. The
        // weights add to 1, so luma factors of 1 and mixes of 0 leave luma and chroma alone. A
        // luma of 0.8 gives 0.64, 0.32 and 0.04.
        const glm::vec3 weights(bright, 1 - bright - dark, dark);
        const float luma = ycc.x * glm::dot(weights, lumaFactors);
        const glm::vec2 chroma(ycc.y, ycc.z);
        glm::vec2 mixed(0);
        for (int range = 0; range < 3; ++range)
            mixed += weights[range] * glm::mix(chroma, targets[range], mixes[range]);
        return glm::clamp(YCbCrtoRGB({luma, mixed.x, mixed.y}), 0.0f, 1.0f);
    });
}

int KXEffectsChannelMixer(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                          std::span<const float, 16> mixture)
{
    glm::mat3 weights;
    glm::vec3 offsets;
    for (int row = 0; row < 3; ++row) {
        // The mixture is stored by rows, three weights and then an offset for each output channel,
        // while a glm matrix is indexed by column first, hence the swapped indices.
        for (int column = 0; column < 3; ++column)
            weights[column][row] = mixture[row * 4 + column];
        offsets[row] = mixture[row * 4 + 3];
    }
    return KXEffectsMapColors(source, destination, rect,
                              [=](glm::vec3 rgb) { return glm::clamp(weights * rgb + offsets, 0.0f, 1.0f); });
}

int KXEffectsSplitTone(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                       const _KXVec3F* shadowColor, const _KXVec3F* hiliteColor, float shadowAmount, float hiliteAmount,
                       float balance, uint32_t blendMode, KXEffectsSplitToneWeight weight)
{
    using Blend = glm::vec3 (*)(glm::vec3 base, glm::vec3 layer);
    Blend blend = nullptr;
    // The mode is settled before the pixels are visited, so an unknown code fails with nothing
    // written. The lambdas capture nothing, which is what lets them become plain function
    // pointers.
    switch (blendMode) {
    case KXEffectsFourCC("norm"): blend = [](glm::vec3, glm::vec3 layer) { return layer; }; break;
    case KXEffectsFourCC("mul "): blend = [](glm::vec3 base, glm::vec3 layer) { return base * layer; }; break;
    case KXEffectsFourCC("scrn"):
        blend = [](glm::vec3 base, glm::vec3 layer) { return 1.0f - (1.0f - base) * (1.0f - layer); };
        break;
    case KXEffectsFourCC("dark"): blend = [](glm::vec3 base, glm::vec3 layer) { return glm::min(base, layer); }; break;
    case KXEffectsFourCC("lite"): blend = [](glm::vec3 base, glm::vec3 layer) { return glm::max(base, layer); }; break;
    case KXEffectsFourCC("over"):
        blend = [](glm::vec3 base, glm::vec3 layer) {
            // Multiplies where the base is below 0.5 and screens from there on. The halves meet:
            // at a base of 0.5 both give the layer's own value.
            return glm::mix(2.0f * base * layer, 2.0f * (base + layer - base * layer) - 1.0f,
                            glm::step(glm::vec3(0.5f), base));
        };
        break;
    case KXEffectsFourCC("colr"):
        blend = [](glm::vec3 base, glm::vec3 layer) {
            const glm::vec3 below = RGBtoLumaChromaHue(base);
            const glm::vec3 above = RGBtoLumaChromaHue(layer);
            // Keeps the luma of the base and takes chroma and hue from the layer.
            return LumaChromaHuetoRGB({below.x, above.y, above.z});
        };
        break;
    default: return KX_LOGGED(kKXErrBadParam);
    }
    const glm::vec3 shadow = vec3(*shadowColor);
    const glm::vec3 hilite = vec3(*hiliteColor);
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        const float luma = luma601(rgb);
        // How far the pixel counts as a highlight. A balance of 0.5 gives an adjustment of 0; the
        // result then steers both the colour, from shadow to highlight, and the strength of the
        // mix.
        const float white = weight == kKXEffectsSplitToneWeightBrightness4 ? Brightness4(luma, 2 * balance - 1)
                                                                           : Brightness(luma, 2 * balance - 1);
        const float amount = white * hiliteAmount + (1 - white) * shadowAmount;
        return glm::mix(rgb, blend(rgb, glm::mix(shadow, hilite, white)), amount);
    });
}

int KXEffectsDesaturate(const __KXImage* source, __KXImage* destination, const _KXRect* rect, uint32_t blendMode,
                        float amount)
{
    KX_REQUIRE(blendMode == KXEffectsFourCC("norm"), kKXErrBadParam);
    return KXEffectsMapColors(source, destination, rect,
                              [=](glm::vec3 rgb) { return glm::mix(rgb, glm::vec3(luma601(rgb)), amount); });
}

int KXEffectsBlackAndWhite(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float hue, float,
                           int64_t, float, int64_t, float)
{
    _KXVec4F color;
    KX_TRY(KXEffectsConvertColorMode({hue, 1, 1, 0}, color, kKXEffectsColorModeHSBToRGB));
    // Dividing by the sum makes the weights add to 1, so white stays white. The sum can't be 0,
    // because a colour of full saturation and brightness has a channel at 1. A hue of 0 gives (1,
    // 0, 0), the red channel alone; yellow, at 1/6, gives the mean of red and green.
    const float inverseSum = 1 / (color.y + color.x + color.z);
    const glm::vec3 mixture(inverseSum * color.x, inverseSum * color.y, inverseSum * color.z);
    return KXEffectsMapColors(source, destination, rect,
                              [=](glm::vec3 rgb) { return glm::vec3(glm::dot(mixture, rgb)); });
}

int KXEffectsBlackAndWhiteColorResponse(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                        const void*, KXEffectsColorResponse weights)
{
    // The weights alternate between primaries and secondaries: red, yellow, green, aqua, blue,
    // magenta. A grey has no colour parts, so no weight moves it from its luma. With a red weight
    // of -0.5, a colour with 0.4 of red and no other weight set gets 0.2 darker.
    const glm::vec3 primary(weights[0], weights[2], weights[4]);
    const glm::vec3 secondary(weights[1], weights[3], weights[5]);
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        const ColorParts parts = colorParts(rgb);
        return glm::vec3(std::clamp(
            luma601(rgb) + glm::dot(primary, parts.primary) + glm::dot(secondary, parts.secondary), 0.0f, 1.0f));
    });
}

int KXEffectsBlackAndWhiteColorResponseGetAutoMixture(const __KXImage* image, std::span<float, 6> weights)
{
    KX_REQUIRE(image, kKXErrBadParam);
    // Zeros are the neutral mixture, plain luma, so the early returns below leave a usable result.
    std::ranges::fill(weights, 0.0f);
    const _KXRect bounds = KXImageGetBounds(image);
    KX_REQUIRE(!KXRectEmpty(bounds), kKXErrBadParam);

    // The grey is luma + parts . w. It spreads furthest along the colour parts' principal axis, the eigenvector of
    // their covariance with the largest eigenvalue. The weights follow that axis, turned so that they add to the
    // contrast that luma already has, and scaled so that the largest is half the range.
    constexpr int kMostSamplesPerSide = 256;
    // The division rounds down, so a side may yield more samples than the constant: 1000 pixels
    // step by 3 and give 334, while 511 step by 1 and all count.
    const int stepX = std::max(1, bounds.width / kMostSamplesPerSide);
    const int stepY = std::max(1, bounds.height / kMostSamplesPerSide);
    const KXEffectsInput input(image);
    std::vector<KXPixel> row(bounds.width);
    std::array<double, 7> mean {};
    std::array<std::array<double, 7>, 7> moments {};
    double count = 0;
    for (int y = bounds.y; y < bounds.bottom(); y += stepY) {
        input.readRow(bounds.x, y, row);
        for (int x = 0; x < bounds.width; x += stepX) {
            const glm::vec3 rgb = glm::clamp(glm::vec3(row[x]), 0.0f, 1.0f);
            const ColorParts parts = colorParts(rgb);
            // The first six entries stand in the order of the weights, with luma seventh, so the
            // same sums yield the parts' covariance and their covariance with luma.
            const std::array<double, 7> v {parts.primary.r, parts.secondary.x, parts.primary.g, parts.secondary.y,
                                           parts.primary.b, parts.secondary.z, luma601(rgb)};
            for (int i = 0; i < 7; ++i) {
                mean[i] += v[i];
                for (int j = 0; j < 7; ++j)
                    moments[i][j] += v[i] * v[j];
            }
            ++count;
        }
    }
    std::array<std::array<double, 6>, 6> covariance {};
    std::array<double, 6> withLuma {};
    double trace = 0;
    for (int i = 0; i < 6; ++i) {
        // The mean of the products less the product of the means.
        for (int j = 0; j < 6; ++j)
            covariance[i][j] = moments[i][j] / count - (mean[i] / count) * (mean[j] / count);
        withLuma[i] = moments[i][6] / count - (mean[i] / count) * (mean[6] / count);
        trace += covariance[i][i];
    }
    constexpr double kNoColor = 1e-8;
    // An image without colour has no axis to find and keeps the zero weights. Written with a
    // negation, the test also catches a trace that is not a number.
    if (!(trace > kNoColor))
        return kKXNoError;

    std::array<double, 6> axis;
    // Power iteration: multiplying by the covariance again and again turns the vector towards the
    // eigenvector of the largest eigenvalue. Dividing by the largest entry each time keeps the
    // numbers from vanishing or overflowing.
    axis.fill(1);
    for (int iteration = 0; iteration < 100; ++iteration) {
        std::array<double, 6> next {};
        double length = 0;
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j)
                next[i] += covariance[i][j] * axis[j];
            length = std::max(length, std::abs(next[i]));
        }
        if (!(length > 0))
            return kKXNoError;
        for (int i = 0; i < 6; ++i)
            axis[i] = next[i] / length;
    }
    double alongLuma = 0;
    double largest = 0;
    for (int i = 0; i < 6; ++i) {
        alongLuma += axis[i] * withLuma[i];
        largest = std::max(largest, std::abs(axis[i]));
    }
    // An axis and its opposite serve equally well, so the sign is taken from the covariance with
    // luma. The factor then brings the largest weight to 0.5 in size: entries of 1 and -0.4 become
    // 0.5 and -0.2, or the reverse signs where the axis runs against luma.
    const double scale = (alongLuma < 0 ? -0.5 : 0.5) / largest;
    for (int i = 0; i < 6; ++i)
        weights[i] = float(std::clamp(axis[i] * scale, -1.0, 1.0));
    return kKXNoError;
}

int KXEffectsReplaceColor(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                          const _KXVec3F& sourceColor, const _KXVec3F& destinationColor, float range)
{
    // Luma may differ twice as far as chroma before the weight is gone: at a range of 1 the reach
    // is 0.35 in luma and 0.175 in each chroma component.
    const glm::vec3 scale(1 / (range * 0.35f), 1 / (range * 0.175f), 1 / (range * 0.175f));
    const glm::vec3 target = vec3(destinationColor);
    const glm::vec3 key = RGBtoYCbCr(vec3(sourceColor));
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        const float d = glm::length((RGBtoYCbCr(rgb) - key) * scale);
        // Falls smoothly from 1 at the key colour to 0 at the edge of the reach, with 0.5 at a
        // distance of 0.5. The colour replaces the pixel outright at weight 1, shading included.
        const float w = d < 1 ? 1 - d * d * (3 - 2 * d) : 0.0f;
        return w * target + (1 - w) * rgb;
    });
}

namespace {

/// The hues of red, orange, yellow, green, aqua, blue, purple and magenta, and 1 after them.
constexpr std::array<float, 9> kColorHues {0, 1 / 12.0f, 1 / 6.0f, 1 / 3.0f, 1 / 2.0f, 2 / 3.0f, 3 / 4.0f, 5 / 6.0f, 1};
/// A hue of 1 turns as far as from one colour to the next, about.
constexpr float kHueTurn = 1 / 12.0f;
constexpr float kBrightnessScale = 0.5f;

struct HueTables {
    // Entries 0 to 7 belong to the colours and entry 8 to the whole image. Neutral is 0, except in
    // the last entries of ss and ll, which are factors and neutral at 1.
    std::array<float, 9> hh, ss, ll;
    // For each colour, the inverse of the hue distance to the next one, and how steeply its
    // influence falls off.
    std::array<float, 8> v, a;
};

HueTables hueTables(std::span<const float, 9> hue, std::span<const float, 9> sat, std::span<const float, 9> brightness,
                    std::span<const float, 9> range)
{
    HueTables tables;
    KXEffectsTuneColorsGetHueTablesWithRanges(hue, sat, brightness, range, tables.hh, tables.ss, tables.ll, tables.v,
                                              tables.a);
    return tables;
}

glm::vec3 tuneColors(glm::vec3 c, const HueTables& t)
{
    glm::vec3 hsv = RGB2HSB(c);
    if (hsv.y > 0) {
        // Stays 0 for hues from magenta's on, where the next colour is red again.
        int c1 = 0;
        for (int k = 0; k < 8; ++k) {
            if (hsv.x < kColorHues[k]) {
                c1 = k;
                break;
            }
        }
        // The colours around the hue on the wheel of eight: c0 below it, cn one further down, c2
        // one beyond c1. The mask wraps the index, so with c1 = 0, c0 is 7 and cn is 6.
        const int c0 = (c1 + 7) & 7;
        const int cn = (c1 + 6) & 7;
        const int c2 = (c1 + 9) & 7;
        const float position = hsv.x - kColorHues[c0];
        // The place between c0 and c1, from 0 to 1. A hue of 0.1 lies between orange (1/12) and
        // yellow (1/6), so l is about 0.0167 x 12 = 0.2. With falloffs of 1 that gives orange 0.8,
        // yellow 0.2 and the outer two 0; with falloffs of 0.5 red gets 0.4, orange 0.9, yellow
        // 0.6 and green 0.1.
        const float l = (position - std::floor(position)) * t.v[c0];
        const float dn = std::max(0.0f, 1 - t.a[cn] * (l + 1));
        const float d0 = std::max(0.0f, 1 - t.a[c0] * l);
        const float d1 = std::max(0.0f, 1 - t.a[c1] * (1 - l));
        const float d2 = std::max(0.0f, 1 - t.a[c2] * (2 - l));
        // The saturation before tuning, kept because hsv.y is overwritten before the brightness
        // step, which it scales so that pale colours change little.
        const float r = hsv.y;
        hsv.x += t.hh[cn] * dn + t.hh[c0] * d0 + t.hh[c1] * d1 + t.hh[c2] * d2;
        const float s
            = std::clamp(hsv.y * (1 + t.ss[cn] * dn + t.ss[c0] * d0 + t.ss[c1] * d1 + t.ss[c2] * d2), 0.0f, 1.0f);
        // Corrects brightness so that the sum of the largest and smallest channel survives the new
        // saturation. At brightness 0.8, going from saturation 0.5 to 0.25 gives 1.2 / 1.75, about
        // 0.686, with a smallest channel of about 0.514: together still 1.2.
        hsv.z = (2 * hsv.z - hsv.y * hsv.z) / (2 - s);
        hsv.y = s;
        hsv.z
            = std::clamp(hsv.z * (1 + r * (t.ll[cn] * dn + t.ll[c0] * d0 + t.ll[c1] * d1 + t.ll[c2] * d2)), 0.0f, 1.0f);
    }
    // The whole-image settings come after the colours' own and reach greys too.
    hsv.x += t.hh[8];
    const float s = std::clamp(hsv.y * t.ss[8], 0.0f, 1.0f);
    hsv.z = (2 * hsv.z - hsv.y * hsv.z) / (2 - s);
    hsv.y = s;
    hsv.z = std::clamp(hsv.z * t.ll[8], 0.0f, 1.0f);
    hsv.x -= std::floor(hsv.x);
    return HSB2RGB(hsv);
}

/// Three colour planes of four pixels.
struct LaneColors {
    KXLanes x, y, z;
};

/// RGB2HSB of KXEffectsLumaChromaHue.glsl, lane by lane, each step as the scalar one takes it.
LaneColors laneRGB2HSB(LaneColors c)
{
#pragma clang fp contract(off)
    // Contraction stays off because a fused multiply-add rounds once instead of twice, and the
    // lanes could then differ from the pixels at the end of the row.
    const KXLanes one = KXLanesOf(1);
    const KXLanes zero = KXLanesOf(0);
    // mix(vec4(c.b, c.g, K.w, K.z), vec4(c.g, c.b, K.x, K.y), step(c.b, c.g)) with K (0, -1/3, 2/3, -1).
    const KXLanes a1 = KXLanesPick(c.y < c.z, zero, one);
    const KXLanes b1 = one - a1;
    const KXLanes px = c.z * b1 + c.y * a1;
    const KXLanes py = c.y * b1 + c.z * a1;
    const KXLanes pz = KXLanesOf(-1.0f) * b1 + KXLanesOf(0.0f) * a1;
    const KXLanes pw = KXLanesOf(2.0f / 3.0f) * b1 + KXLanesOf(-1.0f / 3.0f) * a1;
    // mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r)).
    const KXLanes a2 = KXLanesPick(c.x < px, zero, one);
    const KXLanes b2 = one - a2;
    const KXLanes qx = px * b2 + c.x * a2;
    const KXLanes qy = py * b2 + py * a2;
    const KXLanes qz = pw * b2 + pz * a2;
    const KXLanes qw = c.x * b2 + px * a2;
    // For (0.2, 0.6, 0.4), q is (0.6, 0.4, -1/3, 0.2) and d is 0.4, so the hue is |-1/3 - 0.2 /
    // 2.4|, about 0.417, and the saturation about 0.667. The small e keeps greys and black from
    // dividing by zero; they get hue 0 and saturation 0.
    const KXLanes d = qx - KXLanesMin(qw, qy);
    const KXLanes e = KXLanesOf(1.0e-10f);
    return {KXLanesGlmAbs(qz + (qw - qy) / (KXLanesOf(6.0f) * d + e)), d / (qx + e), qx};
}

/// HSB2RGB of KXEffectsLumaChromaHue.glsl, lane by lane.
LaneColors laneHSB2RGB(LaneColors c)
{
#pragma clang fp contract(off)
    const auto channel = [&](float offset) {
        // The offsets place the channels a third of a turn apart, and taking off the floor wraps
        // any hue, so callers may pass one outside 0 to 1. At hue 0, red gets |0 - 3| - 1, clamped
        // to 1, and green and blue get 0.
        const KXLanes turned = c.x + KXLanesOf(offset);
        const KXLanes p = KXLanesGlmAbs((turned - KXLanesFloor(turned)) * KXLanesOf(6.0f) - KXLanesOf(3.0f));
        const KXLanes mixed = KXLanesOf(1.0f) * (KXLanesOf(1) - c.y) + KXLanesClamp(p - KXLanesOf(1.0f), 0, 1) * c.y;
        return c.z * mixed;
    };
    return {channel(1.0f), channel(2.0f / 3.0f), channel(1.0f / 3.0f)};
}

/// The entries of a table at each lane's index.
KXLanes gather(const float* table, const std::array<int, kKXLanes>& index)
{
    return KXLanes {table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
}

/// tuneColors for four pixels at once, to the same floats.
LaneColors laneTuneColors(LaneColors c, const HueTables& t)
{
#pragma clang fp contract(off)
    const KXLanes zero = KXLanesOf(0);
    const KXLanes one = KXLanesOf(1);
    LaneColors hsv = laneRGB2HSB(c);
    // The first of the colours' hues above the hue, which is the count of those at or below it, but red above the
    // last and for what is not a number.
    KXLaneMask count {};
    // A comparison of lanes gives -1 where it holds, so subtracting it counts up. A hue of 0.1
    // passes red and orange and gives 2, yellow.
    for (int k = 0; k < 8; ++k)
        count -= hsv.x >= KXLanesOf(kColorHues[size_t(k)]);
    std::array<int, kKXLanes> i1 {}, i0 {}, in {}, i2 {};
    for (int lane = 0; lane < kKXLanes; ++lane) {
        const int c1 = count[lane] == 8 ? 0 : count[lane];
        i1[size_t(lane)] = c1;
        i0[size_t(lane)] = (c1 + 7) & 7;
        in[size_t(lane)] = (c1 + 6) & 7;
        i2[size_t(lane)] = (c1 + 9) & 7;
    }
    const KXLanes position = hsv.x - gather(kColorHues.data(), i0);
    const KXLanes l = (position - KXLanesFloor(position)) * gather(t.v.data(), i0);
    const KXLanes dn = KXLanesMax(zero, one - gather(t.a.data(), in) * (l + one));
    const KXLanes d0 = KXLanesMax(zero, one - gather(t.a.data(), i0) * l);
    const KXLanes d1 = KXLanesMax(zero, one - gather(t.a.data(), i1) * (one - l));
    const KXLanes d2 = KXLanesMax(zero, one - gather(t.a.data(), i2) * (KXLanesOf(2) - l));
    const auto weigh = [&](const std::array<float, 9>& table) {
        return gather(table.data(), in) * dn + gather(table.data(), i0) * d0 + gather(table.data(), i1) * d1
             + gather(table.data(), i2) * d2;
    };
    const KXLanes r = hsv.y;
    const KXLanes tunedX = hsv.x + weigh(t.hh);
    // The sum is spelled out instead of using weigh because tuneColors adds the four terms to 1
    // one after another; another order of additions could round differently.
    const KXLanes s = KXLanesClamp(hsv.y
                                       * (one + gather(t.ss.data(), in) * dn + gather(t.ss.data(), i0) * d0
                                          + gather(t.ss.data(), i1) * d1 + gather(t.ss.data(), i2) * d2),
                                   0, 1);
    const KXLanes lifted = (KXLanesOf(2) * hsv.z - hsv.y * hsv.z) / (KXLanesOf(2) - s);
    const KXLanes tunedZ = KXLanesClamp(lifted * (one + r * weigh(t.ll)), 0, 1);
    // Stands for the branch of tuneColors: grey lanes keep their values. The three results are
    // picked together at the end, since the steps above still read the untuned saturation and
    // brightness.
    const KXLaneMask coloured = hsv.y > zero;
    hsv = {KXLanesPick(coloured, tunedX, hsv.x), KXLanesPick(coloured, s, hsv.y), KXLanesPick(coloured, tunedZ, hsv.z)};

    hsv.x = hsv.x + KXLanesOf(t.hh[8]);
    const KXLanes all = KXLanesClamp(hsv.y * KXLanesOf(t.ss[8]), 0, 1);
    hsv.z = (KXLanesOf(2) * hsv.z - hsv.y * hsv.z) / (KXLanesOf(2) - all);
    hsv.y = all;
    hsv.z = KXLanesClamp(hsv.z * KXLanesOf(t.ll[8]), 0, 1);
    hsv.x = hsv.x - KXLanesFloor(hsv.x);
    return laneHSB2RGB(hsv);
}

/// Turns the hue of four pixels by `turn`, as HSB2RGB(RGB2HSB(c) + (turn, 0, 0)).
LaneColors laneTurnHue(LaneColors c, float turn)
{
    LaneColors hsb = laneRGB2HSB(c);
    hsb.x = hsb.x + KXLanesOf(turn);
    return laneHSB2RGB(hsb);
}

} // namespace

// Turns the settings into the tables that tuneColors and laneTuneColors read, and returns the nine
// colour hues, which are static and not the caller's to free.
const float* KXEffectsTuneColorsGetHueTablesWithRanges(std::span<const float, 9> hue, std::span<const float, 9> sat,
                                                       std::span<const float, 9> brightness,
                                                       std::span<const float, 9> range, std::span<float, 9> hh,
                                                       std::span<float, 9> ss, std::span<float, 9> ll,
                                                       std::span<float, 8> v, std::span<float, 8> a)
{
    for (int k = 0; k < 8; ++k) {
        v[k] = 1 / (kColorHues[k + 1] - kColorHues[k]);
        // A range of 0 gives 1, an influence that ends at the neighbouring colour; 1 gives 0.5 and
        // reaches twice as far, and -1 gives 2 and reaches half as far.
        a[k] = std::exp2(-std::clamp(range[k], -1.0f, 1.0f));
        hh[k] = hue[k] * kHueTurn;
        ss[k] = sat[k];
        ll[k] = brightness[k] * kBrightnessScale;
    }
    hh[8] = hue[8] * kHueTurn;
    ss[8] = 1 + sat[8];
    ll[8] = 1 + brightness[8] * kBrightnessScale;
    return kColorHues.data();
}

int KXEffectsTuneColorsWithRanges(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float hueBefore,
                                  float hueAfter, std::span<const float, 9> hue, std::span<const float, 9> sat,
                                  std::span<const float, 9> brightness, std::span<const float, 9> range)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const HueTables tables = hueTables(hue, sat, brightness, range);
    // The single-pixel form, for the end of a row; its steps and conditions must match those of
    // the group form below. The turn before tuning decides which colours' settings a pixel meets,
    // while the turn after it just moves the result.
    const auto tune = [&](glm::vec3 rgb) {
        if (hueBefore != 0) {
            const glm::vec3 hsb = RGB2HSB(rgb);
            rgb = HSB2RGB({hsb.x + hueBefore, hsb.y, hsb.z});
        }
        rgb = tuneColors(rgb, tables);
        if (hueAfter != 0) {
            const glm::vec3 hsb = RGB2HSB(rgb);
            rgb = HSB2RGB({hsb.x + hueAfter, hsb.y, hsb.z});
        }
        return rgb;
    };
    return mapRowsInLanes(
        source, destination, *rect,
        [&](KXPixel* four) {
            LaneColors c {{four[0].r, four[1].r, four[2].r, four[3].r},
                          {four[0].g, four[1].g, four[2].g, four[3].g},
                          {four[0].b, four[1].b, four[2].b, four[3].b}};
            if (hueBefore != 0)
                c = laneTurnHue(c, hueBefore);
            c = laneTuneColors(c, tables);
            if (hueAfter != 0)
                c = laneTurnHue(c, hueAfter);
            for (int lane = 0; lane < kKXLanes; ++lane)
                four[lane] = KXPixel(c.x[lane], c.y[lane], c.z[lane], four[lane].a);
        },
        [&](KXPixel& pixel) { pixel = KXPixel(tune(glm::vec3(pixel)), pixel.a); });
}

int KXEffectsPurity(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float shadows, float hilites)
{
    // An amount of 0 leaves an effect just within 1/65535 of black or white. At shadows 0.25, a
    // luma of 0.1 goes 1 - 4 x 0.1 = 0.6 of the way to grey. With both amounts from 0 to 1, the
    // two terms are at most 1 - luma and luma, so their sum stays within 1.
    const float invShadows = shadows > 0 ? 1 / shadows : 65535.0f;
    const float invHilites = hilites > 0 ? 1 / hilites : 65535.0f;
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        const float luma = luma601(rgb);
        const float g = std::max(0.0f, 1 - invShadows * luma) + std::max(0.0f, 1 - invHilites * (1 - luma));
        return glm::mix(rgb, glm::vec3(luma), g);
    });
}

int KXEffectsAutoColorTemperatureAndTint(const __KXImage* image, float* temperature, float* tint)
{
    KX_REQUIRE(image && temperature && tint, kKXErrBadParam);
    // The analysis works on -1 to 1; the colour controls on four times that.
    constexpr float kScale = 4;
    KXEffectsAutoColorCurves curves;
    KX_TRY(KXEffectsAutoColorMakeCurves(image, &curves));
    // The fit sees the curve through the same scale that is applied to its results at the end: a
    // fitted 0.1 is tried as 0.4 and returned as 0.4. Changing one without the other would return
    // settings that weren't the ones fitted.
    const KXEffectsColorModelFunction model = [](float* rgb, float t, float u) {
        const glm::vec3 c = TempAndTint({rgb[0], rgb[1], rgb[2]}, t * kScale, u * kScale);
        rgb[0] = c.r;
        rgb[1] = c.g;
        rgb[2] = c.b;
    };
    float t = 0;
    float u = 0;
    KX_TRY(KXEffectsTemperatureAndTintForCurvesWithFunction(&curves, &t, &u, model));
    *temperature = t * kScale;
    *tint = u * kScale;
    return kKXNoError;
}

int KXEffectsGetAvgColor(const __KXImage* image, _KXRect rect, _KXVec3F& color, float& weight)
{
    // Cleared before the checks, so a failing call, an area outside the image or a fully
    // transparent one leaves black with a weight of 0.
    color = {0, 0, 0};
    weight = 0;
    KX_REQUIRE(image, kKXErrBadParam);
    const _KXRect area = KXRectIntersect(rect, image->bounds());
    double sums[4] = {0, 0, 0, 0};
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            const _KXVec4F pixel = KXImageGetPixel(image, x, y);
            // Colours count by their alpha, and the weight is the sum of the alphas: a red of 1 at
            // alpha 1 and a red of 0 at alpha 0.25 average to 1 / 1.25 = 0.8 with a weight of
            // 1.25. Doubles keep small additions from being lost in large sums.
            sums[0] += double(pixel.x) * pixel.w;
            sums[1] += double(pixel.y) * pixel.w;
            sums[2] += double(pixel.z) * pixel.w;
            sums[3] += pixel.w;
        }
    }
    weight = float(sums[3]);
    if (sums[3] > 0)
        color = {float(sums[0] / sums[3]), float(sums[1] / sums[3]), float(sums[2] / sums[3])};
    return kKXNoError;
}
