/*
 * Compares the blend filter's CPU and GPU pictures with expected pixels computed here, then checks
 * its mode names, its creation by the registry and some edge cases. abovePixel and belowPixel are
 * the common source: gridImage turns them into the filter's inputs, and referencePixel reads the
 * same values to compute what should come out. shareOfMisses brings the two together and counts
 * the pixels that differ too much. The table in referenceFormulas supplies both the formulas and
 * the list of modes to run, so a new entry there also adds a test.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsBlendMath.h"
#include "Tests/Support/FilterTest.h"

#include <array>
#include <cmath>
#include <functional>

namespace {

using Color = std::array<double, 3>;
using Formula = std::function<Color(const Color& b, const Color& l)>;

/// Applies a formula of one channel to each channel.
Formula perChannel(double (*channel)(double b, double l))
{
    // The closure keeps a copy of the plain function pointer, so the returned Formula stays valid
    // after this call. Only lambdas without captures convert to such a pointer.
    return [channel](const Color& b, const Color& l) {
        return Color {channel(b[0], l[0]), channel(b[1], l[1]), channel(b[2], l[2])};
    };
}

// The first argument chooses the branch, so Overlay passes the below colour first and HardLight
// the above colour. With y 0.5, x 0.25 gives 2 * 0.25 * 0.5 = 0.25 and x 0.75 gives 2 * (1.25 -
// 0.375) - 1 = 0.75.
double overlay(double x, double y)
{
    return x < 0.5 ? 2 * x * y : 2 * (x + y - x * y) - 1;
}

// Returning y once it reaches 1 avoids a division by zero. For 0.5 and 0.5 the result is 0.25 /
// 0.5 = 0.5. Glow is the same function with its arguments exchanged.
double reflect(double x, double y)
{
    return y >= 1 ? y : std::min(1.0, x * x / (1 - y));
}

// Used to compare whole colours in DarkerColor and LighterColor. Its weights differ slightly from
// the 0.3, 0.59 and 0.11 of toLCH and fromLCH, so the two sets must not be merged.
double luma(const Color& c)
{
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

// Luma, chroma (largest channel minus smallest) and hue as a share of the full circle, from 0 up
// to 1. A grey has chroma 0 and hue 0, which is also the hue of pure red, so callers must look at
// the chroma before they trust the hue.
struct LCH {
    double l, c, h;
};

// Hue counts sixths of the circle, with red at 0, green at 2 and blue at 4, moved towards the
// middle channel by its share of the chroma. For {0.5, 0, 1} blue is largest and red in the
// middle: d is 0.5, so h is (4 + 0.5) / 6 = 0.75, with chroma 1 and luma 0.26.
LCH toLCH(const Color& c)
{
    // The mix of strict and non-strict comparisons keeps smallest and largest different even when
    // channels are equal. A grey gives 2 and 0, so middle is 1; if both could be the same index,
    // middle could fall outside 0 to 2.
    const int smallest = c[0] < c[1] ? (c[0] < c[2] ? 0 : 2) : (c[1] < c[2] ? 1 : 2);
    const int largest = c[0] < c[1] ? (c[1] >= c[2] ? 1 : 2) : (c[0] >= c[2] ? 0 : 2);
    const int middle = 3 - smallest - largest;
    LCH result {0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2], c[largest] - c[smallest], 0};
    // A grey would divide by zero here, so it keeps hue 0.
    if (result.c > 0) {
        double h = 2.0 * largest;
        const double d = (c[middle] - c[smallest]) / result.c;
        // Red largest with blue in the middle lies just before the circle closes. Counting back
        // from 6 rather than from 0 keeps the hue from turning negative.
        if (largest == 0 && middle == 2)
            h = 6 - d;
        else if ((largest == 2 && middle == 0) || middle > largest)
            h += d;
        else
            h -= d;
        result.h = h / 6;
    }
    return result;
}

// The inverse of toLCH for colours within 0 to 1: it builds the pure colour of the given hue and
// chroma with its smallest channel at 0, then scales it or adds grey until its luma is m.l. {0.26,
// 1, 0.75} gives k 4 and f 0.5, hence {0.5, 0, 1}, whose luma already fits.
Color fromLCH(const LCH& m)
{
    const int k = int(6 * m.h);
    const double f = 6 * m.h - k;
    const double c = m.c;
    Color rgb;
    switch (k) {
    case 1: rgb = {c * (1 - f), c, 0}; break;
    case 2: rgb = {0, c, c * f}; break;
    case 3: rgb = {0, c * (1 - f), c}; break;
    case 4: rgb = {c * f, 0, c}; break;
    case 5: rgb = {c, 0, c * (1 - f)}; break;
    default: rgb = {c, c * f, 0}; break;
    }
    double s = 1, gray = 0;
    if (m.l > 0) {
        const double l1 = 0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2];
        // A target darker than the pure colour is met by scaling all channels down, which also
        // lowers the chroma. l1 is above 0 here because m.l is.
        if (m.l <= l1) {
            s = m.l / l1;
        } else {
            gray = m.l - l1;
            // Adding grey would push the largest channel past 1, so chroma is given up to keep the
            // luma. For luma 0.9 and pure red, l1 is 0.3, s is 0.1 / 0.7 and gray is 1 - s, about
            // 0.857: {1, 0.857, 0.857} has luma 0.9 again.
            if (c + gray > 1) {
                // c equals l1 only when both are 0, for a grey above 1. The quotient would then be
                // infinite and s * c not a number; with s at 0 the result is plain white.
                s = c > l1 ? (1 - m.l) / (c - l1) : 0;
                gray = 1 - s * c;
            }
        }
    } else {
        s = 0;
    }
    return {s * rgb[0] + gray, s * rgb[1] + gray, s * rgb[2] + gray};
}

/// The formulas of the modes in double precision, written apart from the code under test.
const std::map<KXBlendMode, Formula>& referenceFormulas()
{
    // The least divisor of Divide, so that two black channels give 0 / kEpsilon = 0 instead of 0 /
    // 0. The divisor is also never below b, which keeps the quotient at 1 or less.
    constexpr double kEpsilon = 1.0 / 131070;
    static const std::map<KXBlendMode, Formula> formulas {
        {kKXBlendModeNormal, [](const Color&, const Color& l) { return l; }},
        {kKXBlendModeMultiply, perChannel([](double b, double l) { return l * b; })},
        {kKXBlendModeScreen, perChannel([](double b, double l) { return 1 - (1 - b) * (1 - l); })},
        {kKXBlendModeDarken, perChannel([](double b, double l) { return l > b ? b : l; })},
        {kKXBlendModeLighten, perChannel([](double b, double l) { return l > b ? l : b; })},
        {kKXBlendModeDifference, perChannel([](double b, double l) { return std::abs(b - l); })},
        {kKXBlendModeExclusion, perChannel([](double b, double l) { return b + l - 2 * b * l; })},
        {kKXBlendModeAdd, perChannel([](double b, double l) { return std::min(1.0, l + b); })},
        {kKXBlendModeLinearDodge, perChannel([](double b, double l) { return std::min(1.0, l + b); })},
        {kKXBlendModeAverage, perChannel([](double b, double l) { return (l + b) / 2; })},
        {kKXBlendModeSubtract, perChannel([](double b, double l) { return l + b < 1 ? 0 : l + b - 1; })},
        {kKXBlendModeLinearBurn, perChannel([](double b, double l) { return l + b < 1 ? 0 : l + b - 1; })},
        {kKXBlendModeNegation, perChannel([](double b, double l) { return 1 - std::abs(1 - b - l); })},
        {kKXBlendModePhoenix, perChannel([](double b, double l) { return std::min(b, l) - std::max(b, l) + 1; })},
        {kKXBlendModeDiff2, perChannel([](double b, double l) { return (l - b + 1) * 0.5; })},
        {kKXBlendModeDivide,
         perChannel([](double b, double l) { return b / std::max(l, std::max(b, double(float(kEpsilon)))); })},
        {kKXBlendModeOverlay, perChannel([](double b, double l) { return overlay(b, l); })},
        {kKXBlendModeHardLight, perChannel([](double b, double l) { return overlay(l, b); })},
        {kKXBlendModeSoftLight, perChannel([](double b, double l) { return b * (b + 2 * l * (1 - b)); })},
        {kKXBlendModeColorDodge,
         perChannel([](double b, double l) { return l >= 1 ? (b > 0 ? 1.0 : 0.0) : std::min(1.0, b / (1 - l)); })},
        {kKXBlendModeColorBurn,
         perChannel([](double b, double l) { return l <= 0 ? (b >= 1 ? 1.0 : 0.0) : std::max(0.0, 1 - (1 - b) / l); })},
        {kKXBlendModeVividLight, perChannel([](double b, double l) {
             // The lower half burns with the doubled layer value: b 0.75 and l 0.25 give x 0.5 and
             // 1 - 0.25 / 0.5 = 0.5. A layer of 0 gives 0 even over white, where ColorBurn gives
             // 1.
             if (l < 0.5) {
                 const double x = 2 * l;
                 return x <= 0 ? x : std::max(0.0, 1 - (1 - b) / x);
             }
             // The upper half dodges: b 0.25 and l 0.75 give 0.25 / (1 - 0.5) = 0.5. A layer of 1
             // gives 1 even over black, where ColorDodge gives 0.
             const double x = 2 * (l - 0.5);
             return x >= 1 ? x : std::min(1.0, b / (1 - x));
         })},
        {kKXBlendModeLinearLight, perChannel([](double b, double l) {
             // Both halves compute b + 2 * l - 1; the lower one can only fall below 0 and the
             // upper one only rise above 1, so each clamps at one end.
             if (l < 0.5)
                 return 2 * l + b < 1 ? 0 : 2 * l + b - 1;
             return std::min(1.0, 2 * (l - 0.5) + b);
         })},
        {kKXBlendModePinLight, perChannel([](double b, double l) {
             // The lower half takes the darker of b and 2 * l, the upper half the lighter of b and
             // 2 * l - 1.
             if (l < 0.5)
                 return 2 * l > b ? b : 2 * l;
             return 2 * (l - 0.5) > b ? 2 * (l - 0.5) : b;
         })},
        {kKXBlendModeHardMix, perChannel([](double b, double l) {
             // The halves differ where l + b is exactly 1, which the grid does reach: 0.5 with 0.5
             // gives 0, but l 0.25 with b 0.75 gives 1.
             if (l >= 0.5)
                 return l + b > 1 ? 1.0 : 0.0;
             return l + b >= 1 ? 1.0 : 0.0;
         })},
        {kKXBlendModeReflect, perChannel([](double b, double l) { return reflect(b, l); })},
        {kKXBlendModeGlow, perChannel([](double b, double l) { return reflect(l, b); })},
        {kKXBlendModeDarkerColor, [](const Color& b, const Color& l) { return luma(b) > luma(l) ? l : b; }},
        {kKXBlendModeLighterColor, [](const Color& b, const Color& l) { return luma(b) > luma(l) ? b : l; }},
        {kKXBlendModeHue,
         [](const Color& b, const Color& l) {
             LCH base = toLCH(b);
             const LCH layer = toLCH(l);
             base.h = layer.h;
             // A grey layer has no hue of its own, and its stored 0 would tint the result red, so
             // the chroma is dropped as well.
             if (layer.c <= 0)
                 base.c = 0;
             return fromLCH(base);
         }},
        {kKXBlendModeSaturation,
         [](const Color& b, const Color& l) {
             LCH base = toLCH(b);
             // A grey base stays grey: given the layer's chroma, it would turn red through its hue
             // of 0.
             if (base.c > 0)
                 base.c = toLCH(l).c;
             return fromLCH(base);
         }},
        {kKXBlendModeColor,
         [](const Color& b, const Color& l) {
             const LCH base = toLCH(b);
             const LCH layer = toLCH(l);
             // No check for a grey layer is needed, since its chroma of 0 comes along with its
             // hue.
             return fromLCH({base.l, layer.c, layer.h});
         }},
        {kKXBlendModeLuminosity,
         [](const Color& b, const Color& l) {
             LCH base = toLCH(b);
             base.l = toLCH(l).l;
             return fromLCH(base);
         }},
    };
    return formulas;
}

constexpr int kSide = 33;

/// Values on a grid of 1/32, which half floats hold exactly, so that both paths meet each formula's edges alike.
double gridValue(int index)
{
    // The remainder wraps the larger indices that the pixel functions pass, so index 40 becomes 7
    // and gives 7/32. Indices 0, 16 and 32 give exactly 0, 0.5 and 1, where many formulas change
    // branch.
    return double(index % kSide) / (kSide - 1);
}

_KXVec4F abovePixel(int x, int y)
{
    return {float(gridValue(x)), float(gridValue(y)), float(gridValue(x * 7 + y * 3)), float(gridValue(x + 2 * y))};
}

// Red follows y here and x in abovePixel, so the picture holds each of the 33 * 33 pairs of red
// values exactly once. The other channels step at other rates, which varies colours and alphas
// together.
_KXVec4F belowPixel(int x, int y)
{
    return {float(gridValue(y)), float(gridValue(x * 5 + y)), float(gridValue(x * 3 + 11)), float(gridValue(3 * y))};
}

KXSharedPtrCpp<KXCoreImage> gridImage(_KXVec4F (*pixel)(int, int))
{
    const KXImagePtr pixels = KXImageMake({0, 0, kSide, kSide}, 32, 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            KXImageSetPixel(pixels, x, y, pixel(x, y));
    }
    return KXCoreImage::imageFromKXImage(pixels);
}

/// The composite in double precision.
std::array<double, 4> referencePixel(const Formula& formula, _KXVec4F above, _KXVec4F below, double amount,
                                     bool reversed)
{
    const Color a {above.x, above.y, above.z};
    const Color b {below.x, below.y, below.z};
    // The amount acts only on the alpha of the above layer, never on the formula.
    const double aA = amount * above.w;
    const double aB = below.w;
    const double aF = aA + aB - aA * aB;
    // With both layers transparent the division by aF below would be 0 / 0, so the below colour is
    // passed on with alpha 0.
    if (!(aF > 0))
        return {b[0], b[1], b[2], aF};
    // Reversing exchanges only the formula's arguments; the layers keep their places in the
    // weighted sum that follows.
    const Color blended = reversed ? formula(a, b) : formula(b, a);
    // The three weights are the shares covered by the above layer alone, by both, and by the below
    // layer alone. They add up to aF, so dividing gives a colour not multiplied by alpha. With aA
    // 0.75 and aB 0.5 they are 0.375, 0.375 and 0.125, and aF is 0.875.
    std::array<double, 4> result {0, 0, 0, aF};
    for (int c = 0; c < 3; ++c)
        result[c] = (a[c] * aA * (1 - aB) + blended[c] * aA * aB + b[c] * (1 - aA) * aB) / aF;
    return result;
}

/// The share of pixels whose difference from the reference exceeds the tolerance.
double shareOfMisses(const KXImagePtr& result, const Formula& formula, double amount, bool reversed, double* worst)
{
    // A pixel counts once, by its worst channel, alpha included. The largest difference goes out
    // through worst for the failure message only.
    int misses = 0;
    *worst = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const auto expected = referencePixel(formula, abovePixel(x, y), belowPixel(x, y), amount, reversed);
            const _KXVec4F actual = KXImageGetPixel(result, x, y);
            const double channels[] = {actual.x, actual.y, actual.z, actual.w};
            double difference = 0;
            for (int c = 0; c < 4; ++c) {
                // The output format holds 0..1.
                difference = std::max(difference, std::abs(channels[c] - std::clamp(expected[c], 0.0, 1.0)));
            }
            *worst = std::max(*worst, difference);
            misses += difference > 4e-3;
        }
    }
    return double(misses) / (kSide * kSide);
}

/// Where both layers are transparent, a colour is invisible, and how the GPU's sampler rounds decides it.
void opaqueBelow(KXCoreFilterBlend& filter)
{
    filter.setInputBelowImage(makeTestImage({37, -21, 96, 72}, {.variant = 1}).get());
}

class BlendModes : public RenderTest, public testing::WithParamInterface<KXBlendMode> {};

} // namespace

// Both paths, in both orientations, against the formulas in double precision. A mode with a hard threshold may flip
// where the two colours meet it within rounding, and the GPU's textures round the grid, so a few pixels may miss.
TEST_P(BlendModes, AgreeWithTheReference)
{
    const KXBlendMode mode = GetParam();
    // The suite takes its parameters from the keys of this same map, so at() finds an entry for
    // each of them.
    const Formula& formula = referenceFormulas().at(mode);
    char name[32];
    KXCoreFilterBlend::KXBlendModeToUTF8(mode, name);
    SCOPED_TRACE(name);
    for (const bool reversed : {false, true}) {
        KXCoreFilterBlend blend;
        blend.setInputAboveImage(gridImage(abovePixel).get());
        blend.setInputBelowImage(gridImage(belowPixel).get());
        blend.setAmount(0.75f);
        // The images are not exchanged for the reversed run: the mode itself carries the
        // direction, matching the reversed flag given to shareOfMisses.
        blend.setBlendMode(reversed ? KXEffectsGetReverseBlendMode(mode) : mode);
        const KXSharedPtrCpp<KXCoreImage> image = blend.outputImage();
        EXPECT_TRUE(KXCoreImageUtils::imageCanUseGPU(image));
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(image, path);
            ASSERT_TRUE(result);
            double worst = 0;
            // Of the 1089 pixels up to 21 may miss, as 22 would already be 0.0202.
            EXPECT_LE(shareOfMisses(result, formula, 0.75, reversed, &worst), 0.02)
                << (path == kOnCPU ? "CPU" : "GPU") << (reversed ? ", reversed" : "") << ", worst " << worst;
        }
    }
}

// The table is a static inside its function, built on the first call, so it is ready whenever this
// generator runs.
INSTANTIATE_TEST_SUITE_P(Every, BlendModes, testing::ValuesIn([] {
                             std::vector<KXBlendMode> modes;
                             for (const auto& [mode, formula] : referenceFormulas())
                                 modes.push_back(mode);
                             return modes;
                         }()),
                         [](const testing::TestParamInfo<KXBlendMode>& info) {
                             char name[32];
                             KXCoreFilterBlend::KXBlendModeToUTF8(info.param, name);
                             // Skips the 12 characters of "kKXBlendMode", so that the test for
                             // Multiply is called just that. GoogleTest needs these names to be
                             // unique and free of punctuation, so each mode in the table must have
                             // a name of its own.
                             return std::string(name + 12);
                         });

// Covers what the grid test leaves out: a mask as third input, a below image with other bounds,
// cropping, a custom border, and Dissolve, which has no reference formula and runs with the GPU
// turned off.
INSTANTIATE_FILTER_TESTS(
    Blend,
    filterCase<KXCoreFilterBlend>("TranslucentMultiply", {{kKXBlendFilterMode, int(kKXBlendModeMultiply)}},
                                  {.translucent = true}, opaqueBelow),
    filterCase<KXCoreFilterBlend>("ReversedOverlayThroughAMask",
                                  {{kKXBlendFilterMode, int(KXEffectsGetReverseBlendMode(kKXBlendModeOverlay))},
                                   {kKXBlendFilterAmount, 0.6f}},
                                  {.inputs = 3}),
    filterCase<KXCoreFilterBlend>("HueOverAShiftedBelow", {{kKXBlendFilterMode, int(kKXBlendModeHue)}},
                                  {.outliers = 0.002f},
                                  [](KXCoreFilterBlend& filter) {
                                      filter.setInputBelowImage(makeTestImage({60, 0, 80, 70}, {.variant = 1}).get());
                                  }),
    filterCase<KXCoreFilterBlend>("CustomBorderCroppedToBelow", {{kKXBlendFilterMode, int(kKXBlendModeScreen)}}, {},
                                  [](KXCoreFilterBlend& filter) {
                                      filter.setInputBelowImage(makeTestImage({10, 0, 90, 40}, {.variant = 1}).get());
                                      filter.setCropToBelow(true);
                                      filter.setHasCustomBorderColor(true);
                                      filter.setCustomBorderColor({0.3f, 0.6f, 0.2f, 0.8f});
                                  }),
    filterCase<KXCoreFilterBlend>("DissolveOnTheCPU",
                                  {{kKXBlendFilterMode, int(kKXBlendModeDissolve)}, {kKXBlendFilterAmount, 0.5f}},
                                  {.inputs = 2, .gpu = false}));

TEST(Blend, NamesModesAndFallsBackForOthers)
{
    char text[32];
    KXCoreFilterBlend::KXBlendModeToUTF8(kKXBlendModeLuminosity, text);
    EXPECT_STREQ(text, "kKXBlendModeLumniosity");
    // A mode without a name is written as its value: as characters when it is a four-character
    // code, as a number for a small value like 1.
    KXCoreFilterBlend::KXBlendModeToUTF8(kKXBlendModeMaskMin, text);
    EXPECT_STREQ(text, "<UNKNOWN = 'mMIN'>");
    KXCoreFilterBlend::KXBlendModeToUTF8(KXBlendMode(1), text);
    EXPECT_STREQ(text, "<UNKNOWN = '1'>");

    KXCoreFilterBlend blend;
    // A reversed mode shares the name of its plain one; only the description tells them apart.
    blend.setBlendMode(KXEffectsGetReverseBlendMode(kKXBlendModeScreen));
    EXPECT_EQ(blend.name(), "Blend-kKXBlendModeScreen");
    blend.setInputAboveImage(makeTestImage({0, 0, 4, 4}).get());
    blend.setInputBelowImage(makeTestImage({2, 2, 4, 4}).get());
    EXPECT_NE(blend.description().find("reversed:Yes"), std::string::npos);
    // The output spans both inputs: 0 to 4 joined with 2 to 6 gives 0 to 6 on each axis.
    EXPECT_EQ(blend.outputImage()->extent(), KXRectFMake(0, 0, 6, 6));
    // Without a mask the kernel still gets three textures, the above image in the mask's place.
    EXPECT_EQ(blend.inputImageCountForRender(KXGPUDeviceType::Vulkan), 3);
    EXPECT_EQ(blend.inputImageAtIndexForRender(2, KXGPUDeviceType::Vulkan), blend.inputImageAtIndex(0));

    // Same programs for the same formulas; none for a mode that only the CPU draws, which then renders there.
    EXPECT_EQ(KXCoreFilterBlend::programForMode(kKXBlendModeSubtract),
              KXCoreFilterBlend::programForMode(kKXBlendModeLinearBurn));
    EXPECT_EQ(KXCoreFilterBlend::programForMode(kKXBlendModeAdd),
              KXCoreFilterBlend::programForMode(kKXBlendModeLinearDodge));
    blend.setBlendMode(kKXBlendModePassThrough);
    EXPECT_EQ(blend.fragmentListingSpirV(), nullptr);
    const KXSharedPtrCpp<KXCoreImage> cpuOnly = blend.outputImage();
    EXPECT_FALSE(KXCoreImageUtils::imageCanUseGPU(cpuOnly));
}

TEST(Blend, IsMadeByTheRegistryWithItsDefaults)
{
    KXSharedPtrCpp<KXCoreFilter> filter;
    ASSERT_OK(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFSTR("KXCoreFilterBlend"), nullptr, filter));
    EXPECT_TRUE(filter->isDefault());
    EXPECT_EQ(static_cast<KXCoreFilterBlend&>(*filter).blendMode(), kKXBlendModeNormal);
    // Lookup by name is case-sensitive: a small b in place of the capital is refused with an
    // error.
    EXPECT_EQ(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFSTR("KXCoreFilterblend"), nullptr, filter),
              kKXErrBadParam);
}

// A grey brighter than white (a float image's highlight) has no chroma to lower when it leaves the luma-chroma-hue
// model: it comes back white, in the formula itself and through both paths, never as a division of zero by zero.
TEST_F(RenderTest, LumaChromaHueModesTurnAGreyAboveWhiteWhite)
{
    const _KXVec4F greyAboveWhite {1.5f, 1.5f, 1.5f, 1};
    // In each row the luma comes from the 1.5 grey and the chroma ends at 0, so all four modes
    // reach the white case. Hue and Saturation do so despite a coloured layer, because the base
    // has no chroma to give it.
    const struct {
        KXBlendMode mode;
        _KXVec4F below, above;
    } rows[] = {
        {kKXBlendModeHue, greyAboveWhite, {0.2f, 0.5f, 0.9f, 1}},
        {kKXBlendModeSaturation, greyAboveWhite, {0.2f, 0.5f, 0.9f, 1}},
        {kKXBlendModeColor, greyAboveWhite, {0.3f, 0.3f, 0.3f, 1}},
        {kKXBlendModeLuminosity, {0.4f, 0.4f, 0.4f, 1}, greyAboveWhite},
    };
    const auto filled = [](_KXVec4F color) {
        const KXImagePtr pixels = KXImageMake({0, 0, 4, 4}, 32, 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x)
                KXImageSetPixel(pixels, x, y, color);
        }
        return KXCoreImage::imageFromKXImage(pixels);
    };
    for (const auto& row : rows) {
        char name[32];
        KXCoreFilterBlend::KXBlendModeToUTF8(row.mode, name);
        SCOPED_TRACE(name);
        // The formula takes the below colour first. It is called directly so that its result can
        // be compared exactly, before rendering adds the rounding that the looser check further
        // down allows for.
        const glm::vec3 blended = KXBlendMath::functionForMode(row.mode)({row.below.x, row.below.y, row.below.z},
                                                                         {row.above.x, row.above.y, row.above.z});
        EXPECT_EQ(blended, glm::vec3(1.0f));

        KXCoreFilterBlend blend;
        blend.setInputAboveImage(filled(row.above).get());
        blend.setInputBelowImage(filled(row.below).get());
        blend.setBlendMode(row.mode);
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(blend.outputImage(), path);
            ASSERT_TRUE(result);
            const _KXVec4F pixel = KXImageGetPixel(result, 2, 2);
            for (const float channel : {pixel.x, pixel.y, pixel.z, pixel.w})
                EXPECT_NEAR(channel, 1.0f, 1e-3f) << (path == kOnCPU ? "CPU" : "GPU");
        }
    }
}

TEST_F(RenderTest, BlendWithoutAmountShowsTheBelowImage)
{
    const KXSharedPtrCpp<KXCoreImage> above = makeTestImage({0, 0, 20, 20});
    const KXSharedPtrCpp<KXCoreImage> below = makeTestImage({0, 0, 20, 20}, {.variant = 1});
    KXCoreFilterBlend blend;
    blend.setInputAboveImage(above.get());
    blend.setInputBelowImage(below.get());
    blend.setBlendMode(kKXBlendModeDifference);
    // At amount 0 the above layer's alpha is 0, so the composite reduces to the below colour and
    // alpha. Difference would visibly change the colours if any of the blend leaked through.
    blend.setAmount(0);
    for (const auto path : {kOnCPU, kOnGPU}) {
        // The expected picture is rendered on the same path as the result, so that path's own
        // rounding is in both.
        const KXImagePtr expected = renderImage(below, path);
        const KXImagePtr result = renderImage(blend.outputImage(), path);
        EXPECT_TRUE(picturesMatch(result, expected, 1e-3f));
    }
}
