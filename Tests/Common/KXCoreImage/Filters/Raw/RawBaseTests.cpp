/*
 * Exercises the helpers shared by the raw stages: sample encodings, rectangle clipping, table
 * resizing and inversion, map lookup and the refusal of unusable input. Most tests call them
 * directly on tiny images and tables, with marker values such as 7 or -1 that reveal a stray
 * write. A bare probe stage stands for a filter without raw data or drawing code of its own. The
 * last test also sends that probe through the engine, to see a stage's refusal reach the caller of
 * the render.
 */
#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDebayer.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecode.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGradientSmooth.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWHotPixel.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLut.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/KXRawMaps.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

namespace {

// Adds no drawing and no settings to the base, so what it answers is the base class's own
// behaviour. The using line opens calcRatios to the tests.
class ProbeStage final : public KXCoreFilterOf<ProbeStage, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;
    using KXCoreFilterRAWBase::calcRatios;
};

const KXFilterDefinition ProbeStage::kDefinition {
    .className = "ProbeStage",
    .displayName = "RAWProbe",
    .title = "RAWProbe",
};

// Wraps the values as a one-channel float table. The zeros for height and depth make it
// one-dimensional, and the byte count must match the entries times four.
KXSharedPtrCpp<KXCoreImage> tableImage(const std::vector<float>& values)
{
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    desc.setDataSize({int(values.size()), 0, 0});
    desc.setData(CFData::make(values.data(), CFIndex(values.size() * sizeof(float))).get());
    return KXCoreImage::imageFromDesc(&desc);
}

} // namespace

TEST(RawBase, WithoutRawDataEverythingIsAbsentButTheLayoutIsBayer)
{
    const auto stage = KXMakeShared<ProbeStage>();
    EXPECT_FALSE(stage->rawData());
    EXPECT_FALSE(stage->rawProxy());
    EXPECT_FALSE(stage->rawSource());
    EXPECT_FALSE(stage->rawSupport());
    EXPECT_FALSE(stage->isNonRaw() || stage->isRawProxy() || stage->supportsKelvin()
                 || stage->supportsCameraProfiles());
    EXPECT_TRUE(stage->isBayerLayout());
    EXPECT_EQ(stage->name(), "RAWProbe");
}

TEST(RawBase, EncodingsRoundAndClamp)
{
    const auto stage = KXMakeShared<ProbeStage>();
    // In this fixed-point form 1.0 is 2048, which leaves headroom up to about 32. So 40, which
    // would need 81920, is held at 65535.
    EXPECT_EQ(stage->floatToFloat16(1.0f), 2048);
    EXPECT_EQ(stage->floatToFloat16(40.0f), 65535);
    EXPECT_EQ(stage->floatToFloat16(-1.0f), 0);
    EXPECT_EQ(stage->floatToUint16(1.0f), 65535);
    EXPECT_NEAR(stage->float16ToFloat(2048), 1.0f, 1e-4f);
    EXPECT_EQ(KXCoreFilterRAW::clamp16u(70000.0f), 65535);
    EXPECT_EQ(KXCoreFilterRAW::clamp16u(-3.0f), 0);
    // clamp16u cuts the fraction instead of rounding, and a value that isn't a number becomes 0.
    EXPECT_EQ(KXCoreFilterRAW::clamp16u(12.9f), 12);
    EXPECT_EQ(KXCoreFilterRAW::clamp16u(std::nanf("")), 0);
}

