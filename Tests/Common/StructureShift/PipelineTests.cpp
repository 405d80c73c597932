/*
 * Tests the stages that fill a hole in an image by copying pixels from shifted places, and the run
 * that joins them. The stages go from a window around the hole and a reduced working size, through
 * coarse shift labels, to labels refined at full size and a montage copied through them. A label
 * map stores 0 for no label and otherwise a position in the shift list plus one, so map and list
 * have to be used together. Expected sizes and shifts are worked out by hand, and many rows probe
 * lengths near the limits of an int. Refused or cancelled calls are checked for leaving their
 * outputs alone.
 */
#include "Common/StructureShift/KXStructureShiftImageUtils.h"
#include "Common/StructureShift/KXStructureShiftPipeline.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <limits>
#include <tuple>

namespace {

/// All four fields of a shift-list entry, for comparing whole entries: entries are the same by their shift alone.
std::tuple<int32_t, int32_t, float, int32_t> fields(const KXStructureShiftLabel& label)
{
    return {label.dx, label.dy, label.weight, label.index};
}

// Makes the one-plane images used as hole masks and label maps. The bounds may start away from the
// origin, which lets a mask miss the image altogether.
KXImagePtr plane(_KXRect bounds, int depth)
{
    __KXImage* out = nullptr;
    EXPECT_OK(KXImageCreateWithParams2(bounds, depth, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, &out));
    return KXImagePtr::adopt(out);
}

} // namespace

TEST(StructureShiftPipeline, ProcessingBoundsGrowAboutTheHoleAndStayInside)
{
    const KXStructureShiftPipelineParams params;
    const _KXRect image {0, 0, 4000, 3000};
    // The hole's centre is (2000, 1500), and half of 800 x 600 on either side of it gives the
    // corner (1600, 1200).
    EXPECT_EQ(KXStructureShiftCalculateProcessingBounds(image, {1950, 1450, 100, 100}, params),
              (_KXRect {1600, 1200, 800, 600}));
    // Centred on x = 60, the window would start at -340. It is moved to the image's edge and keeps
    // its full width instead of being cut.
    EXPECT_EQ(KXStructureShiftCalculateProcessingBounds(image, {10, 1450, 100, 100}, params),
              (_KXRect {0, 1200, 800, 600}));
    // The same holds at the far corner: the window ends at 4000 x 3000, so it starts at 4000 - 800
    // and 3000 - 600.
    EXPECT_EQ(KXStructureShiftCalculateProcessingBounds(image, {3950, 2950, 100, 100}, params),
              (_KXRect {3200, 2400, 800, 600}));
    // A hole 1500 wide needs more than the smallest window, and here the window takes the image's
    // full width.
    EXPECT_EQ(KXStructureShiftCalculateProcessingBounds(image, {1000, 1000, 1500, 300}, params).width, 4000);
    EXPECT_EQ(KXStructureShiftCalculateProcessingBounds({0, 0, 3000, 4000}, {1450, 1950, 100, 100}, params),
              (_KXRect {1200, 1600, 600, 800}))
        << "portrait images get portrait bounds";
    KXStructureShiftPipelineParams whole;
    whole.cropToBounds = false;
    EXPECT_EQ(KXStructureShiftCalculateProcessingBounds(image, {1950, 1450, 100, 100}, whole), image);
    // A hole that doesn't touch the image gives no place to centre a window, so the whole image
    // comes back.
    EXPECT_EQ(KXStructureShiftCalculateProcessingBounds(image, {5000, 5000, 10, 10}, params), image);
}

TEST(StructureShiftPipeline, DownscaleNeverEnlargesAndKeepsAPatchAndAPixel)
{
    const KXStructureShiftPipelineParams params;
    // For 10000 x 100 the scale that brings the width to 800 would leave a height of 8. It is held
    // at 9, one more than the patch size, so that size doesn't keep the proportions exactly.
    for (auto [size, expected] : std::vector<std::pair<_KXSize, _KXSize>> {
             {{20, 20}, {20, 20}}, {{10000, 100}, {800, 9}}, {{1600, 1200}, {800, 600}}, {{1200, 1600}, {600, 800}}}) {
        const KXImagePtr image = makeTestPicture({0, 0, size.width, size.height}, {.depth = 8, .planes = 3});
        // Marks a single pixel in the last corner, the easiest one to lose when 10000 columns
        // shrink to 800. Its reduced pixel must still be non-zero, or the hole would vanish.
        const KXImagePtr mask = plane({0, 0, size.width, size.height}, 8);
        *mask->pixel(size.width - 1, size.height - 1) = 255;
        KXImagePtr small, smallMask;
        ASSERT_OK(KXStructureShiftDownscaleInputs(image, mask, params, small, smallMask));
        EXPECT_EQ(small->bounds().size(), expected) << size.width << "x" << size.height;
        EXPECT_EQ(smallMask->bounds().size(), expected);
        EXPECT_NE(*smallMask->pixel(expected.width - 1, expected.height - 1), 0) << "the hole survives";
    }
}

