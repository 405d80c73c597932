#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterChiselMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterClippingMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterColorRangeMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterLineMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskBug.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskExpand.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterQuickMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStrokeSmart.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRefineMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRoundBrush.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <functional>

namespace {

/// A one-channel mask of 16 bits from rows of text: '#' on, '.' off, at `origin`.
KXSharedPtrCpp<KXCoreImage> maskOf(const std::vector<std::string>& rows, _KXPoint origin = {0, 0})
{
    const KXImagePtr pixels = KXImageMake({origin.x, origin.y, int(rows[0].size()), int(rows.size())}, 16, 1);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x)
            *pixels->pixel<uint16_t>(origin.x + int(x), origin.y + int(y)) = rows[y][x] == '#' ? 65535 : 0;
    }
    return KXCoreImage::imageFromKXImage(pixels);
}

KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, float value)
{
    const KXImagePtr pixels = KXImageMake(bounds, 16, 1);
    KXImageFillColor(pixels, {value, value, value, 1}, 0, 0);
    return KXCoreImage::imageFromKXImage(pixels);
}

int countOn(const KXImagePtr& image)
{
    int on = 0;
    const _KXRect b = KXImageGetBounds(image);
    for (int y = b.y; y < b.bottom(); ++y) {
        for (int x = b.x; x < b.right(); ++x)
            on += KXImageGetPixel(image, x, y).x > 0.5f;
    }
    return on;
}

/// A mask that is at `level` over `block` of `bounds`, in every one of its planes.
KXSharedPtrCpp<KXCoreImage> blockMask(_KXRect bounds, _KXRect block, int planes = 1, uint16_t level = 65535)
{
    const KXImagePtr pixels = KXImageMake(bounds, 16, planes);
    for (int y = bounds.y; y < bounds.bottom(); ++y) {
        for (int x = bounds.x; x < bounds.right(); ++x) {
            const bool on = x >= block.x && x < block.right() && y >= block.y && y < block.bottom();
            std::fill_n(pixels->pixel<uint16_t>(x, y), planes, on ? level : 0);
        }
    }
    return KXCoreImage::imageFromKXImage(pixels);
}

/// A block whose edges lie inside the table's bounds.
void prepareBlockExpand(KXCoreFilterMaskExpand& filter)
{
    filter.setInputImage(blockMask({37, -21, 96, 72}, {50, -5, 60, 40}).get());
}

/// Specks and a blob on the table's bounds.
void prepareExpand(KXCoreFilterMaskExpand& filter)
{
    filter.setInputImage(
        maskOf({"..........", "...##.....", "...##.....", "........#.", ".........."}, {60, 10}).get());
}

} // namespace

