/*
 * Times one filter at a time over a whole picture and fails the benchmark if the filter reports an
 * error. The TONE_BENCHMARK macro turns an expression into a registered function that passes the
 * expression to run as a callable. In turn, run hands that callable the shared source, a
 * destination of its own and the full rectangle, which the expression sees as s, d and r. Since
 * the benchmarks share one source, an expression has to write to d and leave s as it was.
 */
#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsColorLookup.h"
#include "Platform/Effects/KXEffectsEffect.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Tests/Support/TestPictures.h"

#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <vector>

// The CPU paths of the per-pixel tone and colour filters on a 24-megapixel photo.

namespace {

constexpr _KXRect k24Megapixels {0, 0, 6000, 4000};
constexpr _KXVec3F kShadow {0.3f, 0.4f, 0.6f};
constexpr _KXVec3F kHilite {0.6f, 0.5f, 0.4f};

using Operation = std::function<int(const __KXImage* source, __KXImage* destination, _KXRect rect)>;

// The picture is built on the first call and kept until the process ends, so the filters here read
// the same pixels and only the first caller pays for making them.
const KXImagePtr& photo()
{
    static const KXImagePtr picture = makeTestPicture(k24Megapixels);
    return picture;
}

void run(benchmark::State& state, const Operation& operation)
{
    // The photo is made once, before the first filter's clock starts.
    const KXImagePtr& source = photo();
    // One destination, 16 bits deep with four planes, serves the whole loop, so its allocation is
    // not timed. Its pixels carry over from one pass to the next.
    const KXImagePtr destination = KXImageMake(k24Megapixels, 16, 4);
    for (auto _ : state) {
        // Once SkipWithError has been called the loop must not go on, so the function returns at
        // once and sets no label.
        if (operation(source, destination, k24Megapixels) != kKXNoError)
            return state.SkipWithError("the operation failed");
    }
    state.SetLabel("target: at most 0.25 s");
}

// A lookup table in which a colour maps to itself: 33 × 33 × 33 = 35,937 entries of four floats,
// with blue running fastest and red slowest. Dividing by 32, one less than the edge, makes the
// last step exactly 1. For example, r = 16, g = 0, b = 32 is entry 16 × 1089 + 32 = 17,456 and
// holds 0.5, 0, 1, 1.
const std::vector<float>& identityTable()
{
    static const std::vector<float> table = [] {
        constexpr int n = 33;
        std::vector<float> entries;
        for (int r = 0; r < n; ++r)
            for (int g = 0; g < n; ++g)
                for (int b = 0; b < n; ++b)
                    entries.insert(entries.end(), {r / 32.0f, g / 32.0f, b / 32.0f, 1});
        return entries;
    }();
    return table;
}

} // namespace

