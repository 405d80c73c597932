/*
 * Tests both halves of the liquify effect: brush strokes that are turned into a map of offsets,
 * and the warp that moves a picture's pixels by that map. A map has three 16-bit planes, the
 * signed x and y offsets and then the unsigned coverage. Some tests go through the stroke and warp
 * filters, while others hand dabs or a map straight to the KXEffects functions, where the expected
 * numbers can be worked out by hand. The rest cover a stroke's cached outlines, its archive, the
 * region the warp needs, and how these and the portrait filters take missing input.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterLiquify.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRadialGradientStrokeLiquify.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsLiquify.h"
#include "Tests/Support/FilterTest.h"

#include <functional>

namespace {

constexpr int kPucker = 0;
constexpr int kBloat = 1;
constexpr int kPush = 2;

/// A short stroke from left to right through the middle of the test pictures.
void drawAcross(KXCoreFilterRadialGradientStroke& stroke, _KXRectF extent = {37, -21, 96, 72}, float opacity = 1)
{
    // The five dabs sit at -12, -6, 0, 6 and 12 from the centre. With an outer radius of 18 they
    // overlap, and the stroke reaches 30 pixels to either side.
    const _KXPointF centre = KXRectFCenter(extent);
    for (int i = 0; i < 5; ++i)
        stroke.addToStroke(
            {.center = {centre.x - 12 + 6.0f * i, centre.y}, .innerRadius = 8, .outerRadius = 18, .opacity = opacity});
}

// The stroke is laid out on the extent of the filter's input, so that input has to be set before
// this runs; otherwise the map could miss the picture.
void prepareLiquify(KXCoreFilterLiquify& filter, int mode)
{
    const auto stroke = KXMakeShared<KXCoreFilterRadialGradientStrokeLiquify>();
    stroke->setStrokeMode(mode);
    drawAcross(*stroke, filter.inputImage()->extent());
    filter.setMapImage(stroke->outputImage().get());
}

const std::vector<CFStringRef> kInertStrokeParams {
    kKXRadialGradientStrokeInnerColor, kKXRadialGradientStrokeOuterColor,  kKXRadialGradientStrokeAngle,
    kKXRadialGradientStrokeSpacing,    kKXRadialGradientStrokeBrushIsUser, kKXRadialGradientStrokeSize,
    kKXRadialGradientStrokeFlow};

/// The CPU map of a stroke at 100 %, over the rectangle.
KXImagePtr cpuMap(KXCoreFilterRadialGradientStrokeLiquify& stroke, _KXRect rect)
{
    // The stroke writes 16-bit sums into three planes, so the map needs this depth; one of 8 bits
    // is refused with kKXErrBadParam. The check is not fatal because the function has to return a
    // value.
    const KXImagePtr map = KXImageMake(rect, 16, 3);
    EXPECT_EQ(stroke.applyToCPUImage(map.get(), KXRectToKXRectF(rect), nullptr), kKXNoError);
    return map;
}

// Offsets are signed numbers kept in unsigned storage: a stored 65472 reads back as -64. Coverage
// is unsigned and mustn't be read this way, as its full value 65535 would come out as -1.
int16_t sample(const KXImagePtr& image, int x, int y, int c)
{
    return int16_t(image->pixel<uint16_t>(x, y)[c]);
}

} // namespace

// The CPU warps by offsets in steps of 1/64 pixel, the GPU by half floats: on the sharp edges of the test pictures
// about one pixel in a hundred lands a little apart.
INSTANTIATE_FILTER_TESTS(
    Liquify,
    filterCase<KXCoreFilterLiquify>("Bloat", {}, {.outliers = 0.02f},
                                    [](KXCoreFilterLiquify& filter) { prepareLiquify(filter, kBloat); }),
    filterCase<KXCoreFilterLiquify>("Push", {}, {.outliers = 0.02f},
                                    [](KXCoreFilterLiquify& filter) { prepareLiquify(filter, kPush); }),
    filterCase<KXCoreFilterRadialGradientStrokeLiquify>("StrokeMapCPU", {{kKXRadialGradientStrokeMode, kPucker}},
                                                        {.inputs = 0, .gpu = false, .inertParams = kInertStrokeParams},
                                                        [](KXCoreFilterRadialGradientStrokeLiquify& stroke) {
                                                            // This case has no input picture to take an extent
                                                            // from, so the stroke falls on the default one.
                                                            drawAcross(stroke);
                                                        }));

TEST(LiquifyStroke, DisplacementsFollowTheModes)
{
    const _KXRect rect {0, 0, 64, 64};
    for (const int mode : {kPucker, kBloat, kPush, 3}) {
        SCOPED_TRACE(mode);
        KXCoreFilterRadialGradientStrokeLiquify stroke;
        stroke.setStrokeMode(mode);
        stroke.addToStroke({.center = {24, 32}, .innerRadius = 10, .outerRadius = 16});
        stroke.addToStroke({.center = {40, 32}, .innerRadius = 10, .outerRadius = 16});
        const KXImagePtr map = cpuMap(stroke, rect);
        // Right of the second dab's centre: pucker points outward (+x), bloat inward (−x), push against the travel.
        const int dx = sample(map, 46, 31, 0);
        // Pixel 46 has its centre at 46.5, which is 6.5 from the second dab and 22.5 from the
        // first. The first dab's radius is 16, so only the second acts here. The stroke travels
        // right, from 24 to 40, so push gives a negative offset: the warp then fetches from the
        // left and the picture moves along with the brush. Mode 3 is none of the three and gives
        // no offset.
        if (mode == kPucker)
            EXPECT_GT(dx, 0);
        else if (mode == kBloat || mode == kPush)
            EXPECT_LT(dx, 0);
        else
            EXPECT_EQ(dx, 0);
        // Coverage inside the dabs whatever the mode, none on and beyond their circles.
        EXPECT_EQ(map->pixel<uint16_t>(40, 31)[2], 65535);
        // The centre of pixel 60 is 20.5 from the second dab, outside its radius of 16, so
        // coverage and offset both have to be 0.
        EXPECT_EQ(map->pixel<uint16_t>(60, 31)[2], 0);
        EXPECT_EQ(sample(map, 60, 31, 0), 0);
    }
}

TEST(LiquifyStroke, NoStrengthAndSingleDabPushGiveNothing)
{
    const _KXRect rect {0, 0, 48, 48};
    KXCoreFilterRadialGradientStrokeLiquify empty;
    empty.setStrokeMode(kBloat);
    empty.setOpacity(0);
    empty.addToStroke({.center = {24, 24}, .innerRadius = 4, .outerRadius = 12});
    KXCoreFilterRadialGradientStrokeLiquify push;
    // Push takes its direction from the travel between dabs, and a single dab has not travelled,
    // so it moves nothing even at full opacity.
    push.setStrokeMode(kPush);
    push.addToStroke({.center = {24, 24}, .innerRadius = 4, .outerRadius = 12});
    for (auto* stroke : {&empty, &push}) {
        const KXImagePtr map = cpuMap(*stroke, rect);
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x) {
                ASSERT_EQ(sample(map, x, y, 0), 0);
                ASSERT_EQ(sample(map, x, y, 1), 0);
            }
    }
    // One bloat dab bloats around its centre: the offsets point inward, symmetric left and right.
    KXCoreFilterRadialGradientStrokeLiquify bloat;
    bloat.setStrokeMode(kBloat);
    bloat.addToStroke({.center = {24, 24}, .innerRadius = 4, .outerRadius = 12});
    const KXImagePtr map = cpuMap(bloat, rect);
    EXPECT_LT(sample(map, 29, 23, 0), 0);
    // The centres of pixels 29 and 18 lie at 29.5 and 18.5, each 5.5 from the dab at 24. The
    // offsets therefore have to be equal and opposite; a shift of half a pixel in the field would
    // break this.
    EXPECT_EQ(sample(map, 29, 23, 0), -sample(map, 18, 23, 0));
}

TEST(LiquifyStroke, SumsBeyondSixteenBitsSaturate)
{
    const KXImagePtr map = KXImageMake({0, 0, 32, 32}, 16, 3);
    // Each dab puckers by a few pixels; times this base twenty of them pass the signed 16-bit range.
    std::vector<KXEffectsLiquifyDab> dabs(20, {.center = {15.5f, 15.5f}, .radius = 16, .exponent = -0.1f});
    const _KXRect area {0, 0, 32, 32};
    // Pixels 23 and 8 lie 7.5 to either side of the shared centre at 15.5, so their sums run off
    // opposite ends of the range. They have to stop at 32767 and -32768; a sum that wrapped round
    // would change sign and pull the pixel the wrong way.
    ASSERT_EQ(KXEffectsLiquifyStroke(map.get(), &area, dabs, 1, 0, 10000), kKXNoError);
    EXPECT_EQ(sample(map, 23, 15, 0), 32767);
    EXPECT_EQ(sample(map, 8, 15, 0), -32768);
}

// A pixel exactly under a pucker dab's centre sits where the field's power of 0 is infinite; it moves nowhere and keeps
// what another dab gave it, and no not-a-number reaches the integer sums (the sanitized build checks the conversion).
TEST(LiquifyStroke, APixelUnderAPuckerDabsCentreStaysWhereItIs)
{
    const _KXRect rect {0, 0, 48, 48};
    KXCoreFilterRadialGradientStrokeLiquify stroke;
    stroke.setStrokeMode(kPucker);
    // At scale 1 the centre lands on the pixel (24, 24).
    stroke.addToStroke({.center = {24.5f, 24.5f}, .innerRadius = 4, .outerRadius = 12});
    const KXImagePtr one = cpuMap(stroke, rect);
    EXPECT_EQ(sample(one, 24, 24, 0), 0);
    EXPECT_EQ(sample(one, 24, 24, 1), 0);
    // Pixels 27 and 21 are both 3 away from the centre pixel, so the field around the untouched
    // pixel has to mirror itself.
    EXPECT_EQ(sample(one, 27, 24, 0), -sample(one, 21, 24, 0));
    // The first dab pushes (24, 24) outward; the second, centred on it, adds nothing there.
    const std::vector<KXEffectsLiquifyDab> dabs {{.center = {20, 24}, .radius = 12, .exponent = -0.1f},
                                                 {.center = {24, 24}, .radius = 12, .exponent = -0.1f}};
    // One map gets the first dab alone and the other gets both, so any difference at (24, 24)
    // comes from the dab centred on it.
    const KXImagePtr first = KXImageMake(rect, 16, 3);
    const KXImagePtr both = KXImageMake(rect, 16, 3);
    ASSERT_EQ(KXEffectsLiquifyStroke(first.get(), &rect, std::span(dabs).first(1), 1, 0, 100), kKXNoError);
    ASSERT_EQ(KXEffectsLiquifyStroke(both.get(), &rect, dabs, 1, 0, 100), kKXNoError);
    // The first dab has to move this pixel at all, or the comparison below would hold for two
    // zeros. It lies 4 to the left on the same row, so it gives an x offset and no y offset.
    ASSERT_GT(sample(first, 24, 24, 0), 0);
    EXPECT_EQ(sample(both, 24, 24, 0), sample(first, 24, 24, 0));
    EXPECT_EQ(sample(both, 24, 24, 1), 0);
}

// A dab of no size at this scale covers no pixel: it adds nothing, where its field would divide by 0 and carry a
// not-a-number into the integer sums.
TEST(LiquifyStroke, ADabOfNoSizeMovesNothing)
{
    const _KXRect rect {0, 0, 16, 16};
    // Both pairs come to a scaled radius of 0, one through the radius (0 * 1) and one through the
    // scale (5 * 0), so a check of the unscaled radius alone would miss the second.
    for (const auto& [radius, scale] : {std::pair {0.0f, 1.0f}, {5.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "radius " << radius << " at scale " << scale);
        const std::vector<KXEffectsLiquifyDab> dabs {
            {.center = {7.5f, 7.25f}, .radius = radius, .exponent = -0.1f, .direction = {1, 0}}};
        const KXImagePtr map = KXImageMake(rect, 16, 3);
        ASSERT_EQ(KXEffectsLiquifyStroke(map.get(), &rect, dabs, scale, 0.5f, 100), kKXNoError);
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(sample(map, x, y, c), 0) << x << ", " << y << ", " << c;
    }
}

using LiquifyRender = RenderTest;

TEST_F(LiquifyRender, KeepsSixOutlinesAndDropsThemWhenMoved)
{
    KXCoreFilterRadialGradientStrokeLiquify stroke(true);
    stroke.setStrokeMode(kBloat);
    drawAcross(stroke, {0, 0, 96, 64});
    // No outline while painting.
    ASSERT_TRUE(stroke.outputImage());
    EXPECT_EQ(stroke.borderCount(), 0u);
    // Ending the stroke clears the painting flag and leaves an outline for scale 1 without another
    // call to outputImage.
    ASSERT_EQ(stroke.endStroke(), kKXNoError);
    EXPECT_FALSE(stroke.isPainting());
    ASSERT_TRUE(stroke.border(1));
    EXPECT_FALSE(stroke.border(1)->borderVec()->empty());
    // The outline at scale 1 is already kept, so 0.9 down to 0.5 bring the count to six. Scale 0.4
    // is the seventh and pushes out 0.5, the smallest then held.
    for (const float scale : {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}) {
        stroke.setScaleFactor(scale);
        ASSERT_TRUE(stroke.outputImage());
        EXPECT_LE(stroke.borderCount(), 6u);
    }
    EXPECT_NE(stroke.border(0.4f), nullptr);
    // The seventh scale dropped the smallest one before it was traced.
    EXPECT_EQ(stroke.borderCount(), 6u);
    EXPECT_EQ(stroke.border(0.5f), nullptr);
    // Room is made by scale and not by age: the outline at 1 is the oldest and stays, while the
    // one at 0.5 was the newest before 0.4 and goes.
    EXPECT_NE(stroke.border(1), nullptr);
    // A copy shares the outlines, the painting flag and the base.
    stroke.setLiquifyMapBase(100);
    const auto copy = stroke.makeCopy();
    const auto* liquify = dynamic_cast<KXCoreFilterRadialGradientStrokeLiquify*>(copy.get());
    ASSERT_TRUE(liquify);
    // The pointers are compared, not the points: the copy has to hold the same outline object and
    // not trace its own.
    EXPECT_EQ(liquify->border(1), stroke.border(1));
    EXPECT_EQ(liquify->liquifyMapBase(), 100);
    // The kept outlines describe the old position, so a move has to drop them all. The next output
    // image traces only the one for the current scale.
    ASSERT_EQ(stroke.moveStroke({4, 0}), kKXNoError);
    EXPECT_EQ(stroke.borderCount(), 0u);
    ASSERT_TRUE(stroke.outputImage());
    EXPECT_EQ(stroke.borderCount(), 1u);
}

// 16-bit indices reach the first dabs of a long stroke only; the dabs beyond them are still drawn where they lie.
TEST_F(LiquifyRender, DrawsEveryDabOfAStrokeLongerThanSixteenBitIndicesReach)
{
    KXCoreFilterRadialGradientStrokeLiquify stroke;
    stroke.setStrokeMode(kBloat);
    // These dabs use up all that the indices can reach, piled on one spot at (6, 6), so the single
    // dab added after the loop is the first beyond them.
    for (int i = 0; i < KXCoreFilterRadialGradientStroke::kMaxIndexedDabs; ++i)
        stroke.addToStroke(
            {.center = {6, 6}, .innerRadius = 1, .outerRadius = 3, .modifiers = StrokeElement::kPlaceExactly});
    stroke.addToStroke(
        {.center = {40, 6}, .innerRadius = 1, .outerRadius = 3, .modifiers = StrokeElement::kPlaceExactly});
    const KXImagePtr map = renderImage(stroke.outputImage(), kOnGPU, {0, 0, 48, 12});
    ASSERT_TRUE(map);
    // With a radius of 3 the pile covers x 3 to 9 and the last dab x 37 to 43. Full coverage at 40
    // shows that the last dab was drawn in its own place, and none at 24 that nothing was
    // stretched between the two.
    EXPECT_NEAR(KXImageGetPixel(map, 40, 6).z, 1, 1e-3) << "the last dab covers its centre once";
    EXPECT_NEAR(KXImageGetPixel(map, 24, 6).z, 0, 1e-3);
}

TEST(LiquifyStroke, ABrushMaskArchiveBringsItBack)
{
    KXCoreFilterBrushMask mask;
    KXCoreFilterRadialGradientStrokeLiquify stroke;
    stroke.setStrokeMode(kPush);
    drawAcross(stroke);
    ASSERT_EQ(mask.addStroke(&stroke, true), kKXNoError);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(mask.createInfo(info), kKXNoError);
    KXCoreFilterBrushMask reloaded;
    ASSERT_EQ(reloaded.loadInfo(info.get()), kKXNoError);
    ASSERT_EQ(reloaded.strokeCount(), 1u);
    // The cast gives null if the archive brought back a plain gradient stroke, so this checks that
    // the class survives along with the dabs and the mode.
    const auto* liquify = dynamic_cast<KXCoreFilterRadialGradientStrokeLiquify*>(reloaded.lastStroke());
    ASSERT_TRUE(liquify);
    EXPECT_EQ(liquify->elementCount(), stroke.elementCount());
    EXPECT_EQ(int(liquify->strokeMode()), kPush);
}

TEST(LiquifyWarp, SamplesTheSourceAtTheOffset)
{
    const _KXRect rect {0, 0, 8, 4};
    const KXImagePtr source = KXImageMake(rect, 16, 4);
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            uint16_t* p = source->pixel<uint16_t>(x, y);
            p[0] = uint16_t(1000 * x + 1);
            p[1] = uint16_t(100 * y);
            p[2] = 7;
            p[3] = 30000;
        }
    const KXImagePtr map = KXImageMake(rect, 16, 3);
    const KXImagePtr out = KXImageMake(rect, 16, 4);
    // A map of zeros gives the source back.
    ASSERT_EQ(KXEffectsLiquifyWarp(out.get(), &rect, source.get(), map.get(), 1.0f / 64), kKXNoError);
    EXPECT_EQ(std::memcmp(out->row(0), source->row(0), source->byteCount()), 0);
    // Half a pixel right: the mean, a half going up. 64 at base 64 is one pixel at 100 %, two at scale 2.
    map->pixel<int16_t>(2, 1)[0] = 32;
    // The third plane, coverage, stays 0 in this map and the pixels still move, so the warp goes
    // by the offsets alone.
    map->pixel<int16_t>(3, 1)[0] = 64;
    map->pixel<int16_t>(4, 1)[0] = 64;
    map->pixel<int16_t>(0, 0)[1] = -64;
    ASSERT_EQ(KXEffectsLiquifyWarp(out.get(), &rect, source.get(), map.get(), 1.0f / 64), kKXNoError);
    // An offset of 32 / 64 puts the sample halfway between x 2 and x 3: (2001 + 3001) / 2 = 2501.
    // At the next pixel 64 / 64 is a whole step, from x 3 to x 4, which holds 4001.
    EXPECT_EQ(out->pixel<uint16_t>(2, 1)[0], 2501);
    EXPECT_EQ(out->pixel<uint16_t>(3, 1)[0], 4001);
    ASSERT_EQ(KXEffectsLiquifyWarp(out.get(), &rect, source.get(), map.get(), 2.0f / 64), kKXNoError);
    // At scale 2 the same 64 moves two pixels, from x 4 to x 6, which holds 6001.
    EXPECT_EQ(out->pixel<uint16_t>(4, 1)[0], 6001);
    // Above the source: black with full alpha.
    const uint16_t* outside = out->pixel<uint16_t>(0, 0);
    // The offset of -64 at scale 2 asks for row -2. The source has 1 in red, 7 in blue and 30000
    // in alpha at x 0, so 0, 0 and 65535 can't come from a sample clamped to the nearest row.
    EXPECT_EQ(outside[0], 0);
    EXPECT_EQ(outside[2], 0);
    EXPECT_EQ(outside[3], 65535);
}

TEST(LiquifyFilter, PassesTheSourceWithoutAMapAndDescribesItself)
{
    const auto source = makeTestImage({0, 0, 32, 32});
    KXCoreFilterLiquify filter;
    filter.setInputImage(source.get());
    EXPECT_EQ(filter.outputImage().get(), source.get());
    EXPECT_EQ(filter.description().rfind("Liquify filter<", 0), 0u);
    const CFMutableDictionaryPtr attributes = filter.attributes();
    EXPECT_EQ(attributes->get<QString>(kKXFilterClass), QString("KXCoreFilterLiquify"));
    EXPECT_TRUE(attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams).empty());
    // The region needed takes in the whole stroke that reaches into the rectangle, clipped to the source.
    KXCoreFilterRadialGradientStrokeLiquify stroke;
    stroke.addToStroke({.center = {16, 16}, .innerRadius = 2, .outerRadius = 6});
    filter.setMapImage(stroke.outputImage().get());
    // The dab spans 10 to 22 both ways and the rectangle 20 to 22, so the two together need {10,
    // 10, 12, 12}. Asking for the rectangle alone would leave the warp without pixels that the
    // stroke pulls in from further off.
    EXPECT_TRUE(filter.roiForRect(0, {20, 20, 2, 2}) == (_KXRectF {10, 10, 12, 12}));
    EXPECT_TRUE(filter.roiForRect(1, {28, 28, 2, 2}) == (_KXRectF {28, 28, 2, 2}));
}

// What the liquify stroke and the portrait filters refuse rather than read or write through a null.
TEST(RetouchFilters, RefuseWhatTheyCannotTake)
{
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"a liquify stroke's CPU pass with no destination",
         [] {
             return KXCoreFilterRadialGradientStrokeLiquify().applyToCPUImage(nullptr, {0, 0, 4, 4}, nullptr);
         },
         kKXErrBadParam},
        {"a liquify stroke's CPU pass onto a map of 8 bits, which its 16-bit sums would overrun",
         [] {
             const KXImagePtr map = KXImageMake({0, 0, 4, 4}, 8, 3);
             return KXCoreFilterRadialGradientStrokeLiquify().applyToCPUImage(map.get(), {0, 0, 4, 4}, nullptr);
         },
         kKXErrBadParam},
        {"a liquify stroke's direction past its last element: none",
         [] {
             KXCoreFilterRadialGradientStrokeLiquify stroke;
             stroke.setStrokeMode(2);
             stroke.addToStroke({.center = {4, 4}, .innerRadius = 1, .outerRadius = 3});
             stroke.addToStroke({.center = {9, 4}, .innerRadius = 1, .outerRadius = 3});
             // Two dabs make 0 and 1 the valid indices; 7 has to give a zero vector instead of
             // reading past the list.
             const _KXPointF none = stroke.direction(7);
             return int(none.x != 0 || none.y != 0);
         },
         0},
        {"a liquify warp on the CPU without its source",
         [] {
             const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 16, 4);
             return KXCoreFilterLiquify().applyToCPUImage(destination.get(), {0, 0, 4, 4}, nullptr);
         },
         kKXErrBadParam},
        {"a liquify warp on the CPU from a source of 8 bits, whose rows it would read past as 16-bit samples",
         [] {
             KXCoreFilterLiquify filter;
             const KXImagePtr shallow = KXImageMake({0, 0, 4, 4}, 8, 4);
             filter.setInputImage(KXCoreImage::imageFromKXImage(shallow.get()).get());
             const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 16, 4);
             return filter.applyToCPUImage(destination.get(), {0, 0, 4, 4}, nullptr);
         },
         kKXErrBadParam},
        {"a liquify warp on the CPU through a map of 8 bits, read past as 16-bit offsets",
         [] {
             KXCoreFilterLiquify filter;
             // Source and destination have the 16 bits the warp needs, so the refusal can only
             // come from the map.
             const KXImagePtr source = KXImageMake({0, 0, 4, 4}, 16, 4);
             const KXImagePtr shallowMap = KXImageMake({0, 0, 4, 4}, 8, 3);
             filter.setInputImage(KXCoreImage::imageFromKXImage(source.get()).get());
             filter.setMapImage(KXCoreImage::imageFromKXImage(shallowMap.get()).get());
             const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 16, 4);
             return filter.applyToCPUImage(destination.get(), {0, 0, 4, 4}, nullptr);
         },
         kKXErrBadParam},
        {"a mouth loading no settings keeps its own", [] { return KXCoreFilterMouthEnhancer().loadInfo(nullptr); },
         kKXNoError},
        {"eyes loading no settings keep their own", [] { return KXCoreFilterEyeEnhancer().loadInfo(nullptr); },
         kKXNoError},
        {"a skin retouch's picture without its photo",
         [] { return int(bool(KXCoreFilterPortraitEnhancer().outputImage())); }, 0},
        {"a mouth's picture without its photo", [] { return int(bool(KXCoreFilterMouthEnhancer().outputImage())); }, 0},
        {"a mouth's mask outside a portrait: an image of nothing",
         [] {
             // The mask has to be an image with an empty extent and not null, so a caller can use
             // it without a check of its own.
             const KXSharedPtrCpp<KXCoreImage> mask = KXCoreFilterMouthEnhancer().maskImage(nullptr, 1);
             return int(!mask || !KXRectFEmpty(mask->extent()));
         },
         0},
        {"the eyes' mask outside a portrait: an image of nothing",
         [] {
             const KXSharedPtrCpp<KXCoreImage> mask = KXCoreFilterEyeEnhancer().maskImage(nullptr, 1);
             return int(!mask || !KXRectFEmpty(mask->extent()));
         },
         0},
        {"taking the eyes' geometry out of no settings",
         [] {
             KXCoreFilterEyeEnhancer::removeEyes(nullptr);
             return kKXNoError;
         },
         kKXNoError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), row.code);
    }
}