TEST(RawBase, ImageEncodingsWriteOnlyTheRectangleAndOpaqueAlpha)
{
    const auto stage = KXMakeShared<ProbeStage>();
    const KXImagePtr image = KXImageMake({10, 20, 4, 3}, 16, 4);
    // Fills every sample with 7, so a write outside the rectangle shows in the neighbours checked
    // below.
    std::fill_n(image->data<uint16_t>(), image->byteCount() / 2, 7);
    const float pixels[] = {1.0f, 0.0f, -0.25f, 0.5f, 0.5f, 0.5f};
    // The last argument is added to the second and third channels but not the first, as centred
    // chroma needs. Pixel one gives 1 -> 2048, 0 + 0.5 -> 1024 and -0.25 + 0.5 = 0.25 -> 512;
    // pixel two gives 1024, then 2048 twice. The fourth plane is set to 65535.
    ASSERT_EQ(stage->floatToFloat16(pixels, {11, 21, 2, 1}, image, 0.5f), kKXNoError);
    const uint16_t* written = image->pixel<uint16_t>(11, 21);
    EXPECT_EQ((std::vector<uint16_t>(written, written + 8)),
              (std::vector<uint16_t> {2048, 1024, 512, 65535, 1024, 2048, 2048, 65535}));
    EXPECT_EQ(*image->pixel<uint16_t>(10, 21), 7);
    EXPECT_EQ(*image->pixel<uint16_t>(13, 21), 7);

    ASSERT_EQ(stage->floatToUint16(pixels, {10, 20, 2, 1}, image, 0), kKXNoError);
    EXPECT_EQ(image->pixel<uint16_t>(10, 20)[0], 65535);
    EXPECT_EQ(image->pixel<uint16_t>(10, 20)[2], 0);
    // Half of 65535 is 32767.5, and the image writer cuts it to 32767.
    EXPECT_EQ(image->pixel<uint16_t>(11, 20)[1], 32767);

    KXImagePtr widened;
    // Row 21 still holds the fixed-point samples, as the 16-bit write above went to row 20.
    // Widening takes 2048 to 65535 and rounds 1024 up to 32768, while alpha stays opaque. The new
    // image keeps the rectangle's position as its bounds.
    ASSERT_EQ(KXCoreFilterRAW::float16ToUint16(image, {11, 21, 2, 1}, widened.out()), kKXNoError);
    EXPECT_EQ(widened->bounds(), (_KXRect {11, 21, 2, 1}));
    EXPECT_EQ(widened->pixel<uint16_t>(11, 21)[0], 65535);
    EXPECT_EQ(widened->pixel<uint16_t>(11, 21)[1], 32768);
    EXPECT_EQ(widened->pixel<uint16_t>(11, 21)[3], 65535);
}

// The image encodings write 16-bit samples of three colours from the rows they are given, the sampler settings are
// written into the caller's description and the ratios are taken from input 0: what would be read or written past its
// end, or through a null, is refused.
TEST(RawBase, RefusesWhatItCannotTake)
{
    const auto stage = KXMakeShared<ProbeStage>();
    // Enough for the full 4 x 3 rectangle at three colours, so each case fails for the reason it
    // names and not for short input.
    const std::vector<float> pixels(4 * 3 * 3, 0.5f);
    const KXImagePtr narrow = KXImageMake({10, 20, 4, 3}, 8, 4);
    const KXImagePtr twoPlanes = KXImageMake({10, 20, 4, 3}, 16, 2);
    const KXImagePtr wide = KXImageMake({10, 20, 4, 3}, 16, 4);
    // A wrong depth and a wrong plane count give different errors, and both encoders must agree on
    // them.
    const struct {
        const char* what;
        const float* source;
        __KXImage* destination;
        int expected;
    } cases[] = {
        {"no rows", nullptr, wide, kKXErrBadParam},
        {"no destination", pixels.data(), nullptr, kKXErrBadParam},
        {"an 8-bit destination", pixels.data(), narrow, kKXErrBadParam},
        {"a destination of two planes", pixels.data(), twoPlanes, kKXErrBadFormat},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stage->floatToFloat16(c.source, {10, 20, 4, 3}, c.destination, 0), c.expected) << c.what;
        EXPECT_EQ(stage->floatToUint16(c.source, {10, 20, 4, 3}, c.destination, 0), c.expected) << c.what;
    }

    EXPECT_EQ(stage->setSamplerAttributesForIndex(0, nullptr), kKXErrBadParam);

    // Without an input or its texture, the ratios are nothing rather than infinite.
    const auto nothing = [&](const char* what) {
        const KXCoreFilterRAWBase::Ratios r = stage->calcRatios();
        EXPECT_EQ(std::tuple(r.pixelStep.x, r.pixelStep.y, r.textureOrigin.x, r.textureOrigin.y, r.textureSize.x,
                             r.textureSize.y),
                  std::tuple(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f))
            << what;
    };
    nothing("no input");
    // The image is in memory and no texture has been made for it, so there is still no size to
    // divide by.
    stage->setInputImage(KXCoreImage::imageFromKXImage(wide).get());
    nothing("an input without a texture");

    // A table resampled to one entry has no step between entries, and one of no entries nothing to read: the one keeps
    // the first entry, the other writes nothing, rather than reading at a position that is not a number or before the
    // table.
    const std::vector<float> ramp {2, 4, 6};
    const struct {
        const char* what;
        int from;
        int to;
        std::vector<float> expected;
    } tables[] = {
        {"to one entry", 3, 1, {2, -1}},
        {"from no entries", 0, 2, {-1, -1}},
    };
    for (const auto& t : tables) {
        // Both slots start at -1, so an entry that resizeLUT did not write stays recognisable.
        // Going to one entry writes the 2 and leaves the second slot alone.
        std::vector<float> out(2, -1.0f);
        KXCoreFilterRAWBase::resizeLUT(t.from, t.to, 1, ramp.data(), out.data());
        EXPECT_EQ(out, t.expected) << t.what;
    }
}

