/*
 * Proves that effects working on four pixels at once give the same floats as their one-pixel
 * forms, bit for bit except that any NaN equals any other. A shared list of difficult floats feeds
 * every test, directly or grouped into colours. Those colours are laid out as a row and as a
 * column to drive the two paths of one effect, or fill a picture whose pixels are recomputed
 * singly. The expected values come from the standard library, the other path, the colour maths or
 * the vignette's GLSL source built as C++. The first mismatch ends a test and prints the input
 * behind it.
 */
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Platform/Effects/KXEffectsLanes.h"
#include "Platform/Effects/KXEffectsVignette.h"
#include "Tests/Support/TestSupport.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

/// The same float, counting every not-a-number as one.
bool sameFloat(float a, float b)
{
    // Comparing bits tells -0 from 0, which == would not, and the second half accepts NaNs whose
    // bits differ.
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

/// Floats where rounding and signs are easy to get wrong, and many others.
std::vector<float> awkwardFloats()
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // The values around 8388608, which is 2 to the power 23, mark where floats stop having
    // fractions: 8388607.5 still has a half to round down, and -8388607.5 must become -8388608.
    // 1e30 and the infinities do not fit a 32-bit integer, so a floor that goes through integers
    // needs another way for them. The smallest negative denormal must give -1, not 0.
    std::vector<float> values {0.0f,
                               -0.0f,
                               0.5f,
                               -0.5f,
                               1.0f,
                               -1.0f,
                               0.9999999f,
                               -0.9999999f,
                               1.0000001f,
                               -1.0000001f,
                               2.5f,
                               -2.5f,
                               8388607.5f,
                               -8388607.5f,
                               8388608.0f,
                               -8388609.0f,
                               1e30f,
                               -1e30f,
                               kInfinity,
                               -kInfinity,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(),
                               -std::numeric_limits<float>::denorm_min()};
    // The fixed seed makes every run use the same floats, so a failing index can be found again.
    std::mt19937 random(31);
    std::uniform_real_distribution<float> wide(-5, 5);
    for (int i = 0; i < 4000; ++i)
        values.push_back(wide(random));
    // Reads 32 random bits as a float, which reaches every exponent and so also brings huge and
    // tiny values, denormals and NaNs.
    for (int i = 0; i < 4000; ++i)
        values.push_back(std::bit_cast<float>(uint32_t(random())));
    return values;
}

} // namespace

TEST(EffectsLanes, FloorIsTheLibrarysInEveryLane)
{
    const std::vector<float> values = awkwardFloats();
    // The window moves by one float rather than by four, so a value passes through the lanes in
    // turn: the NaN at index 20 is in lane 3 when i = 17 and in lane 0 when i = 20. Only the few
    // values at either end of the list miss some lanes.
    for (size_t i = 0; i + kKXLanes <= values.size(); ++i) {
        const KXLanes floors = KXLanesFloor(KXLanes {values[i], values[i + 1], values[i + 2], values[i + 3]});
        for (int lane = 0; lane < kKXLanes; ++lane)
            ASSERT_TRUE(sameFloat(floors[lane], std::floor(values[i + size_t(lane)])))
                << values[i + size_t(lane)] << " gives " << floors[lane];
    }
}

namespace {

/// The awkward floats three to a colour, each with an alpha drawn from `random`.
std::vector<_KXVec4F> awkwardColours(std::mt19937& random)
{
    std::vector<_KXVec4F> colors;
    const std::vector<float> values = awkwardFloats();
    std::uniform_real_distribution<float> unit(0, 1);
    // Takes whole triples only: 8023 floats make 2674 colours and the last float is dropped. The
    // seventh colour is (infinity, -infinity, NaN). Alpha stays an ordinary number, and drawing it
    // advances the caller's generator.
    for (size_t i = 0; i + 2 < values.size(); i += 3)
        colors.push_back({values[i], values[i + 1], values[i + 2], unit(random)});
    return colors;
}

/// The colours as a row, which the maps take four at a time, and as a column, which they take one by one.
std::pair<KXImagePtr, KXImagePtr> rowAndColumnOf(const std::vector<_KXVec4F>& colors)
{
    const int count = int(colors.size());
    // Float planes are needed here, as integer samples could not hold negative, infinite or NaN
    // channels. Colour i sits at (i, 0) in the row and at (0, i) in the column, so one index finds
    // it in both.
    KXImagePtr row = KXImageMake({0, 0, count, 1}, 32, 4);
    KXImagePtr column = KXImageMake({0, 0, 1, count}, 32, 4);
    for (int i = 0; i < count; ++i) {
        KXImageSetPixel(row, i, 0, colors[size_t(i)]);
        KXImageSetPixel(column, 0, i, colors[size_t(i)]);
    }
    return {row, column};
}

} // namespace

