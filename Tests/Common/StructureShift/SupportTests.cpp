/*
 * Exercises parameter validation, the list of shift labels and the image helpers that crop, pad,
 * paste and threshold, each on small inputs whose results can be worked out by hand. The tests
 * share no state: each builds its own lists or pictures and compares the outcome with positions or
 * values derived from them. Two local helpers do comparisons that the types don't offer, one over
 * whole label entries and one over pixels regardless of position. Refused input is checked as
 * well, by return value and in places by the output handle being left alone.
 */
#include "Common/StructureShift/KXStructureShiftImageUtils.h"
#include "Common/StructureShift/KXStructureShiftLabel.h"
#include "Common/StructureShift/KXStructureShiftPipelineParams.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

TEST(StructureShiftParams, DefaultsAreValidAndEachBrokenRuleFails)
{
    EXPECT_TRUE(KXStructureShiftValidateParams({}));
    // Being constexpr, these two can be read by the lambdas below without a capture; a plain local
    // could not.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Each row starts from the valid defaults and spoils one field, so a failure names the rule
    // that was lost. Several rows sit just outside a limit, such as 0.99 for the context scale or
    // 1.01 for the threshold.
    const std::vector<std::pair<const char*, std::function<void(KXStructureShiftPipelineParams&)>>> broken = {
        {"patch 4", [](auto& p) { p.patchSize = 4; }},
        {"patch 16", [](auto& p) { p.patchSize = 16; }},
        {"long side 8", [](auto& p) { p.workingLongSide = 8; }},
        {"short side 0", [](auto& p) { p.workingShortSide = 0; }},
        {"context 0.99", [](auto& p) { p.contextScale = 0.99f; }},
        {"fraction -0.1", [](auto& p) { p.minOffsetFraction = -0.1f; }},
        {"sigma 0", [](auto& p) { p.histogramSigma = 0; }},
        {"sigma nan", [](auto& p) { p.histogramSigma = nan; }},
        {"threshold nan", [](auto& p) { p.maskThreshold = nan; }},
        {"threshold 1.01", [](auto& p) { p.maskThreshold = 1.01f; }},
        {"radius -1", [](auto& p) { p.histogramRadius = -1; }},
        {"spacing -1", [](auto& p) { p.peakSpacing = -1; }},
        {"offsets 0", [](auto& p) { p.maxOffsets = 0; }},
        {"coarse mode 2", [](auto& p) { p.coarseSolveMode = 2; }},
        {"refine mode 2", [](auto& p) { p.refineSolveMode = 2; }},
        {"coarse passes -1", [](auto& p) { p.coarsePasses = -1; }},
        {"refine passes -1", [](auto& p) { p.refinePasses = -1; }},
        {"blend 1 -1", [](auto& p) { p.blendSetting1 = -1; }},
        {"blend 2 9", [](auto& p) { p.blendSetting2 = 9; }},
        {"blend 2 -1", [](auto& p) { p.blendSetting2 = -1; }},
    };
    for (const auto& [name, breakIt] : broken) {
        KXStructureShiftPipelineParams params;
        breakIt(params);
        EXPECT_FALSE(KXStructureShiftValidateParams(params)) << name;
    }
    // Both ends of the threshold's range are allowed. The negative thread count rides along to
    // show that validation accepts it too.
    for (float threshold : {0.0f, 1.0f}) {
        KXStructureShiftPipelineParams params;
        params.maskThreshold = threshold;
        params.cropToBounds = false;
        params.threadCount = -5;
        EXPECT_TRUE(KXStructureShiftValidateParams(params)) << threshold;
    }
    // An infinite sigma makes the histogram's kernel a box, which is a kernel still; an infinite scale or fraction is
    // left to the stage that turns it into a length.
    for (const auto& [name, setIt] : decltype(broken) {
             {"sigma inf", [](auto& p) { p.histogramSigma = inf; }},
             {"context inf", [](auto& p) { p.contextScale = inf; }},
             {"fraction inf", [](auto& p) { p.minOffsetFraction = inf; }},
         }) {
        KXStructureShiftPipelineParams params;
        setIt(params);
        EXPECT_TRUE(KXStructureShiftValidateParams(params)) << name;
    }
}

namespace {

/// All four fields of a shift-list entry, for comparing whole entries: entries are the same by their shift alone.
std::tuple<int32_t, int32_t, float, int32_t> fields(const KXStructureShiftLabel& label)
{
    return {label.dx, label.dy, label.weight, label.index};
}

} // namespace