// A rectangle that reaches past the destination writes only the part over it, each pixel from its place in the
// rectangle.
TEST(RawBase, ImageEncodingsWriteNothingPastTheDestination)
{
    const auto stage = KXMakeShared<ProbeStage>();
    const struct {
        const char* what;
        _KXRect rect;
    } cases[] = {
        {"past the right and bottom", {12, 21, 3, 3}},
        {"before the left and top", {8, 18, 4, 4}},
        {"around it", {9, 19, 6, 5}},
        {"beside it", {20, 20, 2, 2}},
    };
    for (const auto& c : cases) {
        const KXImagePtr image = KXImageMake({10, 20, 4, 3}, 16, 3);
        std::vector<float> pixels;
        for (int y = 0; y < c.rect.height; ++y) {
            for (int x = 0; x < c.rect.width; ++x)
                pixels.insert(pixels.end(), {float(c.rect.x + x) / 64, float(c.rect.y + y) / 64, 0});
        }
        for (const bool fixedPoint : {false, true}) {
            ASSERT_EQ(fixedPoint ? stage->floatToFloat16(pixels.data(), c.rect, image, 0)
                                 : stage->floatToUint16(pixels.data(), c.rect, image, 0),
                      kKXNoError)
                << c.what;
            // The overlap in image coordinates; for the rectangle beside the image it is empty and
            // the loops below do not run.
            const _KXRect inside = KXRectIntersect(c.rect, image->bounds());
            for (int y = inside.y; y < inside.bottom(); ++y) {
                for (int x = inside.x; x < inside.right(); ++x) {
                    // The scalar conversions round where the image writers cut.
                    const auto encoded = [&](int v) {
                        return fixedPoint ? stage->floatToFloat16(float(v) / 64) : stage->floatToUint16(float(v) / 64);
                    };
                    // At x = 12 the 16-bit value is 12 / 64 * 65535 = 12287.8, which the scalar
                    // form rounds to 12288 and the writer cuts to 12287. That is why a difference
                    // of 1 is allowed.
                    EXPECT_NEAR(image->pixel<uint16_t>(x, y)[0], encoded(x), 1) << c.what << " at " << x << ", " << y;
                    EXPECT_NEAR(image->pixel<uint16_t>(x, y)[1], encoded(y), 1) << c.what << " at " << x << ", " << y;
                }
            }
        }
    }
}

// Without a map of at least 2 x 2 there are no two neighbours to weigh: every value is 0.
TEST(RawBase, AMapTooSmallToInterpolateReadsAsNothing)
{
    // Builds a proxy whose map holds 4000 everywhere, so any value read from a map that is too
    // small would stand out from the expected 0. The maps take the plane over by move and have no
    // edge data.
    const auto withMap = [](_KXSize size) {
        auto proxy = std::make_shared<KXRawProxyBuilder>();
        KXRawPlane16 plane({0, 0, size.width, size.height});
        std::fill_n(plane.data(), plane.size(), uint16_t(4000));
        proxy->setMaps(std::make_shared<KXRawMaps>(std::move(plane), nullptr));
        return proxy;
    };
    const struct {
        const char* what;
        std::shared_ptr<KXRawProxyBuilder> proxy;
    } cases[] = {
        {"no proxy", nullptr},
        {"no map", std::make_shared<KXRawProxyBuilder>()},
        {"one column", withMap({1, 6})},
        {"one row", withMap({6, 1})},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that the outputs are set to 0 even when there is nothing to read,
        // and not just left as they were.
        int a = -1;
        int b = -1;
        float weight = -1;
        KXCoreFilterRAW::getMapValue(c.proxy.get(), 3, 3, a, b, weight);
        EXPECT_EQ(std::tuple(a, b, weight), std::tuple(0, 0, 0.0f)) << c.what;
    }
}