TEST(StructureShiftPipeline, TheWindowAndTheWorkingSizeHoldNoLengthPastAnInt)
{
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Ten above the least int, so that arithmetic on the window's start can run below the range.
    constexpr int low = std::numeric_limits<int>::min() + 10;
    struct Window {
        const char* name;
        float context;
        _KXRect image, hole, expected;
    };
    // A context that is not a number gives the whole image, while a hugely negative one gives the
    // smallest window. In the last row the centre is `low + 50`, and going back 400 from it would
    // end 340 below the least int, so the start is held at `low`.
    const Window windows[] = {
        {"context nan", nan, {0, 0, 4000, 3000}, {1950, 1450, 100, 100}, {0, 0, 4000, 3000}},
        {"context -inf", -inf, {0, 0, 4000, 3000}, {1950, 1450, 100, 100}, {1600, 1200, 800, 600}},
        {"context -1e30", -1e30f, {0, 0, 4000, 3000}, {1950, 1450, 100, 100}, {1600, 1200, 800, 600}},
        // Half the window before a hole at the image's start is below the least int.
        {"start", 3.0f, {low, low, 4000, 3000}, {low, low, 100, 100}, {low, low, 800, 600}},
    };
    for (const Window& row : windows) {
        KXStructureShiftPipelineParams params;
        params.contextScale = row.context;
        EXPECT_EQ(KXStructureShiftCalculateProcessingBounds(row.image, row.hole, params), row.expected) << row.name;
    }

    struct Size {
        const char* name;
        int patchSize, shortSide;
        _KXSize size, expected;
    };
    // One more than the largest int doesn't exist, so the floor of patch size plus one must not
    // wrap in the first row; the image stays 24 x 24. In the other rows a negative short side
    // falls back to that floor, 8 + 1 = 9, on both sides.
    const Size sizes[] = {
        {"patch size at the int limit", std::numeric_limits<int>::max(), 600, {24, 24}, {24, 24}},
        {"negative short side, wide", 8, std::numeric_limits<int>::min(), {100, 10}, {9, 9}},
        {"negative short side, tall", 8, std::numeric_limits<int>::min(), {10, 100}, {9, 9}},
    };
    for (const Size& row : sizes) {
        KXStructureShiftPipelineParams params;
        params.patchSize = row.patchSize;
        params.workingShortSide = row.shortSide;
        const KXImagePtr image = makeTestPicture({0, 0, row.size.width, row.size.height}, {.depth = 8, .planes = 3});
        const KXImagePtr mask = plane({0, 0, row.size.width, row.size.height}, 8);
        KXImagePtr small, smallMask;
        ASSERT_OK(KXStructureShiftDownscaleInputs(image, mask, params, small, smallMask)) << row.name;
        EXPECT_EQ(small->bounds().size(), row.expected) << row.name;
        EXPECT_EQ(smallMask->bounds().size(), row.expected) << row.name;
    }
}