TEST(EffectsLanes, TunedColoursDoNotDependOnTheirNeighbours)
{
    // Four pixels of a row are tuned together and the row's last few one by one: a column of single pixels takes the
    // one-by-one path for every pixel, so both must give the same floats, with and without the turns of hue before and
    // after, for greys, colours out of range and what is not a number.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<_KXVec4F> colors = awkwardColours(random);
    for (int i = 0; i < 3000; ++i) {
        const float grey = unit(random);
        // Two of every three of these have equal red and green, so the largest or the smallest
        // channel is shared, a tie that a hue calculation has to resolve the same way on both
        // paths.
        colors.push_back({grey, i % 3 ? grey : unit(random), unit(random), 1});
        colors.push_back({unit(random), unit(random), unit(random), 0.5f});
    }
    // 2674 awkward colours and 6000 drawn here make 8674, which is two more than a multiple of
    // four, so the row also exercises its one-by-one ending.
    const int count = int(colors.size());
    const auto [row, column] = rowAndColumnOf(colors);
    // Nine entries for each setting, mixing zeros with both signs; saturation, brightness and
    // range also reach -1 and 1, so untouched and extreme entries stand next to each other.
    const std::array<float, 9> hue {0.3f, -0.1f, 0, 0.2f, 0.5f, -0.4f, 0, 0.25f, 0.1f};
    const std::array<float, 9> sat {0.2f, -0.3f, 0.5f, 0, 1, -1, 0, 0.4f, 0.1f};
    const std::array<float, 9> brightness {0, 0.5f, -0.5f, 0.1f, 0, 0, -1, 1, -0.2f};
    const std::array<float, 9> range {0, 0.5f, -1, 1, 0.25f, 0, -0.5f, 0, 0};
    for (const auto& [before, after] : {std::pair {0.0f, 0.0f}, std::pair {0.15f, -0.4f}}) {
        const KXImagePtr tunedRow = KXImageMake({0, 0, count, 1}, 32, 4);
        const KXImagePtr tunedColumn = KXImageMake({0, 0, 1, count}, 32, 4);
        const _KXRect rowBounds = row->bounds();
        ASSERT_OK(KXEffectsTuneColorsWithRanges(row, tunedRow, &rowBounds, before, after, hue, sat, brightness, range));
        const _KXRect columnBounds = column->bounds();
        ASSERT_OK(KXEffectsTuneColorsWithRanges(column, tunedColumn, &columnBounds, before, after, hue, sat, brightness,
                                                range));
        for (int i = 0; i < count; ++i) {
            const _KXVec4F a = KXImageGetPixel(tunedRow, i, 0);
            const _KXVec4F b = KXImageGetPixel(tunedColumn, 0, i);
            const _KXVec4F in = colors[size_t(i)];
            // Alpha is compared as well, since a path that mixes up its lanes could spoil it while
            // the colour stays right.
            ASSERT_TRUE(sameFloat(a.x, b.x) && sameFloat(a.y, b.y) && sameFloat(a.z, b.z) && sameFloat(a.w, b.w))
                << "pixel " << i << " (" << in.x << ", " << in.y << ", " << in.z << ") turned by " << before << ", "
                << after << ": (" << a.x << ", " << a.y << ", " << a.z << ") against (" << b.x << ", " << b.y << ", "
                << b.z << ")";
        }
    }
}