TEST(RawBase, WideningRefusesWhatItWouldReadPastTheSource)
{
    const KXImagePtr image = KXImageMake({10, 20, 4, 3}, 16, 4);
    const KXImagePtr narrow = KXImageMake({10, 20, 4, 3}, 8, 4);
    // The 8-bit case uses a rectangle that fits, so the depth alone is refused. The other two
    // overlap the source in part: where the encoders clip such a rectangle, widening refuses it
    // whole.
    const struct {
        const char* what;
        const __KXImage* source;
        _KXRect rect;
    } cases[] = {
        {"an 8-bit source", narrow, {10, 20, 4, 3}},
        {"past the right and bottom", image, {12, 21, 4, 3}},
        {"before the left and top", image, {9, 19, 2, 2}},
    };
    for (const auto& c : cases) {
        KXImagePtr widened;
        EXPECT_EQ(KXCoreFilterRAW::float16ToUint16(c.source, c.rect, widened.out()), kKXErrBadParam) << c.what;
        // A refusal must also leave the output pointer empty, so no half-filled image gets out.
        EXPECT_FALSE(widened) << c.what;
    }
}

TEST(RawBase, TablesInterpolateAndClampAtTheirEnds)
{
    // Entry i holds 2 * i, which makes the entry that was read plain from the result.
    std::vector<float> table(4096);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = float(i) * 2;
    // By default the level runs from 0 to 65535 over the 4096 entries, and levels beyond that stay
    // on the last one.
    EXPECT_FLOAT_EQ(KXCoreFilterRAW::interpolateTable(table.data(), 65535), table[4095]);
    EXPECT_FLOAT_EQ(KXCoreFilterRAW::interpolateTable(table.data(), 70000), table[4095]);
    // With a third argument the level is multiplied by it to give the position: 0.5 * 10 = 5, and
    // entry 5 holds 10.
    EXPECT_FLOAT_EQ(KXCoreFilterRAW::interpolateTable(table.data(), 0.5f, 10), 10.0f);

    std::vector<float> rows {0, 1, 2, 3, 4, 5};
    const std::vector<float> before = rows;
    // Source and destination are the same buffer here, so resizing to an equal length has to work
    // in place and change nothing.
    KXCoreFilterRAWBase::resizeLUT(3, 3, 2, rows.data(), rows.data());
    EXPECT_EQ(rows, before);
    std::vector<float> wide(5 * 2);
    // The table is three entries of two interleaved channels. Going to five entries gives a step
    // of (3 - 1) / (5 - 1) = 0.5, so the second entry lies halfway between (0, 1) and (2, 3), at
    // (1, 2). Both ends are kept exactly.
    KXCoreFilterRAWBase::resizeLUT(3, 5, 2, rows.data(), wide.data());
    EXPECT_EQ(wide, (std::vector<float> {0, 1, 1, 2, 2, 3, 3, 4, 4, 5}));
}