INSTANTIATE_FILTER_TESTS(
    MaskShaping, filterCase<KXCoreFilterChiselMask>("ChiselIn", {{kKXChiselAmount, 3.0f}}, {.inputs = 2, .planes = 1}),
    filterCase<KXCoreFilterChiselMask>("ChiselOut", {{kKXChiselAmount, 2.5f}, {kKXChiselOut, true}},
                                       {.inputs = 2, .planes = 1}),
    // Below 1 the kernel still reaches a pixel each way, and so does the CPU.
    filterCase<KXCoreFilterChiselMask>("ChiselInBelowOnePixel", {{kKXChiselAmount, 0.5f}}, {.inputs = 2, .planes = 1}),
    // A base with a transparency plane comes out opaque, as the kernel draws it.
    filterCase<KXCoreFilterChiselMask>("ChiselOutTranslucent", {{kKXChiselAmount, 2.0f}, {kKXChiselOut, true}},
                                       {.inputs = 2, .translucent = true}),
    filterCase<KXCoreFilterMaskExpand>("SoftExpansion", {{kKXExpandAmount, 2.5f}},
                                       {.inputs = 0, .bounds = {60, 10, 10, 5}}, prepareExpand),
    filterCase<KXCoreFilterMaskExpand>("HardExpansion", {{kKXExpandAmount, 3.0f}, {kKXExpandType, 1}},
                                       {.inputs = 0, .bounds = {60, 10, 10, 5}}, prepareExpand),
    filterCase<KXCoreFilterMaskExpand>("SoftExpansionOfABlock", {{kKXExpandAmount, 9.0f}}, {.inputs = 0},
                                       prepareBlockExpand),
    // Four channels: the kernel writes the mask into each of them, and so does the CPU.
    filterCase<KXCoreFilterMaskExpand>(
        "SoftExpansionOfAFourChannelBlock", {{kKXExpandAmount, 9.0f}}, {.inputs = 0},
        [](KXCoreFilterMaskExpand& filter) {
            filter.setInputImage(blockMask({37, -21, 96, 72}, {50, -5, 60, 40}, 4).get());
        }),
    // A faint block, just above the seed threshold of 0.3 and below a third of full scale: it seeds on both paths.
    filterCase<KXCoreFilterMaskExpand>(
        "SoftExpansionOfAFaintBlock", {{kKXExpandAmount, 9.0f}}, {.inputs = 0},
        [](KXCoreFilterMaskExpand& filter) {
            filter.setInputImage(blockMask({37, -21, 96, 72}, {50, -5, 60, 40}, 1, 20800).get());
        }),
    // At half scale the expansion reaches half as far in pixels, on both paths.
    filterCase<KXCoreFilterMaskExpand>("SoftExpansionOfABlockAtHalfScale", {{kKXExpandAmount, 9.0f}}, {.inputs = 0},
                                       [](KXCoreFilterMaskExpand& filter) {
                                           prepareBlockExpand(filter);
                                           filter.setScaleFactor(0.5f);
                                       }),
    // A flooding pass over a picture without transparency, as kxhost filter runs it alone: the kernel samples a pixel
    // as opaque, a seed at its colour's place, and so does the CPU. A pixel beside the origin keeps its distances
    // within what the GPU's read-back of its positions holds.
    filterCase<KXCoreFilterMaskExpandJFA>("FloodOfAPictureWithoutTransparency", {},
                                          {.bounds = {0, 0, 1, 1}, .planes = 3}));

using MaskShaping = RenderTest;

TEST_F(MaskShaping, ChiselsACrossWhereTheSupportAllows)
{
    const auto dot = maskOf({".......", ".......", ".......", "...#...", ".......", ".......", "......."});
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterChiselMask grow;
        grow.setBaseImage(dot.get());
        grow.setSupportImage(flat({0, 0, 7, 7}, 1).get());
        grow.setChiselAmount(2);
        EXPECT_EQ(countOn(renderImage(grow.outputImage(), path)), 9) << "a plus sign, not a square";
        grow.setSupportImage(flat({0, 0, 7, 7}, 0).get());
        EXPECT_EQ(countOn(renderImage(grow.outputImage(), path)), 1);

        // Next to the edge the white border keeps a full mask from being shaved.
        KXCoreFilterChiselMask shave;
        shave.setBaseImage(flat({0, 0, 7, 7}, 1).get());
        shave.setSupportImage(flat({0, 0, 7, 7}, 1).get());
        shave.setChiselAmount(0.5f);
        shave.setChiselOut(true);
        EXPECT_EQ(countOn(renderImage(shave.outputImage(), path)), 49);
    }
    // An amount far beyond any picture, as an archive may hold, reaches across it as a long arm does, in bounded work.
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterChiselMask far;
        far.setBaseImage(dot.get());
        far.setSupportImage(flat({0, 0, 7, 7}, 1).get());
        far.setChiselAmount(1e9f);
        EXPECT_EQ(countOn(renderImage(far.outputImage(), path)), 13) << "the row and the column of the dot";
    }
    // A long arm on a wide picture reaches as far as its amount says, however long.
    std::string row(600, '.');
    row[0] = '#';
    const auto wideDot = maskOf({row});
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterChiselMask longArm;
        longArm.setBaseImage(wideDot.get());
        longArm.setSupportImage(flat({0, 0, 600, 1}, 1).get());
        longArm.setChiselAmount(400);
        EXPECT_EQ(countOn(renderImage(longArm.outputImage(), path)), 401) << "the dot and 400 pixels to its right";
    }
    // Without a support image's pixels there is nothing to weigh the chisel by: the CPU says so rather than leave
    // the destination unwritten as if it had drawn it.
    KXCoreFilterChiselMask alone;
    alone.setBaseImage(dot.get());
    alone.setChiselAmount(2);
    const KXImagePtr destination = KXImageMake({0, 0, 7, 7}, 8, 1);
    EXPECT_NE(alone.applyToCPUImage(destination, {0, 0, 7, 7}, nullptr), kKXNoError);
}