// The expression is taken as variadic arguments because commas inside the braces of a lambda body
// would otherwise split it into several macro arguments. It must yield the int error code that run
// checks. The outer lambda captures nothing, so the expression can use only s, d, r and names from
// namespace scope. Real time is measured so that work done on other threads counts as well.
#define TONE_BENCHMARK(name, ...)                                                                                      \
    void Filters_##name(benchmark::State& state)                                                                       \
    {                                                                                                                  \
        run(state, [](const __KXImage* s, __KXImage* d, _KXRect r) { return __VA_ARGS__; });                           \
    }                                                                                                                  \
    BENCHMARK(Filters_##name)->UseRealTime()->Unit(benchmark::kSecond)

TONE_BENCHMARK(Exposure, KXEffectsExposure(s, d, &r, 1.5f));
TONE_BENCHMARK(MidtoneContrast, KXEffectsMidtoneContrast(s, d, &r, 0.4f));
TONE_BENCHMARK(Levels, KXEffectsLevels(s, d, &r, 0.1f, 0.3f, 0.9f));
TONE_BENCHMARK(Window, KXEffectsWindow(s, d, &r, 0.3f, 0.7f));
TONE_BENCHMARK(Gamma, KXEffectsGamma(s, d, &r, 2.2f));
TONE_BENCHMARK(AdjustShadows, KXEffectsAdjustShadows(s, d, &r, 0.5f, 0.7f));
TONE_BENCHMARK(Saturation, KXEffectsHueSaturationBrightness(s, d, &r, 0, 0.5f, 0));
TONE_BENCHMARK(Vibrance, KXEffectsVibrance(s, d, &r, 0.5f));
TONE_BENCHMARK(TemperatureTintSaturationAndVibrance,
               KXEffectsTemperatureTintSaturationAndVibrance(s, d, &r, 1.5f, -1, 0.2f, 0.5f));
TONE_BENCHMARK(ColorBalance, KXEffectsColorBalance(s, d, &r,
                                                   std::array<float, 16> {1, 0, 0, 1.2f, 0, 1, 0, 1, 0, 0, 1, 0.8f,
                                                                          0.2f, 0.3f, 0.4f, 1}));
TONE_BENCHMARK(ChannelMixer, KXEffectsChannelMixer(s, d, &r,
                                                   std::array<float, 16> {0.8f, 0.2f, 0, 0, 0, 1, 0, 0, 0, 0.1f, 0.9f,
                                                                          0, 0, 0, 0, 1}));
TONE_BENCHMARK(SplitTone, KXEffectsSplitTone(s, d, &r, &kShadow, &kHilite, 0.3f, 0.3f, 0.5f, KXEffectsFourCC("colr")));
TONE_BENCHMARK(Desaturate, KXEffectsDesaturate(s, d, &r, KXEffectsFourCC("norm"), 0.5f));
TONE_BENCHMARK(ColorResponse,
               KXEffectsBlackAndWhiteColorResponse(s, d, &r, nullptr,
                                                   std::array<float, 6> {-0.2f, 0.1f, 0.3f, 0, -0.4f, 0.2f}));
// The destination is passed twice, so the call works with two pictures and needs no third.
TONE_BENCHMARK(ProtectColors, KXEffectsProtectColors(s, d, d, &r, 0.2f, 0.1f, 0.8f, kKXEffectsFleshColorTable));
// The 33 has to match the edge length n in identityTable, since the bare pointer carries no size.
TONE_BENCHMARK(ColorLookup, KXEffectsColorLookup(s, d, &r, identityTable().data(), 33));
// The lambda is called on the spot. It gives the two colours names, so that their addresses can be
// passed and stay valid until the filter returns. The point 3000, 2000 is the middle of the
// picture.
TONE_BENCHMARK(PhotoFilter, [&] {
    const _KXVec3F blue {0, 0, 1};
    const _KXVec3F orange {1, 0.647f, 0};
    return KXEffectsPhotoFilter(s, d, &r, 2, 0.2f, 0.3f, kKXBlendModeOverlay, {3000, 2000}, -90, 900, &blue, 0.5f,
                                &orange, 0.5f);
}());
// Five passes timed as one. The first is the only one that reads s, and it has to lead, or the
// others would work on what the previous iteration left in d. The three adjustments then run in
// place between the conversion to luma, chroma and hue and the conversion back.
TONE_BENCHMARK(ToneLuma, [&] {
    const std::array<float, 4> blacks {0.05f, 0, 0, 0};
    const std::array<float, 4> whites {0.9f, 1, 1, 1};
    KX_TRY(KXEffectsConvertImageMode(s, d, &r, kKXEffectsImageModeToLumaChromaHue));
    KX_TRY(KXEffectsBlackAndWhitePointsApply(d, d, &r, blacks, whites));
    KX_TRY(KXEffectsExposureLuma(d, d, &r, 1.5f));
    KX_TRY(KXEffectsBrightnessMidtoneContrastLuma(d, d, &r, 0.2f, 0.3f));
    return KXEffectsConvertImageMode(d, d, &r, kKXEffectsImageModeFromLumaChromaHue);
}());
TONE_BENCHMARK(ToneCurves,
               KXEffectsAdjustToneInterleaved(s, d, &r, {0, 0, 0, 0}, {1, 1, 1, 1}, 0.0f, 0.0f, nullptr, nullptr));
// The empty braces set all nine floats of zero to 0, and the same array fills the last two
// arguments.
TONE_BENCHMARK(TuneColors, [&] {
    const std::array<float, 9> hue {0.3f, 0, 0, 0.2f, 0, -0.4f, 0, 0, 0.1f};
    const std::array<float, 9> sat {0.2f, 0, 0.5f, 0, 0, 0, 0, 0, 0.1f};
    const std::array<float, 9> zero {};
    return KXEffectsTuneColorsWithRanges(s, d, &r, 0, 0, hue, sat, zero, zero);
}());
TONE_BENCHMARK(Purity, KXEffectsPurity(s, d, &r, 0.3f, 0.2f));
TONE_BENCHMARK(BrightnessMidtoneContrast, KXEffectsBrightnessMidtoneContrast(s, d, &r, 0.4f, 0.3f));
TONE_BENCHMARK(MidtoneContrastAlt, KXEffectsMidtoneContrastAltWithMask(s, d, &r, 1.4f, nullptr));