TEST(StructureShiftPipeline, ExpandLabelsScalesShiftsAndSharesEqualOnes)
{
    KXStructureShiftLabelList full;
    std::vector<int> remap;
    std::vector<KXStructureShiftCandidates> candidates;
    const KXStructureShiftLabelList coarse = {{3, -1, 5.0f, 0}, {0, 0, 0.0f, -1}};
    ASSERT_OK(KXStructureShiftExpandLabels(coarse, 4.0f, 4.0f, 2, 2, full, remap, candidates));
    // Each coarse shift brings itself and its four neighbours at the given spacing of 2, and none
    // of the ten coincide here.
    ASSERT_EQ(full.size(), 10u);
    // The shift (3, -1) times 4 is (12, -4), and it keeps its weight and index. Its first
    // neighbour lies 2 to the left and carries weight 0 and index -1, which mark an entry with no
    // coarse origin.
    EXPECT_EQ(fields(full[0]), fields({12, -4, 5.0f, 0}));
    EXPECT_EQ(fields(full[1]), fields({10, -4, 0.0f, -1}));
    EXPECT_EQ(fields(full[5]), fields({0, 0, 0.0f, -1}));
    // Maps a coarse position to its full-size one: the second coarse shift follows the first and
    // its four neighbours, at 5.
    EXPECT_EQ(remap, (std::vector<int> {0, 5}));
    ASSERT_EQ(candidates.size(), 10u);
    // Only an entry that a coarse shift maps to has a candidate set, made of itself and its
    // neighbours. The other entries hold -1 in the first slot.
    EXPECT_EQ(std::vector<int>(candidates[5].labels, candidates[5].labels + 5), (std::vector<int> {5, 6, 7, 8, 9}));
    EXPECT_EQ(candidates[1].labels[0], -1);

    // Two coarse shifts that meet at full size: one label, the later candidates win.
    const KXStructureShiftLabelList meeting = {{1, 0}, {0, 0}, {1, 0}};
    // The outputs still hold the first call's entries, so the size checked below also shows that a
    // call starts them afresh.
    ASSERT_OK(KXStructureShiftExpandLabels(meeting, 1.0f, 1.0f, 1, 1, full, remap, candidates));
    EXPECT_EQ(remap[0], remap[2]);
    // (1, 0) and (0, 0) bring five shifts each, but each is also a neighbour of the other, so 10 -
    // 2 = 8 remain. The repeated (1, 0) adds none.
    EXPECT_EQ(full.size(), 8u) << "(1,0) (0,0) (2,0) (1,-1) (1,1) (-1,0) (0,-1) (0,1)";
}

TEST(StructureShiftPipeline, RefinementCarriesCoarseLabelsToFullSize)
{
    // A 32 by 16 image of vertical stripes of period 4; the hole's coarse labels say "one coarse column left" on a
    // 4 times smaller map, which at full size is a whole period.
    const int w = 32, h = 16;
    KXImagePtr guide = makeTestPicture({0, 0, w, h}, {.depth = 16, .planes = 3});
    // The first plane alone tells the four columns of a period apart, so a shift that is not a
    // multiple of 4 would show up in the montage.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            KXImageSetPixel(guide, x, y, {float(x % 4) / 3, float(x % 2), 0.5f, 1});
    const KXImagePtr mask = plane({0, 0, w, h}, 8);
    KXImageFillRect(mask, {16, 4, 4, 8}, {1, 1, 1, 1});
    const KXImagePtr coarse = plane({0, 0, 8, 4}, 8);
    // Coarse column 4 and rows 1 and 2 cover the hole at full size: 4 x 4 = 16 across, and 4 to 12
    // down. The value 1 names the first entry of the list.
    for (int y = 1; y < 3; ++y)
        *coarse->pixel(4, y) = 1;
    const KXStructureShiftLabelList coarseLabels = {{-1, 0, 3.0f, 0}, {0, 0, 0.0f, -1}};
    KXStructureShiftLabelList labels;
    KXImagePtr map;
    ASSERT_OK(KXStructureShiftRefineLabelMap(guide, mask, coarse, coarseLabels, 0, 2, nullptr, labels, map));
    // One coarse column is 32 / 8 = 4 pixels, so the shift -1 becomes -4.
    EXPECT_EQ(labels[0].dx, -4);
    EXPECT_EQ(map->bounds(), guide->bounds());
    EXPECT_TRUE(KXStructureShiftIsValidLabelMap(mask, labels, map));
    KXImagePtr montage;
    ASSERT_OK(KXStructureShiftBuildMontage(guide, mask, labels, map, montage));
    EXPECT_EQ(maxDifference(montage, guide), 0.0f) << "a whole period continues the stripes exactly";

    const KXStructureShiftLabelList empty;
    // An empty label list leaves the map's values nothing to refer to. The second call fails on
    // its mode alone, since the rest of it succeeded above.
    EXPECT_EQ(KXStructureShiftRefineLabelMap(guide, mask, coarse, empty, 0, 2, nullptr, labels, map), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftRefineLabelMap(guide, mask, coarse, coarseLabels, 2, 2, nullptr, labels, map),
              kKXErrBadParam);
}