TEST_F(MaskShaping, ExpandsByTheAmountSoftlyOrHard)
{
    std::vector<std::string> rows(41, std::string(41, '.'));
    rows[20][20] = '#';
    const auto dot = maskOf(rows, {3001, 2501});
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterMaskExpand filter;
        filter.setInputImage(dot.get());
        filter.setAmount(6);
        filter.setType(KXCoreFilterMaskExpand::Hard);
        const KXImagePtr hard = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(hard);
        // Far from the origin at odd coordinates, where half floats (a step of 2 from 2048 on) would have moved the
        // seed by a pixel.
        EXPECT_NEAR(KXImageGetPixel(hard, 3021 + 5, 2521).x, 1, 1e-3) << "within the distance";
        EXPECT_NEAR(KXImageGetPixel(hard, 3021 + 6, 2521).x, 0, 1e-3) << "at the distance";
        EXPECT_NEAR(KXImageGetPixel(hard, 3021 + 3, 2521 + 4).x, 1, 1e-3);
        filter.setType(KXCoreFilterMaskExpand::Soft);
        filter.setAmount(8);
        const KXImagePtr soft = renderImage(filter.outputImage(), path);
        const float t = 1 - 4 / 8.0f;
        EXPECT_NEAR(KXImageGetPixel(soft, 3025, 2521).x, t * t * (3 - 2 * t), 2e-3);
        EXPECT_NEAR(KXImageGetPixel(soft, 3021, 2521).x, 1, 1e-3);
    }
}

namespace {

/// The jump distances of the flooding passes that the expansion's graph chains, in the order they run.
std::vector<int> floodJumps(KXCoreFilterMaskExpand& filter)
{
    const KXSharedPtrCpp<KXCoreImage> output = filter.outputImage();
    std::vector<int> jumps;
    for (const KXCoreImage* image = filter.inputImageAtIndex(1); image;) {
        const auto* flood = dynamic_cast<const KXCoreFilterMaskExpandJFA*>(image->rootFilter());
        if (!flood)
            break;
        jumps.insert(jumps.begin(), flood->jumpDistance());
        image = flood->inputImage();
    }
    return jumps;
}

} // namespace

TEST_F(MaskShaping, ExpansionChainsHalvingJumps)
{
    KXCoreFilterMaskExpand filter;
    filter.setInputImage(flat({0, 0, 1000, 300}, 0).get());
    filter.setAmount(600);
    EXPECT_EQ(floodJumps(filter), (std::vector<int> {499, 249, 124, 62, 31, 15, 7, 3, 1}));
    filter.setAmount(5);
    EXPECT_EQ(floodJumps(filter), (std::vector<int> {5, 2, 1}));
    filter.setAmount(INFINITY);
    EXPECT_EQ(floodJumps(filter).front(), 499);
    filter.setAmount(0.0005f);
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());

    // A negative amount floods nothing: the mask thresholded at the seed's level.
    KXCoreFilterMaskExpand shrink;
    shrink.setInputImage(maskOf({"....", ".##.", "...."}).get());
    shrink.setAmount(-3);
    EXPECT_TRUE(floodJumps(shrink).empty());
    for (const auto path : {kOnCPU, kOnGPU})
        EXPECT_EQ(countOn(renderImage(shrink.outputImage(), path)), 2);

    // An amount that is no number, as an archive may hold, leaves the mask as it is on both paths.
    shrink.setAmount(NAN);
    for (const auto path : {kOnCPU, kOnGPU})
        EXPECT_EQ(countOn(renderImage(shrink.outputImage(), path)), 2) << (path == kOnCPU ? "CPU" : "GPU");
}