TEST(RawBase, ReverseTablesInvertRisingCurves)
{
    constexpr int kSize = 65;
    std::vector<float> identity(kSize);
    std::vector<float> square(kSize);
    for (int i = 0; i < kSize; ++i) {
        identity[i] = float(i) / (kSize - 1);
        // Squaring has a known inverse, the square root, and rises steeply enough from black to
        // test uneven steps.
        square[i] = identity[i] * identity[i];
    }
    _KXVec3 size {};
    int length = 0;
    const auto identityTable = tableImage(identity);
    const auto squareTable = tableImage(square);
    const auto reversedIdentity = KXCoreFilterRAWBase::createReverseLut(identityTable);
    const float* values = KXCoreFilterRAWBase::getLutPtr(reversedIdentity, size, length);
    ASSERT_TRUE(values);
    EXPECT_EQ(size.x, kSize);
    for (int i = 0; i < kSize; ++i)
        EXPECT_NEAR(values[i], identity[i], 1e-5f);

    const auto reversedSquare = KXCoreFilterRAWBase::createReverseLut(squareTable);
    values = KXCoreFilterRAWBase::getLutPtr(reversedSquare, size, length);
    // The expected root is taken at the level of the entry actually read, not at t. For t = 0.04
    // the index is 2.56 cut to 2, so the value is compared with the root of 2 / 64, about 0.177.
    for (const float t : {0.04f, 0.25f, 0.5f, 0.81f})
        EXPECT_NEAR(values[int(t * (kSize - 1))], std::sqrt(float(int(t * (kSize - 1))) / (kSize - 1)), 0.02f);

    const _KXVec3F black = KXCoreFilterRAWBase::reverseColor(squareTable, _KXVec3F {0, 0, 0});
    EXPECT_EQ(black, (_KXVec3F {0, 0, 0}));
    // Since 0.5 squared is 0.25, the reverse lookup of 0.25 should land near 0.5.
    const _KXVec3F grey = KXCoreFilterRAWBase::reverseColor(squareTable, _KXVec3F {0.25f, 0.25f, 0.25f});
    EXPECT_NEAR(grey.x, 0.5f, 0.02f);
}

// A curve that tops out below white, flat at its end, or starts above black still gives a reverse table of levels
// between 0 and 1, and a level that isn't a number reads the table's first entry.
TEST(RawBase, ReverseTablesOfCurvesThatDontSpanTheLevelsStayWithinThem)
{
    constexpr int kSize = 33;
    std::vector<float> flatTop(kSize);
    std::vector<float> raised(kSize);
    for (int i = 0; i < kSize; ++i) {
        // From entry 26 on (26 / 32 = 0.8125) the curve stays at 0.8. Neighbouring entries are
        // then equal, which would make a division by their difference infinite, and levels above
        // 0.8 are never reached.
        flatTop[i] = std::min(0.8f, float(i) / (kSize - 1));
        // Starts at 0.2, so the levels under that have no matching entry.
        raised[i] = 0.2f + 0.8f * float(i) / (kSize - 1);
    }
    for (const auto& curve : {flatTop, raised}) {
        const auto table = tableImage(curve);
        _KXVec3 size {};
        int length = 0;
        const auto reversed = KXCoreFilterRAWBase::createReverseLut(table);
        const float* values = KXCoreFilterRAWBase::getLutPtr(reversed, size, length);
        ASSERT_TRUE(values);
        for (int i = 0; i < kSize; ++i) {
            EXPECT_TRUE(std::isfinite(values[i])) << i;
            EXPECT_GE(values[i], 0) << i;
            EXPECT_LE(values[i], 1.0f + 1e-6f) << i;
        }
        // White lies above the flat curve's top of 0.8, so this lookup has no exact answer and
        // must still be finite.
        const _KXVec3F white = KXCoreFilterRAWBase::reverseColor(table, _KXVec3F {1, 1, 1});
        EXPECT_TRUE(std::isfinite(white.x));
    }
    // Below a raised first level the reverse lookup carries on the first step's line, under black.
    const _KXVec3F below = KXCoreFilterRAWBase::reverseColor(tableImage(raised).get(), _KXVec3F {0, 0.1f, 0.2f});
    EXPECT_NEAR(below.x, -0.2f / (kSize - 1), 1e-6f);
    EXPECT_NEAR(below.y, -0.1f / (kSize - 1), 1e-6f);
    EXPECT_NEAR(below.z, 0, 1e-6f);
    const std::vector<float> ramp {0.25f, 0.5f, 0.75f, 1};
    EXPECT_EQ(KXCoreFilterRAW::interpolateTable(ramp.data(), std::nanf(""), 3), 0.25f);
}