TEST(EffectsLanes, TemperatureTintSaturationAndVibranceAreThoseOfTheColourMaths)
{
    // A row goes four pixels at a time and a column one by one; both must give, to the float, the colour maths' own
    // Vibrance(Saturation(TempAndTint(c))) for greys, colours out of range and what is not a number, at warm and cool,
    // magenta and green settings, at identity and past the ends.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<_KXVec4F> colors = awkwardColours(random);
    for (int i = 0; i < 2000; ++i) {
        const float grey = unit(random);
        // Odd turns give true greys, where all channels tie and there is no saturation to scale;
        // even turns tie only red and green.
        colors.push_back({grey, grey, i % 2 ? grey : unit(random), 1});
        colors.push_back({unit(random), unit(random), unit(random), 0.25f});
    }
    const int count = int(colors.size());
    const auto [row, column] = rowAndColumnOf(colors);
    // Temperature, tint, saturation and vibrance, in that order. The first row is the identity,
    // and the saturation of 2 in the last goes past the end.
    const std::array<std::array<float, 4>, 4> settings {{
        {0, 0, 0, 0},
        {0.6f, -0.4f, 0.1f, 0.3f},
        {-1, 1, -0.5f, -0.7f},
        {0.2f, 0.3f, 2, 1},
    }};
    for (const auto& [temperature, tint, saturation, vibrance] : settings) {
        const KXImagePtr fromRow = KXImageMake({0, 0, count, 1}, 32, 4);
        const KXImagePtr fromColumn = KXImageMake({0, 0, 1, count}, 32, 4);
        const _KXRect rowBounds = row->bounds();
        ASSERT_OK(KXEffectsTemperatureTintSaturationAndVibrance(row, fromRow, &rowBounds, temperature, tint, saturation,
                                                                vibrance));
        const _KXRect columnBounds = column->bounds();
        ASSERT_OK(KXEffectsTemperatureTintSaturationAndVibrance(column, fromColumn, &columnBounds, temperature, tint,
                                                                saturation, vibrance));
        for (int i = 0; i < count; ++i) {
            const _KXVec4F in = colors[size_t(i)];
            // The innermost call comes first: temperature and tint, then saturation, then
            // vibrance. Another order would give other floats, since each step works on the colour
            // the one before it made.
            const glm::vec3 expected = KXColorMath::Vibrance(
                KXColorMath::Saturation(KXColorMath::TempAndTint({in.x, in.y, in.z}, temperature, tint), saturation),
                vibrance);
            // The row's pixel is checked before the column's, both against the one expectation;
            // alpha must leave exactly as it came in.
            for (const _KXVec4F& got : {KXImageGetPixel(fromRow, i, 0), KXImageGetPixel(fromColumn, 0, i)})
                ASSERT_TRUE(sameFloat(got.x, expected.r) && sameFloat(got.y, expected.g) && sameFloat(got.z, expected.b)
                            && sameFloat(got.w, in.w))
                    << "pixel " << i << " (" << in.x << ", " << in.y << ", " << in.z << ") at " << temperature << ", "
                    << tint << ", " << saturation << ", " << vibrance << ": (" << got.x << ", " << got.y << ", "
                    << got.z << ") against (" << expected.r << ", " << expected.g << ", " << expected.b << ")";
        }
    }
}

namespace vignetteForm {

using glm::abs;
using glm::clamp;
using glm::length;
using glm::max;
using glm::min;
using glm::mix;
using glm::sqrt;
using glm::step;
using glm::vec2;
using glm::vec3;
using glm::vec4;

// Turns the shader's out parameters into C++ references, so that the same GLSL source compiles
// here against the glm names brought in above. Including it inside the namespace keeps its
// functions apart from others of the same name, and the #undef stops the macro from reaching later
// code.
#define KX_OUT(T) T&
#include "Platform/Effects/KXEffectsVignette.glsl"
#undef KX_OUT

} // namespace vignetteForm