// A block with hard edges expands by the true distance to it on both paths: every pixel of the block is exactly 1 (its
// own seed is the nearest), and outside the value follows the distance to the block's nearest pixel, which the jump
// flooding finds exactly for a rectangle. Rows and columns a whole number of pixels from the texture's origin once
// read the row before on the GPU, and the pixels of the block's top and left edges took a neighbour's seed.
TEST_F(MaskShaping, ABlockExpandsByTheDistanceToItsNearestPixel)
{
    constexpr _KXRect kBlock {60, 40, 180, 120};
    const auto mask = blockMask({0, 0, 300, 200}, kBlock);
    for (const auto path : {kOnCPU, kOnGPU}) {
        for (const auto type : {KXCoreFilterMaskExpand::Soft, KXCoreFilterMaskExpand::Hard}) {
            SCOPED_TRACE(testing::Message() << (path == kOnCPU ? "CPU " : "GPU ") << int(type));
            KXCoreFilterMaskExpand filter;
            filter.setInputImage(mask.get());
            filter.setAmount(20);
            filter.setType(type);
            const KXImagePtr expanded = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(expanded);
            int wrong = 0;
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 300; ++x) {
                    const int dx = std::max({kBlock.x - x, 0, x - (kBlock.right() - 1)});
                    const int dy = std::max({kBlock.y - y, 0, y - (kBlock.bottom() - 1)});
                    const float t = std::clamp(1 - std::hypot(float(dx), float(dy)) / 20, 0.0f, 1.0f);
                    const float expected = type == KXCoreFilterMaskExpand::Hard ? (t > 0 ? 1 : 0) : t * t * (3 - 2 * t);
                    const float value = KXImageGetPixel(expanded, x, y).x;
                    if (std::abs(value - expected) > 2e-3f && wrong++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << "): " << value << ", not " << expected;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The mask that the seed pass reads and the mask that the final pass writes are 8 or 16 bits; a float mask is
// refused on the CPU rather than drawn.
TEST_F(MaskShaping, TheCPUPassesTakeMasksOfEightOrSixteenBits)
{
    constexpr _KXRect kBounds {0, 0, 9, 7};
    for (const int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        const int expected = depth == 32 ? kKXErrBadParam : kKXNoError;
        const KXImagePtr maskPixels = KXImageMake(kBounds, depth, 1);
        ASSERT_OK(KXImageFillColor(maskPixels, {1, 1, 1, 1}, 0, 0));
        const auto mask = KXCoreImage::imageFromKXImage(maskPixels);
        KXCoreFilterMaskExpandSeed seed;
        seed.setInputImage(mask.get());
        (void)seed.outputImage();
        const KXImagePtr field = KXImageMake(kBounds, 32, 4);
        EXPECT_EQ(seed.applyToCPUImage(field, KXRectToKXRectF(kBounds), nullptr), expected) << "seed";

        // The final pass over the field that the seed pass wrote.
        const auto seeds = KXCoreImage::imageFromKXImage(field);
        KXCoreFilterMaskExpand expand;
        expand.setInputImage(mask.get());
        expand.setInputImageAtIndex(1, seeds.get());
        expand.setAmount(3);
        const KXImagePtr output = KXImageMake(kBounds, depth, 1);
        EXPECT_EQ(expand.applyToCPUImage(output, KXRectToKXRectF(kBounds), nullptr), expected) << "final";
    }
}

// What the mask filters refuse rather than write or read through a null: sampler settings with no sampler to write
// them into, settings that are not there, a CPU pass without the pixels it reads or without a destination. A mask
// drawn without its pixels fails instead of leaving the destination unwritten and answering success.
TEST(MaskFilters, RefuseWhatTheyCannotTake)
{
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 16, 1);
    const auto sampler = [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(0, nullptr); };
    const auto noSettings = [](KXCoreFilter& f) { return f.loadInfo(nullptr); };
    // The output takes the format of an input; without that input it takes the filter's own, rather than read none.
    const auto format = [](KXCoreFilter& f) {
        (void)f.outputImageDesc();
        return kKXNoError;
    };
    const auto cpu = [&](KXCoreFilter& f) { return f.applyToCPUImage(destination.get(), {0, 0, 8, 8}, nullptr); };
    expectRefusals({
        {"BlendMasks", newFilter<KXCoreFilterBlendMasks>, "sampler settings with no sampler", sampler, kKXErrBadParam},
        {"ChiselMask", newFilter<KXCoreFilterChiselMask>, "sampler settings with no sampler", sampler, kKXErrBadParam},
        {"ChiselMask", newFilter<KXCoreFilterChiselMask>, "a CPU pass without its masks' pixels", cpu, kKXErrNoObject},
        {"ClippingMask", newFilter<KXCoreFilterClippingMask>, "a CPU pass without the photo's pixels", cpu,
         kKXErrNoObject},
        {"ColorRangeMask", newFilter<KXCoreFilterColorRangeMask>, "a CPU pass without the photo's pixels", cpu,
         kKXErrNoObject},
        {"SegmentAnything", newFilter<KXCoreFilterSegmentAnything>, "sampler settings with no sampler", sampler,
         kKXErrBadParam},
        {"SegmentAnything", newFilter<KXCoreFilterSegmentAnything>, "a CPU pass without the model's mask", cpu,
         kKXErrNoObject},
        {"RoundBrush", newFilter<KXCoreFilterRoundBrush>, "a CPU pass without the canvas's pixels", cpu,
         kKXErrNoObject},
        {"LineMask", newFilter<KXCoreFilterLineMask>, "loading no settings", noSettings, kKXErrBadParam},
        {"MaskExpand", newFilter<KXCoreFilterMaskExpand>, "a format without the mask", format, kKXNoError},
        {"Trimap", newFilter<KXCoreFilterTrimap>, "a format without the mask", format, kKXNoError},
        {"RefineMask", newFilter<KXCoreFilterRefineMask>, "a format without the mask", format, kKXNoError},
        {"RefineMaskV2", newFilter<KXCoreFilterRefineMaskV2>, "a format without the mask", format, kKXNoError},
        {"MaskBug", newFilter<KXCoreFilterMaskBug>, "loading no settings", noSettings, kKXErrBadParam},
        {"BrushMask", newFilter<KXCoreFilterBrushMask>, "adding no stroke",
         [](KXCoreFilter& f) { return dynamic_cast<KXCoreFilterBrushMask&>(f).addStroke(nullptr, false); },
         kKXErrBadParam},
        {"RadialGradientStroke", newFilter<KXCoreFilterRadialGradientStroke>, "loading no settings", noSettings,
         kKXErrBadParam},
        {"RadialGradientStrokeSmart", newFilter<KXCoreFilterRadialGradientStrokeSmart>, "loading no settings",
         noSettings, kKXErrBadParam},
        {"RadialGradientStrokeSmart", newFilter<KXCoreFilterRadialGradientStrokeSmart>,
         "sampler settings with no sampler", sampler, kKXErrBadParam},
        {"RadialGradientStrokeSmart", newFilter<KXCoreFilterRadialGradientStrokeSmart>,
         "a CPU pass with no destination",
         [](KXCoreFilter& f) {
             return f.applyToCPUImage(nullptr, {0, 0, 8, 8}, nullptr);
         },
         kKXErrBadParam},
    });
}