TEST(StructureShiftPipeline, MaterializedMontageScalesACoarseLabelling)
{
    const KXImagePtr image = makeTestPicture({0, 0, 16, 8}, {.depth = 8, .planes = 3});
    const KXImagePtr mask = plane({0, 0, 16, 8}, 8);
    KXImageFillRect(mask, {8, 0, 8, 8}, {1, 1, 1, 1});
    const KXImagePtr map = plane({0, 0, 4, 2}, 8);
    // The right half of the 4 x 2 map takes the only shift. Each map pixel stands for 4 x 4 image
    // pixels, so the coarse shift -2 becomes -8 and the hole is a copy of the left half.
    for (int x = 2; x < 4; ++x)
        *map->pixel(x, 0) = *map->pixel(x, 1) = 1;
    KXImagePtr montage;
    ASSERT_OK(KXStructureShiftMaterializeMontage(image, mask, {{-2, 0}}, map, montage));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(std::memcmp(montage->pixel(x, y), image->pixel(x < 8 ? x : x - 8, y), 3), 0) << x << "," << y;
    // A 16-bit map that keeps 0 for no label can number 65535 shifts, so 65536 is the first count
    // beyond it.
    const std::vector<_KXPoint> tooMany(65536, _KXPoint {});
    EXPECT_EQ(KXStructureShiftMaterializeMontage(image, mask, tooMany, map, montage), kKXErrBadParam);
}

TEST(StructureShiftPipeline, TheRunChecksItsInputsAndReturnsCopiesWhenThereIsNoHole)
{
    const KXImagePtr image = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 3});
    KXStructureShiftPipelineParams params;
    KXImagePtr result;

    const KXImagePtr faint = plane({0, 0, 64, 48}, 8);
    KXImageFill(faint, 100); // below the threshold everywhere
    // With no pixel in the hole the result equals the image but must be a separate one, so that
    // the caller can change it without touching the input.
    ASSERT_OK(KXStructureShiftInpaint(image, image, faint, image->bounds(), params, nullptr, result));
    EXPECT_EQ(maxDifference(result, image), 0.0f);
    EXPECT_NE(result.get(), image.get());

    // This mask is fully set but lies outside the image, so there is again nothing to fill.
    const KXImagePtr elsewhere = plane({100, 100, 10, 10}, 8);
    KXImageFill(elsewhere, 255);
    ASSERT_OK(KXStructureShiftRunPipeline(image, image, elsewhere, params, nullptr, result));
    EXPECT_EQ(maxDifference(result, image), 0.0f);

    // Holding a reference keeps the old result alive, so no new image can reuse its address and
    // pass the comparison at the end by chance.
    const KXImagePtr kept = result;
    params.patchSize = 4;
    // The mask still describes an empty hole. A refusal here therefore shows that the parameters
    // are checked before the shortcut that returns a copy.
    EXPECT_EQ(KXStructureShiftRunPipeline(image, image, faint, params, nullptr, result), kKXErrBadParam);
    // Starts again from the defaults, so that each refusal has one cause.
    params = {};
    params.blendSetting2 = 9;
    EXPECT_EQ(KXStructureShiftRunPipeline(image, image, faint, params, nullptr, result), kKXErrBadParam);
    params = {};
    const KXImagePtr grey = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 1});
    EXPECT_EQ(KXStructureShiftRunPipeline(grey, grey, faint, params, nullptr, result), kKXErrBadParam);
    const KXImagePtr other = makeTestPicture({0, 0, 64, 40}, {.depth = 8, .planes = 3});
    EXPECT_EQ(KXStructureShiftRunPipeline(image, other, faint, params, nullptr, result), kKXErrBadParam);
    // The area reaches x = 70 in an image 64 wide.
    EXPECT_EQ(KXStructureShiftInpaint(image, image, faint, {60, 0, 10, 10}, params, nullptr, result), kKXErrBadParam);

    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressSetCancel(progress, true);
    // Cancellation wins over the empty hole: the call reports it instead of handing back a copy.
    EXPECT_EQ(KXStructureShiftInpaint(image, image, faint, image->bounds(), params, progress, result), kKXErrCancelled);
    EXPECT_EQ(result.get(), kept.get()) << "a failure leaves the result alone";
}