TEST(EffectsLanes, TheVignetteIsItsPerPixelFormInEveryLane)
{
    // Rows of 4n + 3 pixels from an odd column go four at a time and their last three one by one; every pixel must be,
    // to the float, what the written per-pixel form gives at its centre, for each blend, shape and a turned frame.
    using namespace vignetteForm;
    std::mt19937 random(5);
    const std::vector<_KXVec4F> awkward = awkwardColours(random);
    const _KXRect bounds {0, 0, 72, 40};
    // Covers x from 1 to 67 and y from 2 to 38. The width of 67 is 16 groups of four and three
    // single pixels, and the picture goes on beyond it on every side.
    const _KXRect rect {1, 2, 67, 37};
    const KXImagePtr source = KXImageMake(bounds, 32, 4);
    size_t next = 0;
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = bounds.x; x < bounds.right(); ++x)
            KXImageSetPixel(source, x, y, awkward[next++ % awkward.size()]);
    // One set of vignette settings; `turn` takes picture coordinates into those of the frame.
    struct Row {
        uint32_t blend;
        float brightness, midpoint, feather, roundness, highlights;
        KXAffineTransform turn;
    };
    const KXAffineTransform upright {};
    // A turn without scaling, as 0.8 and 0.6 squared add up to 1, together with a shift that is
    // not a whole number of pixels.
    const KXAffineTransform turned {0.8f, -0.6f, 0.6f, 0.8f, 3.25f, -7.5f};
    // Both signs of brightness and roundness appear, highlights run from 0 to 1, and the last row
    // sets midpoint and feather to 0 with a brightness above 1.
    const std::array<Row, 5> rows {{
        {kKXBlendModeNormal, -0.3f, 0.5f, 0.5f, 0, 0, upright},
        {kKXBlendModeNormal, 0.7f, 0.2f, 0.1f, 0.6f, 0.4f, turned},
        {kKXBlendModeOverlay, -1, 0.4f, 0.8f, -0.7f, 1, upright},
        {kKXBlendModeSoftLight, 0.5f, 0.1f, 0.3f, -0.2f, 0.25f, turned},
        {kKXBlendModeOverlay, 1.5f, 0, 0, 1, 0.6f, turned},
    }};
    // The frame differs from both the picture and the rectangle, so using either in its place
    // would change the result.
    const _KXRectF fit {-2.5f, 1.5f, 70, 36};
    for (const Row& row : rows) {
        const KXImagePtr out = KXImageMake(bounds, 32, 4);
        ASSERT_OK(KXEffectsVignetteInWithTransformAndHilites(source, out, &rect, fit, row.turn, 0.4f, 0.55f,
                                                             row.brightness, row.midpoint, row.feather, row.roundness,
                                                             row.blend, row.highlights));
        // Filled by `vignetteShape` through its reference parameters; they depend on the settings
        // alone, so one call serves all pixels of a row of settings.
        vec2 sizeInv;
        vec2 innerSize;
        float featherConstant = 0;
        vignetteShape(vec2(fit.width, fit.height), row.midpoint, row.feather, row.roundness, sizeInv, innerSize,
                      featherConstant);
        // The sign of the brightness picks the colour and its size the strength: -0.3 is black at
        // 0.3, and 0.7 is white at 0.7.
        const vec4 tint(vec3(row.brightness >= 0 ? 1.0f : 0.0f), std::abs(row.brightness));
        // The shader form knows blends by number; in this table whatever is neither normal nor
        // overlay is soft light, number 3.
        const int mode = row.blend == kKXBlendModeNormal ? 1 : row.blend == kKXBlendModeOverlay ? 2 : 3;
        const KXAffineTransform& t = row.turn;
        // The same fractions as in the call above, measured from the frame's corner: 0.4 of 70 is
        // 28 and 0.55 of 36 is 19.8. The corner itself is taken off later.
        const vec2 centre(0.4f * fit.width, 0.55f * fit.height);
        for (int y = rect.y; y < rect.bottom(); ++y)
            for (int x = rect.x; x < rect.right(); ++x) {
                const _KXVec4F in = KXImageGetPixel(source, x, y);
                // Pixel (1, 2) is evaluated at its centre, (1.5, 2.5).
                const vec2 p(float(x) + 0.5f, float(y) + 0.5f);
                const vec2 inFrame(t.a * p.x + t.b * p.y + t.tx, t.c * p.x + t.d * p.y + t.ty);
                // Keep the order of these subtractions: float arithmetic rounds after each step,
                // so grouping `centre` with the frame's corner could change the last bit and fail
                // the exact comparison.
                const vec4 expected = vignettePixel(vec4(in.x, in.y, in.z, in.w), inFrame - centre - vec2(fit.x, fit.y),
                                                    tint, featherConstant, sizeInv, innerSize, mode, row.highlights);
                const _KXVec4F got = KXImageGetPixel(out, x, y);
                ASSERT_TRUE(sameFloat(got.x, expected.r) && sameFloat(got.y, expected.g) && sameFloat(got.z, expected.b)
                            && sameFloat(got.w, expected.a))
                    << "blend " << mode << " at (" << x << ", " << y << "): (" << got.x << ", " << got.y << ", "
                    << got.z << ") against (" << expected.r << ", " << expected.g << ", " << expected.b << ")";
            }
    }
}