TEST(StructureShiftLabels, InternKeepsOneEntryPerShiftAndRankingBreaksTiesByDyThenDx)
{
    KXStructureShiftLabelList list;
    EXPECT_EQ(KXStructureShiftInternLabel({3, 4, 1.0f, 7}, list), 0);
    EXPECT_EQ(KXStructureShiftFindOrAddShift({5, 4, 0.0f, -1}, list), 1);
    // The shift alone decides a match: weight 9 and index 2 are dropped, and the entry keeps the 1
    // and 7 it was first given.
    EXPECT_EQ(KXStructureShiftInternLabel({3, 4, 9.0f, 2}, list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(fields(list[0]), fields({3, 4, 1.0f, 7}));
    list.push_back({5, 4, 0, 0}); // a duplicate added by hand: the first one wins
    EXPECT_EQ(KXStructureShiftInternLabel({5, 4}, list), 1);

    // The heaviest come first, so {0, 0} with weight 5 goes last. Among the three of weight 7, dy
    // -1 leads, then dx -2 comes before dx 3 within dy 1.
    KXStructureShiftLabelList peaks = {{0, 0, 5, 1}, {3, 1, 7, 2}, {-2, 1, 7, 3}, {4, -1, 7, 4}};
    KXStructureShiftSortOffsets(peaks.data(), peaks.data() + peaks.size());
    const std::vector<std::pair<int, int>> expected = {{4, -1}, {-2, 1}, {3, 1}, {0, 0}};
    for (size_t i = 0; i < peaks.size(); ++i)
        EXPECT_EQ(std::make_pair(peaks[i].dx, peaks[i].dy), expected[i]) << i;
}

namespace {

// Compares size but not origin, so a picture at {10, 20} can equal one at {0, 0}. The format tests
// come first, which keeps memcmp from running over buffers of different shape.
bool samePixels(const __KXImage* a, const __KXImage* b)
{
    return a->width() == b->width() && a->height() == b->height() && a->params().depth == b->params().depth
        && a->planes() == b->planes() && std::memcmp(a->data(), b->data(), a->byteCount()) == 0;
}

// The handle adopts the new image, so callers have nothing to release. Pixels are not set here; a
// test must write those it means to read.
KXImagePtr grayMask(_KXRect bounds, int depth)
{
    __KXImage* mask = nullptr;
    EXPECT_OK(KXImageCreateWithParams2(bounds, depth, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, &mask));
    return KXImagePtr::adopt(mask);
}

} // namespace

TEST(StructureShiftImages, CropsPadsAndPastesKeepPixelsWhereTheyBelong)
{
    // The origin is away from zero so that mixing up picture coordinates and buffer coordinates
    // shows in the results.
    const KXImagePtr image = makeTestPicture({10, 20, 40, 30}, {.depth = 16, .planes = 3});
    KXImagePtr crop;
    ASSERT_OK(KXStructureShiftCropImage(image, image->bounds(), crop));
    EXPECT_EQ(crop->bounds(), (_KXRect {0, 0, 40, 30}));
    EXPECT_EQ(std::memcmp(crop->data(), image->data(), image->byteCount()), 0);
    KXImagePtr untouched = crop;
    // Columns 45 to 54 are asked for, but the picture ends at 49. A plain crop refuses this and
    // leaves the caller's handle on its old image.
    EXPECT_EQ(KXStructureShiftCropImage(image, {45, 20, 10, 10}, untouched), kKXErrBadParam);
    EXPECT_EQ(untouched.get(), crop.get());

    const KXImagePtr mask = makeTestPicture({10, 20, 40, 30}, {.depth = 8, .planes = 1});
    KXImagePtr padded;
    // The padded crop accepts a region that misses the mask altogether and fills it with zeros.
    ASSERT_OK(KXStructureShiftCropMaskPadded(mask, {100, 100, 7, 5}, padded));
    EXPECT_EQ(padded->bounds(), (_KXRect {0, 0, 7, 5}));
    for (size_t i = 0; i < padded->byteCount(); ++i)
        ASSERT_EQ(padded->data()[i], 0);
    // The region covers x 45 to 54 and y 15 to 24, of which the mask has only x 45 to 49 and y 20
    // to 24. That part lands at (0, 5) to (4, 9); the checks take two of its corners and the first
    // pixels to its right and above it.
    ASSERT_OK(KXStructureShiftCropMaskPadded(mask, {45, 15, 10, 10}, padded));
    EXPECT_EQ(*padded->pixel(0, 5), *mask->pixel(45, 20));
    EXPECT_EQ(*padded->pixel(4, 9), *mask->pixel(49, 24));
    EXPECT_EQ(*padded->pixel(5, 5), 0);
    EXPECT_EQ(*padded->pixel(0, 4), 0);

    const KXImagePtr patch = makeTestPicture({0, 0, 40, 30}, {.depth = 16, .planes = 3, .variant = 9});
    KXImagePtr pasted;
    ASSERT_OK(KXStructureShiftPasteIntoCopy(image, patch, image->bounds(), pasted));
    EXPECT_EQ(pasted->bounds(), image->bounds());
    EXPECT_TRUE(samePixels(pasted, patch));
    const KXImagePtr small = makeTestPicture({0, 0, 4, 3}, {.depth = 16, .planes = 3, .variant = 3});
    ASSERT_OK(KXStructureShiftPasteIntoCopy(image, small, {12, 22, 4, 3}, pasted));
    // Six bytes are one pixel of three 16-bit planes. The paste covers x 12 to 15, so x 16 must
    // still show the original.
    EXPECT_EQ(std::memcmp(pasted->pixel(12, 22), small->pixel(0, 0), 6), 0);
    EXPECT_EQ(std::memcmp(pasted->pixel(16, 22), image->pixel(16, 22), 6), 0);
    // A 4 by 3 patch isn't stretched to a 4 by 4 target; the sizes have to agree.
    EXPECT_EQ(KXStructureShiftPasteIntoCopy(image, small, {12, 22, 4, 4}, pasted), kKXErrBadParam);
}

TEST(StructureShiftImages, HoleMaskIsThresholdedOverItsRegion)
{
    const KXImagePtr mask = grayMask({0, 0, 8, 4}, 16);
    for (int x = 0; x < 8; ++x)
        *mask->pixel<uint16_t>(x, 1) = uint16_t(x * 65535 / 7);
    KXImageCreateParams params;
    ASSERT_OK(KXImageGetCreateParams(mask, &params));
    KXImagePtr hole;
    ASSERT_OK(KXStructureShiftBuildHoleMask(mask, params, {2, 0, 10, 4}, 0.5f, hole));
    EXPECT_EQ(hole->bounds(), (_KXRect {2, 0, 10, 4}));
    // The ramp reaches 28086 at x 3 and 37448 at x 4, on either side of half of 65535. Columns 8
    // to 11 lie beyond the mask and count as no hole.
    for (int x = 2; x < 12; ++x)
        EXPECT_EQ(*hole->pixel<uint16_t>(x, 1) != 0, x >= 4 && x < 8) << x;
    // Partial overlap was fine above, but a region wholly off the mask is an error here, unlike in
    // the padded crop.
    EXPECT_EQ(KXStructureShiftBuildHoleMask(mask, params, {20, 0, 4, 4}, 0.5f, hole), kKXErrBadParam);
}

TEST(StructureShiftImages, LabelMapDepthFollowsTheLabelCount)
{
    const KXImagePtr image = makeTestPicture({3, 4, 5, 6}, {.depth = 8, .planes = 4});
    // The pairs straddle the switch: 255 labels still get 8 bits, 256 get 16, and 65535 is the
    // largest count accepted.
    for (auto [count, depth] : std::vector<std::pair<int, int>> {{1, 8}, {255, 8}, {256, 16}, {65535, 16}}) {
        KXImagePtr map;
        ASSERT_OK(KXStructureShiftCreateLabelMap(image, count, map));
        EXPECT_EQ(map->depth(), depth) << count;
        EXPECT_EQ(map->planes(), 1);
        EXPECT_EQ(map->bounds(), image->bounds());
    }
    KXImagePtr map;
    EXPECT_EQ(KXStructureShiftCreateLabelMap(image, 0, map), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftCreateLabelMap(image, 65536, map), kKXErrBadParam);
    EXPECT_FALSE(map);
}

TEST(StructureShiftImages, FormatChecks)
{
    const KXImagePtr image = makeTestPicture({0, 0, 5, 5}, {.depth = 16, .planes = 3});
    const KXImagePtr mask = grayMask({0, 0, 5, 5}, 8);
    EXPECT_TRUE(KXStructureShiftIsValidImageAndMask(image, mask));
    // One row short is enough to fail, since image and mask must have the same size.
    const KXImagePtr shorter = grayMask({0, 0, 5, 4}, 8);
    const KXImagePtr floats = makeTestPicture({0, 0, 5, 5}, {.depth = 32, .planes = 3});
    const KXImagePtr grey = makeTestPicture({0, 0, 5, 5}, {.depth = 8, .planes = 1});
    EXPECT_FALSE(KXStructureShiftIsValidImageAndMask(image, shorter));
    EXPECT_FALSE(KXStructureShiftIsValidImageAndMask(floats, mask));
    EXPECT_FALSE(KXStructureShiftIsValidImageAndMask(grey, mask));
    EXPECT_FALSE(KXStructureShiftIsValidImageAndMask(nullptr, mask));
}