// The margins of the search region and the minimum offset are lengths in pixels: a scale or fraction that makes one
// too long for an int is refused, and one that only the cropped window meets (which is held to the image) is not.
TEST(StructureShiftPipeline, TheCoarseStageRefusesALengthThatNoIntHolds)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        bool crop;
        float context, fraction;
        int code;
        _KXRect bounds = {0, 0, 24, 24};
        _KXRect hole = {9, 9, 6, 6};
    };
    // The region around the hole is 18 wide here, so a fraction of 1e7 gives 180000000, which fits
    // an int, and 1e30 doesn't. Without the crop a context of 1e8 gives a margin near 300000000,
    // which also fits.
    const Row rows[] = {
        {"fraction inf", true, 3.0f, inf, kKXErrBadParam},
        {"fraction inf without crop", false, 3.0f, inf, kKXErrBadParam},
        {"fraction 1e30", true, 3.0f, 1e30f, kKXErrBadParam},
        {"fraction 1e7", true, 3.0f, 1e7f, kKXNoError},
        {"context inf without crop", false, inf, 1 / 15.0f, kKXErrBadParam},
        {"context 1e30 without crop", false, 1e30f, 1 / 15.0f, kKXErrBadParam},
        {"context 1e8 without crop", false, 1e8f, 1 / 15.0f, kKXNoError},
        {"context inf with crop", true, inf, 1 / 15.0f, kKXNoError},
        // A margin that an int holds, but not when added to the hole's far edge: the region ends at the image's.
        {"context 42949668 without crop", false, 42949668.0f, 1 / 15.0f, kKXNoError, {0, 0, 400, 24}, {300, 9, 100, 6}},
    };
    for (const Row& row : rows) {
        const KXImagePtr image = makeTestPicture(row.bounds, {.depth = 8, .planes = 3});
        const KXImagePtr mask = plane(row.bounds, 8);
        KXImageFillRect(mask, row.hole, {1, 1, 1, 1});
        KXStructureShiftPipelineParams params;
        params.cropToBounds = row.crop;
        params.contextScale = row.context;
        params.minOffsetFraction = row.fraction;
        // One pass is enough, since only the status and the presence of a map are checked.
        params.coarsePasses = 1;
        KXStructureShiftLabelList labels;
        KXImagePtr map;
        EXPECT_EQ(KXStructureShiftComputeCoarseLabels(image, mask, params, nullptr, labels, map, nullptr), row.code)
            << row.name;
        // A refused call must not leave a map behind that a caller could take for a result.
        EXPECT_EQ(bool(map), row.code == kKXNoError) << row.name;
    }

    // A run whose hole is empty ends before any length is made, whatever the fraction.
    KXStructureShiftPipelineParams params;
    // This fraction is refused in the rows above when there is a hole, so success here shows that
    // the empty hole is noticed first.
    params.minOffsetFraction = inf;
    const KXImagePtr image = makeTestPicture({0, 0, 24, 24}, {.depth = 8, .planes = 3});
    const KXImagePtr none = plane({0, 0, 24, 24}, 8);
    KXImagePtr result;
    ASSERT_OK(KXStructureShiftRunPipeline(image, image, none, params, nullptr, result));
    EXPECT_EQ(maxDifference(result, image), 0.0f);
}