// A table made again with the values that an image already holds gives that image back, so its texture serves on; any
// other values, count of channels or layout give a new image with the new values.
TEST(RawBase, ATableOfTheSameValuesKeepsItsImage)
{
    const std::vector<float> values {0, 0.25f, 0.5f, 1};
    const auto held = KXCoreFilterRAWBase::tableImage(values, 1);
    // Pointer equality is the point here: equal contents in a new image would lose the texture
    // already made for the held one.
    EXPECT_EQ(KXCoreFilterRAWBase::tableImage(values, 1, held.get()).get(), held.get());
    std::vector<float> changed = values;
    // A difference of 0.0001 in one entry already counts as another table, so a small adjustment
    // isn't swallowed.
    changed[2] = 0.5001f;
    const auto differentValues = KXCoreFilterRAWBase::tableImage(changed, 1, held.get());
    // The same four floats read as two entries of two channels. Comparing the values alone would
    // wrongly hand back the held image.
    const auto twoChannels = KXCoreFilterRAWBase::tableImage(values, 2, held.get());
    const auto identity = KXCoreFilterRAWLut::createIdentityLut();
    for (const auto& made : {differentValues, twoChannels, KXCoreFilterRAWBase::keepSameTable(identity, held.get())})
        EXPECT_NE(made.get(), held.get());
    _KXVec3 size {};
    int length = 0;
    const float* read = KXCoreFilterRAWBase::getLutPtr(differentValues, size, length);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::vector<float>(read, read + 4), changed);
    EXPECT_EQ(KXCoreFilterRAWBase::getLutPtr(twoChannels, size, length) ? size.x : 0, 2);
    // Two identity tables made separately hold the same values, so the one passed as held is
    // returned in place of the new one.
    EXPECT_EQ(KXCoreFilterRAWBase::keepSameTable(KXCoreFilterRAWLut::createIdentityLut(), identity.get()).get(),
              identity.get());
    // With nothing held yet, as on a first call, the new table is returned as it is.
    EXPECT_EQ(KXCoreFilterRAWBase::keepSameTable(identity, nullptr).get(), identity.get());
}

// A stage draws on the CPU only through a path of its own. The mosaic stages have one, which needs the mosaic; in the
// first stage's chain they draw nothing there, as the chroma stage does their work from the mosaic.
TEST(RawBase, AStageWithoutACPUPathRefusesIt)
{
    const KXImagePtr destination = KXImageMake({0, 0, 8, 4}, 16, 4);
    ASSERT_TRUE(destination);
    const _KXRectF rect {0, 0, 8, 4};
    EXPECT_EQ(KXCoreFilterRAWDecodeStage1().applyToCPUImage(destination.get(), rect, nullptr), kKXErrNotImplemented);
    EXPECT_EQ(KXCoreFilterRAWDecodeStage2().applyToCPUImage(destination.get(), rect, nullptr), kKXErrNotImplemented);
    EXPECT_EQ(KXCoreFilterRAWDecode().applyToCPUImage(destination.get(), rect, nullptr), kKXErrNotImplemented);
    // Nor does the engine take such a stage as drawn: the render fails with it.
    const auto probe = KXMakeShared<ProbeStage>();
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 8, 4});
    probe->setInputImage(input.get());
    // The stage has an input and a rectangle, so the render gets as far as the stage itself, and
    // its refusal comes back through the engine as the same error.
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXCoreFilter(probe, {0, 0, 8, 4});
    KXImagePtr drawn;
    EXPECT_EQ(KXCoreContext::createKXImageFromRect(image, rect, kKXCoreFilterPathCPU, 1, nullptr, drawn),
              kKXErrNotImplemented);
    KXCoreFilterRAWDebayer debayer;
    KXCoreFilterRAWHotPixel hotPixel;
    KXCoreFilterRAWGradientSmooth smooth;
    for (KXCoreFilterRAWMosaicStage* stage :
         std::initializer_list<KXCoreFilterRAWMosaicStage*> {&debayer, &hotPixel, &smooth}) {
        // The first call has no mosaic to read and fails. After setDrawnByChroma(true) the same
        // call succeeds with nothing supplied, which shows that the flag is looked at before the
        // mosaic. The flag stays set on the stage, so the failing call has to come first.
        EXPECT_EQ(stage->applyToCPUImage(destination.get(), rect, nullptr), kKXErrNoObject) << stage->name();
        stage->setDrawnByChroma(true);
        EXPECT_EQ(stage->applyToCPUImage(destination.get(), rect, nullptr), kKXNoError) << stage->name();
    }
}