TEST(StructureShiftPipeline, TheSearchRadiusRefusesALengthThatNoIntHolds)
{
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int big = 2147483392; // ceilf(100 x (42949668 - 1) x 0.5): an int, but not beside a hole's far edge
    struct Row {
        const char* name;
        float context, fraction;
        int code, marginX, marginY, radius;
        _KXRect bounds = {0, 0, 24, 24};
        _KXRect hole = {9, 9, 6, 6};
    };
    // With the defaults the margin is 6 x (3 - 1) x 0.5 = 6, the region is 6 + 6 + 6 = 18 wide,
    // and 18 / 15 = 1.2 rounds up to a radius of 2. In the edge rows the region is cut to the
    // image, so the radius comes from its longer side: 400 / 15 rounds up to 27.
    const Row rows[] = {
        {"defaults", 3.0f, 1 / 15.0f, kKXNoError, 6, 6, 2},
        {"context inf", inf, 1 / 15.0f, kKXErrBadParam, -7, -7, -7},
        {"context 1e30", 1e30f, 1 / 15.0f, kKXErrBadParam, -7, -7, -7},
        {"context nan", nan, 1 / 15.0f, kKXErrBadParam, -7, -7, -7},
        {"fraction inf", 3.0f, inf, kKXErrBadParam, -7, -7, -7},
        {"fraction 1e30", 3.0f, 1e30f, kKXErrBadParam, -7, -7, -7},
        {"fraction nan", 3.0f, nan, kKXErrBadParam, -7, -7, -7},
        {"fraction 1e7", 3.0f, 1e7f, kKXNoError, 6, 6, 180000000},
        // Edges a margin carries past the int limit end at the image's.
        {"right edge", 42949668.0f, 1 / 15.0f, kKXNoError, big, 128849008, 27, {0, 0, 400, 24}, {300, 9, 100, 6}},
        {"left edge", 42949668.0f, 1 / 15.0f, kKXNoError, big, 128849008, 27, {-400, 0, 400, 24}, {-400, 9, 100, 6}},
        {"bottom edge", 42949668.0f, 1 / 15.0f, kKXNoError, 128849008, big, 27, {0, 0, 24, 400}, {9, 300, 6, 100}},
        {"top edge", 42949668.0f, 1 / 15.0f, kKXNoError, 128849008, big, 27, {0, -400, 24, 400}, {9, -400, 6, 100}},
        // A hole far beyond the image: the region's width (its right edge less its left) is below any int.
        {"width", 1.0f, 1 / 15.0f, kKXNoError, 0, 0, 1, {-2000000000, 0, 100, 24}, {2000000000, 9, 6, 6}},
    };
    for (const Row& row : rows) {
        KXStructureShiftPipelineParams params;
        params.cropToBounds = false;
        params.contextScale = row.context;
        params.minOffsetFraction = row.fraction;
        // A value that no successful row expects, so the refused rows can show that none of the
        // three outputs was written.
        int marginX = -7, marginY = -7, radius = -7;
        EXPECT_EQ(KXStructureShiftComputeSearchRadius(row.bounds, row.hole, params, marginX, marginY, radius), row.code)
            << row.name;
        EXPECT_EQ(std::tuple(marginX, marginY, radius), std::tuple(row.marginX, row.marginY, row.radius)) << row.name;
    }
}

TEST(StructureShiftPipeline, ATinyImageRunsEveryStageWithTheIdentityAlone)
{
    // Below the patch size the field and the statistics are skipped and the identity is the only coarse shift; the
    // refinement then fills the hole from its one-pixel neighbours, and nothing outside the hole changes.
    const KXImagePtr image = makeTestPicture({0, 0, 7, 6}, {.depth = 16, .planes = 3});
    const KXImagePtr mask = plane({0, 0, 7, 6}, 8);
    KXImageFillRect(mask, {2, 2, 3, 2}, {1, 1, 1, 1});
    KXStructureShiftPipelineParams params;
    params.threadCount = 2;
    KXImagePtr result;
    ASSERT_OK(KXStructureShiftRunPipeline(image, image, mask, params, nullptr, result));
    ASSERT_EQ(result->bounds(), image->bounds());
    // The comparison covers 6 bytes, one pixel of three 16-bit samples. Known pixels must come
    // back bit for bit, not just close.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            if (!*mask->pixel(x, y))
                ASSERT_EQ(std::memcmp(result->pixel(x, y), image->pixel(x, y), 6), 0) << x << "," << y;

    std::vector<_KXPoint> shifts;
    KXImagePtr coarse;
    ASSERT_OK(KXStructureShiftBuildCoarseLabelMap(image, mask, shifts, coarse));
    // The list holds nothing but the zero shift, so the value 1 in the map means that a pixel
    // stays with the identity. Known pixels beside the hole are labelled along with it, and pixels
    // farther away keep 0.
    EXPECT_EQ(shifts, (std::vector<_KXPoint> {{0, 0}}));
    EXPECT_EQ(*coarse->pixel(3, 3), 1) << "a hole pixel";
    EXPECT_EQ(*coarse->pixel(1, 2), 1) << "a known pixel next to the hole";
    EXPECT_EQ(*coarse->pixel(0, 0), 0);
}

TEST(StructureShiftPipeline, TheRefinementRefusesGridsItsNodeTablesCannotHold)
{
    // A side above 65535 doesn't fit the 16-bit node coordinates, and such sides can make width times height overflow.
    const KXImagePtr wide = KXImageMake({0, 0, 65536, 1}, 8, 3);
    const KXImagePtr mask = plane({0, 0, 65536, 1}, 8);
    const KXImagePtr coarse = plane({0, 0, 1, 1}, 8);
    KXStructureShiftLabelList labels;
    KXImagePtr map;
    EXPECT_EQ(KXStructureShiftRefineLabelMap(wide, mask, coarse, {{0, 0}}, 0, 1, nullptr, labels, map), kKXErrBadParam);

    // Sides that fit, whose product (46341 x 46341 = 2^31 + 4634) does not fit the int32 node indices. The images'
    // memory is handed out zeroed and untouched, and the refusal reads none of it.
    const _KXRect square {0, 0, 46341, 46341};
    const KXImagePtr large = KXImageMake(square, 8, 3);
    const KXImagePtr largeMask = plane(square, 8);
    // A failed allocation would give a null image, which is refused with the same code, so the
    // test would pass without ever reaching the size check.
    ASSERT_TRUE(large && largeMask);
    EXPECT_EQ(KXStructureShiftRefineLabelMap(large, largeMask, coarse, {{0, 0}}, 0, 1, nullptr, labels, map),
              kKXErrBadParam);
}

// What the refinement refuses it answers with 1005 and leaves to its caller to log.
TEST(StructureShiftPipeline, TheRefinementRefusesBadInputsWithoutLoggingThem)
{
    // These three go together without fault, and the rows below swap in one bad value at a time,
    // which ties each refusal to its name.
    const KXImagePtr guide = makeTestPicture({0, 0, 8, 8}, {.depth = 8, .planes = 3});
    const KXImagePtr mask = plane({0, 0, 8, 8}, 8);
    const KXImagePtr smallMask = plane({0, 0, 4, 8}, 8);
    const KXImagePtr coarse = plane({0, 0, 2, 2}, 8);
    const KXImagePtr twoPlanes = KXImageMake({0, 0, 2, 2}, 8, 2);
    const KXImagePtr wide = KXImageMake({0, 0, 65536, 1}, 8, 3);
    // The mask matches the wide guide in size, so the mismatch check can't be what refuses that
    // row.
    const KXImagePtr wideMask = plane({0, 0, 65536, 1}, 8);
    const KXStructureShiftLabelList one = {{0, 0}}, none;
    // The rows borrow raw pointers and a reference to a list, so the images and lists above must
    // outlive the table.
    struct Row {
        const char* name;
        __KXImage* guide;
        __KXImage* mask;
        __KXImage* coarse;
        const KXStructureShiftLabelList& labels;
        int mode, passes;
    };
    const Row rows[] = {
        {"no guide", nullptr, mask.get(), coarse.get(), one, 0, 1},
        {"a mask of another size", guide.get(), smallMask.get(), coarse.get(), one, 0, 1},
        {"no coarse map", guide.get(), mask.get(), nullptr, one, 0, 1},
        {"mode 2", guide.get(), mask.get(), coarse.get(), one, 2, 1},
        {"mode -1", guide.get(), mask.get(), coarse.get(), one, -1, 1},
        {"passes -1", guide.get(), mask.get(), coarse.get(), one, 0, -1},
        {"no coarse labels", guide.get(), mask.get(), coarse.get(), none, 0, 1},
        {"a coarse map of two planes", guide.get(), mask.get(), twoPlanes.get(), one, 0, 1},
        {"a guide wider than 65535", wide.get(), wideMask.get(), coarse.get(), one, 0, 1},
    };
    for (const Row& row : rows) {
        // A fresh capture for each row ties any logged text to the call that wrote it.
        const LogCapture log;
        KXStructureShiftLabelList labels;
        KXImagePtr map;
        EXPECT_EQ(KXStructureShiftRefineLabelMap(row.guide, row.mask, row.coarse, row.labels, row.mode, row.passes,
                                                 nullptr, labels, map),
                  kKXErrBadParam)
            << row.name;
        EXPECT_EQ(log.text(), "") << row.name;
        EXPECT_FALSE(map) << row.name;
    }
}
