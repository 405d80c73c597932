#include "Common/StructureShift/KXStructureShiftLabelMaps.h"
#include "Common/StructureShift/KXStructureShiftLabelSolve.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/TestSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>

namespace {

KXImagePtr make(int width, int height, int depth, int planes)
{
    __KXImage* out = nullptr;
    EXPECT_OK(KXImageCreateWithParams2({0, 0, width, height}, depth, planes,
                                       planes >= 3 ? kKXColorSpaceTypeRGB : kKXColorSpaceTypeGray, 0,
                                       kKXImageDataSourceMemory, &out));
    return KXImagePtr::adopt(out);
}

/// Vertical stripes of period 4 in three colours, at 8 or 16 bits.
KXImagePtr stripes(int width, int height, int depth)
{
    KXImagePtr image = make(width, height, depth, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            KXImageSetPixel(image, x, y, {float(x % 4) / 3, float((x + 1) % 4 == 0), float(y % 2) * 0.25f, 1});
    return image;
}

KXImagePtr boxMask(int width, int height, int depth, _KXRect box)
{
    KXImagePtr mask = make(width, height, depth, 1);
    KXImageFillRect(mask, box, {1, 1, 1, 1});
    return mask;
}

int label(const __KXImage* map, int x, int y)
{
    return map->depth() == 8 ? *map->pixel<uint8_t>(x, y) : *map->pixel<uint16_t>(x, y);
}

/// An image whose pixels end where an unreadable page begins, so that a read past its last row stops the program.
KXImagePtr beforeAGuardPage(int width, int height, int depth, int planes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = size_t(width) * size_t(height) * size_t(planes) * size_t(depth / 8);
    const size_t readable = (bytes + page - 1) / page * page;
    void* const mapped = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        ADD_FAILURE() << "no mapping";
        return {};
    }
    const std::shared_ptr<void> owner(mapped, [length = readable + page](void* at) { munmap(at, length); });
    EXPECT_EQ(mprotect(static_cast<uint8_t*>(mapped) + readable, page, PROT_NONE), 0);
    __KXImage* raw = nullptr;
    EXPECT_OK(KXImageCreateMemory({0, 0, width, height}, depth, planes,
                                  planes >= 3 ? kKXColorSpaceTypeRGB : kKXColorSpaceTypeGray, planes % 2 == 0 ? 1 : 0,
                                  static_cast<uint8_t*>(mapped) + readable - bytes, &raw, owner));
    return KXImagePtr::adopt(raw);
}

} // namespace

TEST(StructureShiftLabelProblem, DenseCostsFollowTheHoleAndTheImageEdge)
{
    const KXImagePtr image = stripes(10, 6, 8);
    const KXImagePtr mask = boxMask(10, 6, 8, {4, 2, 2, 2});
    const KXStructureShiftLabelList labels = {{4, 0}, {0, 0}, {1, 0}, {-6, 0}};
    const KXStructureShiftDenseLabelProblem<uint8_t, uint8_t> problem(image, mask, &labels);
    ASSERT_TRUE(problem.ok);
    EXPECT_EQ(problem.defaultLabel, 1);
    const int hole = 2 * 10 + 4, ring = 1 * 10 + 4, far = 0;
    EXPECT_EQ(KXStructureShiftDenseLabelDataCost(problem, hole, 1), 65535.0f);
    EXPECT_EQ(KXStructureShiftDenseLabelDataCost(problem, hole, 0), 0.0f);
    EXPECT_TRUE(std::isinf(KXStructureShiftDenseLabelDataCost(problem, hole, 2))) << "onto the hole";
    EXPECT_TRUE(std::isinf(KXStructureShiftDenseLabelDataCost(problem, hole, 3))) << "off the image";
    EXPECT_EQ(KXStructureShiftDenseLabelDataCost(problem, ring, 1), 0.0f);
    EXPECT_TRUE(std::isinf(KXStructureShiftDenseLabelDataCost(problem, ring, 0)));
    EXPECT_TRUE(std::isinf(KXStructureShiftDenseLabelDataCost(problem, far, 1)));
    EXPECT_EQ(problem.holeNodes.size(), 4u);
    EXPECT_EQ(problem.activeNodes.size(), 12u);
    EXPECT_EQ(KXStructureShiftDenseSmoothnessCost(problem, hole, 0, hole + 1, 0), 0.0f);
    // The shift by a whole period costs nothing at a seam with the identity; by one column it does.
    EXPECT_EQ(KXStructureShiftDenseSmoothnessCost(problem, ring, 1, hole, 0), 0.0f);
    EXPECT_GT(KXStructureShiftDenseSmoothnessCost(problem, ring, 1, hole, 2), 0.0f);

    // What the hole holds, the object to be removed, takes no part: the same seams cost the same over a white hole.
    // Counted, a twin of the object elsewhere makes its shift the cheapest and the object comes back into the hole
    // (StructureShiftInpaint.ARemovedObjectIsNotCopiedBackFromItsTwin fails then).
    const KXImagePtr blotted = stripes(10, 6, 8);
    KXImageFillRect(blotted, {4, 2, 2, 2}, {1, 1, 1, 1});
    const KXStructureShiftDenseLabelProblem<uint8_t, uint8_t> over(blotted, mask, &labels);
    ASSERT_TRUE(over.ok);
    for (const auto& [p, lp, q, lq] : {std::array {ring, 1, hole, 0}, std::array {ring, 1, hole, 2},
                                       std::array {hole, 0, hole + 1, 1}, std::array {hole, 1, hole + 10, 0}})
        EXPECT_EQ(KXStructureShiftDenseSmoothnessCost(over, p, lp, q, lq),
                  KXStructureShiftDenseSmoothnessCost(problem, p, lp, q, lq))
            << p << " " << lp << " " << q << " " << lq;
}

// Each label's record on a grid of 20 by 6: the offset to the source and the target columns and rows whose source lies
// inside. A shift at or past the grid's side keeps its written bounds, whose range is empty; the last rows are shifts
// whose bounds or offset an int32 can't hold, kept at the nearest value, so that no node finds a source under them.
TEST(StructureShiftLabelProblem, LabelRecordsGiveEachShiftsSourceRange)
{
    struct Case {
        int32_t dx, dy;
        KXStructureShiftLabelRect record;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 20, 0, 6}},
        {5, 0, {5, 0, 15, 0, 6}},
        {-5, 0, {-5, 5, 20, 0, 6}},
        {3, -2, {-37, 0, 17, 2, 6}},
        {-1, 4, {79, 1, 20, 0, 2}},
        {20, 0, {20, 0, 0, 0, 6}},
        {-30, 0, {-30, 30, 20, 0, 6}},
        {30, 0, {30, 0, -10, 0, 6}},
        {0, -9, {-180, 0, 20, 9, 6}},
        {0, 7, {140, 0, 20, 0, -1}},
        {INT32_MIN, 0, {INT32_MIN, INT32_MAX, 20, 0, 6}},
        {INT32_MAX, 0, {INT32_MAX, 0, 20 - INT32_MAX, 0, 6}},
        {INT32_MAX, 1, {INT32_MAX, 0, 20 - INT32_MAX, 0, 5}},
        {0, INT32_MIN, {INT32_MIN, 0, 20, INT32_MAX, 6}},
        {-1, INT32_MAX, {INT32_MAX, 1, 20, 0, 6 - INT32_MAX}},
    };
    KXStructureShiftLabelList labels;
    for (const Case& test : cases)
        labels.push_back({test.dx, test.dy});
    const KXImagePtr image = stripes(20, 6, 8);
    const KXImagePtr mask = boxMask(20, 6, 8, {8, 2, 3, 2});
    const KXStructureShiftDenseLabelProblem<uint8_t, uint8_t> dense(image, mask, &labels);
    const KXImagePtr region = make(20, 6, 8, 1);
    const std::vector<KXStructureShiftCandidates> candidates;
    const std::vector<uint8_t> selection(size_t(20 * 6), 1);
    const KXStructureShiftCandidateLabelProblem<uint8_t, uint8_t, uint8_t> candidate(image, mask, region, &labels,
                                                                                     &candidates, selection);
    ASSERT_TRUE(dense.ok);
    ASSERT_TRUE(candidate.ok);
    ASSERT_EQ(dense.rects.size(), std::size(cases));
    ASSERT_EQ(candidate.rects.size(), std::size(cases));
    for (size_t l = 0; l < std::size(cases); ++l) {
        const Case& test = cases[l];
        SCOPED_TRACE(testing::Message() << "shift " << test.dx << ", " << test.dy);
        for (const KXStructureShiftLabelRect& r : {dense.rects[l], candidate.rects[l]}) {
            EXPECT_EQ(r.offset, test.record.offset);
            EXPECT_EQ(r.xMin, test.record.xMin);
            EXPECT_EQ(r.xMax, test.record.xMax);
            EXPECT_EQ(r.yMin, test.record.yMin);
            EXPECT_EQ(r.yMax, test.record.yMax);
        }
        // The source of every node under the label, against the shift itself.
        for (int node = 0; node < 20 * 6; ++node) {
            const int64_t x = node % 20 + int64_t(test.dx), y = node / 20 + int64_t(test.dy);
            const int expected = x >= 0 && x < 20 && y >= 0 && y < 6 ? int(y * 20 + x) : -1;
            ASSERT_EQ(KXStructureShiftDenseSourceNode(dense, node, int(l)), expected) << "node " << node;
        }
    }
}

TEST(StructureShiftLabelProblem, BlackAgainstWhiteIsThreeAtBothDepths)
{
    for (int depth : {8, 16}) {
        KXImagePtr image = make(2, 1, depth, 3);
        KXImageSetPixel(image, 1, 0, {1, 1, 1, 1});
        const KXImagePtr mask = make(2, 1, 8, 1);
        const KXStructureShiftLabelList labels = {{0, 0}};
        KXStructureShiftDetail::LockedImage locked;
        const auto check = [&]<class I>(I) {
            const KXStructureShiftDenseLabelProblem<I, uint8_t> problem(image, mask, &labels);
            ASSERT_TRUE(problem.ok);
            EXPECT_FLOAT_EQ(KXStructureShiftColorDistance(problem, 0, 1), 3.0f) << depth;
        };
        if (depth == 8)
            check(uint8_t {});
        else
            check(uint16_t {});
    }
}

TEST(StructureShiftLabelSolve, LocalPassMovesToTheShiftThatContinuesTheTexture)
{
    for (int depth : {8, 16}) {
        const KXImagePtr image = stripes(24, 12, depth);
        // A lone hole pixel: the first usable shift by data cost alone is 3 columns, off the period; the pass moves it
        // to a whole period, which continues all four neighbours.
        const KXImagePtr dot = boxMask(24, 12, 16, {10, 4, 1, 1});
        const KXStructureShiftLabelList labels = {{0, 0}, {3, 0}, {8, 0}, {-4, 0}};
        const KXImagePtr map = make(24, 12, 8, 1);
        ASSERT_OK(
            KXStructureShiftSolveDenseLabels(image, dot, &labels, kKXStructureShiftSolveLocalPass, 0, nullptr, map));
        EXPECT_EQ(label(map, 10, 4), 2) << "the initial labelling, when no pass may run";
        EXPECT_EQ(label(map, 9, 4), 1) << "the ring keeps the default label";
        EXPECT_EQ(label(map, 0, 0), 0) << "outside the active nodes";
        ASSERT_OK(
            KXStructureShiftSolveDenseLabels(image, dot, &labels, kKXStructureShiftSolveLocalPass, 8, nullptr, map));
        EXPECT_EQ(label(map, 10, 4), 3) << depth;

        // A labelling that already continues the texture everywhere stays as it is, and its montage is exact.
        const KXImagePtr mask = boxMask(24, 12, 16, {9, 3, 6, 5});
        const KXStructureShiftLabelList periodFirst = {{0, 0}, {8, 0}, {3, 0}, {-4, 0}};
        ASSERT_OK(KXStructureShiftSolveDenseLabels(image, mask, &periodFirst, kKXStructureShiftSolveLocalPass, 8,
                                                   nullptr, map));
        KXImagePtr montage;
        ASSERT_OK(KXImageCreateCopy(image, montage.out()));
        KXImageFillRect(montage, {9, 3, 6, 5}, {1, 0, 1, 1});
        ASSERT_OK(KXStructureShiftComposeMontage(montage, mask, periodFirst, map, montage));
        EXPECT_EQ(std::memcmp(montage->data(), image->data(), image->byteCount()), 0) << depth;
    }
}

TEST(StructureShiftLabelSolve, DriversRefuseWhatTheyCannotSolve)
{
    const KXImagePtr image = stripes(12, 6, 8);
    const KXImagePtr mask = boxMask(12, 6, 8, {5, 2, 2, 2});
    const KXStructureShiftLabelList labels = {{0, 0}, {4, 0}};
    KXImagePtr map = make(12, 6, 8, 1);
    EXPECT_EQ(KXStructureShiftSolveDenseLabels(image, mask, &labels, 0, -1, nullptr, map), kKXErrBadParam);
    EXPECT_EQ(label(map, 5, 2), 2) << "the initial labels are written first";
    EXPECT_EQ(KXStructureShiftSolveDenseLabels(image, mask, &labels, 2, 1, nullptr, map), kKXErrBadParam);
    const KXStructureShiftLabelList noIdentity = {{4, 0}};
    EXPECT_EQ(KXStructureShiftSolveDenseLabels(image, mask, &noIdentity, 0, 1, nullptr, map), kKXErrGeneric);

    KXStructureShiftLabelList many = {{0, 0}};
    for (int i = 1; i < 256; ++i)
        many.push_back({i, 100});
    EXPECT_EQ(KXStructureShiftSolveDenseLabels(image, mask, &many, 0, 1, nullptr, map), kKXErrBadParam);
    KXImagePtr wide = make(12, 6, 16, 1);
    EXPECT_OK(KXStructureShiftSolveDenseLabels(image, mask, &many, 0, 1, nullptr, wide));
    many.pop_back();
    EXPECT_OK(KXStructureShiftSolveDenseLabels(image, mask, &many, 0, 1, nullptr, map));

    KXImagePtr twoPlanes = make(12, 6, 8, 2);
    EXPECT_EQ(KXStructureShiftSolveDenseLabels(image, mask, &labels, 0, 1, nullptr, twoPlanes), kKXErrBadParam);
    KXImagePtr floats = make(12, 6, 32, 1);
    EXPECT_EQ(KXStructureShiftSolveDenseLabels(image, mask, &labels, 0, 1, nullptr, floats), kKXErrBadFormat);
    // The initial labels are written by node: a label image smaller than the picture is refused before any is.
    KXImagePtr small = make(4, 3, 8, 1);
    KXImageFillRect(small, {0, 0, 4, 3}, {7.0f / 255, 0, 0, 1});
    EXPECT_EQ(KXStructureShiftSolveDenseLabels(image, mask, &labels, 0, 1, nullptr, small), kKXErrBadParam);
    EXPECT_EQ(label(small, 3, 2), 7);

    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressSetCancel(progress, true);
    EXPECT_EQ(KXStructureShiftSolveDenseLabels(image, mask, &labels, 0, 3, progress, map), kKXErrCancelled);
}

TEST(StructureShiftLabelSolve, CandidateSolveSeedsUnusableLabelsAndChangesOnlyQueuedNodes)
{
    const KXImagePtr image = stripes(24, 8, 8);
    const KXImagePtr mask = boxMask(24, 8, 8, {8, 2, 8, 4});
    // Region 1 (label 1 = shift 3) is off the period; its candidates hold the whole period 4. The band takes only
    // the hole's left half; the right half keeps its labels unless the seeding finds them unusable.
    const KXStructureShiftLabelList labels = {{0, 0}, {3, 0}, {2, 0}, {4, 0}, {3, -1}, {3, 1}};
    const std::vector<KXStructureShiftCandidates> candidates = {{}, {{1, 2, 3, 4, 5}}};
    KXImagePtr region = make(24, 8, 8, 1), map = make(24, 8, 8, 1);
    KXImageFillRect(region, {8, 2, 8, 4}, {2.0f / 255, 0, 0, 1});
    KXImageFillRect(map, {8, 2, 8, 4}, {2.0f / 255, 0, 0, 1});
    *map->pixel(15, 5) = 1; // the default label on a hole pixel is never kept by the seeding
    std::vector<uint8_t> band(24 * 8, 0);
    for (int y = 2; y < 6; ++y)
        for (int x = 8; x < 12; ++x)
            band[size_t(y * 24 + x)] = 1;
    ASSERT_OK(KXStructureShiftSolveCandidateLabels(image, mask, region, &labels, &candidates, &band,
                                                   kKXStructureShiftSolveLocalPass, 4, nullptr, map));
    EXPECT_TRUE(KXStructureShiftCheckLabelMap(mask, labels, map)) << "every hole pixel ends on a usable shift";
    EXPECT_EQ(label(map, 13, 3), 2) << "outside the band and usable: left alone";
    EXPECT_NE(label(map, 15, 5), 1) << "seeded away from the default label";

    const KXStructureShiftLabelList noIdentity = {{3, 0}, {4, 0}};
    EXPECT_EQ(
        KXStructureShiftSolveCandidateLabels(image, mask, region, &noIdentity, &candidates, &band, 0, 1, nullptr, map),
        kKXErrBadParam);
    std::vector<uint8_t> shortBand(10, 1);
    EXPECT_EQ(
        KXStructureShiftSolveCandidateLabels(image, mask, region, &labels, &candidates, &shortBand, 0, 1, nullptr, map),
        kKXErrGeneric);
    // The colour costs read three samples of each pixel: on a grey image they would read its neighbours' samples and,
    // at its last pixels, past its rows.
    const KXImagePtr grey = make(24, 8, 8, 1);
    EXPECT_EQ(KXStructureShiftSolveCandidateLabels(grey, mask, region, &labels, &candidates, &band, 0, 1, nullptr, map),
              kKXErrGeneric);
}

// The colour costs read three samples of a pixel. Each image here lies at the very end of its mapping, with an
// unreadable page after it, so that a cost read of its last pixel's samples past its rows would stop the program.
TEST(StructureShiftLabelProblem, TheCandidateProblemRefusesWhatItWouldReadPast)
{
    constexpr int kWidth = 16, kHeight = 4;
    struct Case {
        const char* what;
        int depth;
        int planes;
    };
    const Case cases[] = {{"grey", 8, 1}, {"grey and alpha", 8, 2}, {"grey at 16 bits", 16, 1}};
    for (const Case& test : cases) {
        const KXImagePtr image = beforeAGuardPage(kWidth, kHeight, test.depth, test.planes);
        ASSERT_TRUE(image);
        // The hole is the pixel beside the last one, which its costs compare under every label.
        const KXImagePtr mask = boxMask(kWidth, kHeight, 8, {kWidth - 2, kHeight - 1, 1, 1});
        KXImagePtr region = make(kWidth, kHeight, 8, 1), map = make(kWidth, kHeight, 8, 1);
        KXImageFillRect(region, {kWidth - 2, kHeight - 1, 1, 1}, {1.0f / 255, 0, 0, 1});
        const KXStructureShiftLabelList labels = {{0, 0}, {-4, 0}, {-8, 0}, {0, -1}, {-4, -1}, {-8, -1}};
        const std::vector<KXStructureShiftCandidates> candidates = {{{1, 2, 3, 4, 5}}};
        const std::vector<uint8_t> band(size_t(kWidth * kHeight), 1);
        EXPECT_EQ(KXStructureShiftSolveCandidateLabels(image, mask, region, &labels, &candidates, &band,
                                                       kKXStructureShiftSolveLocalPass, 2, nullptr, map),
                  kKXErrGeneric)
            << test.what;
    }
}

// What the candidate driver's own steps would crash on or read past. Its region map lies at the very end of its
// mapping, with an unreadable page after it.
TEST(StructureShiftLabelSolve, CandidateDriverGuardsWhatItWouldReadPast)
{
    constexpr int kWidth = 16, kHeight = 4;
    const KXImagePtr image = stripes(kWidth, kHeight, 8);
    // The hole lies at the end of the last row, where a region sample read at twice its width lies past the map.
    const _KXRect hole {kWidth - 6, kHeight - 1, 6, 1};
    const KXImagePtr mask = boxMask(kWidth, kHeight, 8, hole);
    const KXImagePtr region = beforeAGuardPage(kWidth, kHeight, 8, 1);
    ASSERT_TRUE(region);
    KXImageFillRect(region, hole, {1.0f / 255, 0, 0, 1});
    const KXStructureShiftLabelList labels = {{0, 0}, {-4, 0}, {-8, 0}, {0, -1}, {-4, -1}, {-8, -1}};
    const std::vector<KXStructureShiftCandidates> candidates = {{{1, 2, 3, 4, 5}}};
    const std::vector<uint8_t> band(size_t(kWidth * kHeight), 1);
    const auto solve = [&](const std::vector<uint8_t>* selection, __KXImage* map) {
        return KXStructureShiftSolveCandidateLabels(image, mask, region, &labels, &candidates, selection,
                                                    kKXStructureShiftSolveLocalPass, 2, nullptr, map);
    };
    const KXImagePtr expected = make(kWidth, kHeight, 8, 1);
    ASSERT_OK(solve(&band, expected));
    ASSERT_TRUE(KXStructureShiftCheckLabelMap(mask, labels, expected));

    struct Case {
        const char* what;
        const std::vector<uint8_t>* selection;
        int labelDepth;
        int status;
    };
    const Case cases[] = {
        {"no selection", nullptr, 8, kKXErrGeneric},
        {"an 8-bit region map under a 16-bit label image", &band, 16, kKXNoError},
    };
    for (const Case& test : cases) {
        const KXImagePtr map = make(kWidth, kHeight, test.labelDepth, 1);
        EXPECT_EQ(solve(test.selection, map), test.status) << test.what;
        for (int x = hole.x; x < hole.right(); ++x)
            EXPECT_EQ(label(map, x, hole.y), test.status == kKXNoError ? label(expected, x, hole.y) : 0)
                << test.what << " at " << x;
    }
}

// The candidate driver's instance follows the image, the mask and the label image, of which the region map is a copy;
// the driver logs none of these answers, which its caller logs.
TEST(StructureShiftLabelSolve, CandidateDriverTakesItsInstanceFromTheLabelImage)
{
    const KXImagePtr image = stripes(12, 4, 8);
    const KXImagePtr mask = boxMask(12, 4, 8, {6, 1, 2, 2});
    const KXStructureShiftLabelList labels = {{0, 0}, {4, 0}, {-4, 0}};
    const std::vector<KXStructureShiftCandidates> candidates = {{{1, 2, 1, 2, 1}}};
    const std::vector<uint8_t> band(48, 1);
    const KXImagePtr floats = make(12, 4, 32, 1), map = make(12, 4, 8, 1), region = make(12, 4, 8, 1);
    const LogCapture log;
    const auto solve = [&](__KXImage* regionMap, __KXImage* labelImage) {
        return KXStructureShiftSolveCandidateLabels(image, mask, regionMap, &labels, &candidates, &band,
                                                    kKXStructureShiftSolveLocalPass, 2, nullptr, labelImage);
    };
    EXPECT_EQ(solve(region, floats), kKXErrBadFormat);
    EXPECT_EQ(solve(nullptr, map), kKXErrBadParam) << "the region map's reader refuses it";
    EXPECT_OK(solve(floats, map)) << "read at the label image's width, its zeros are no region";
    for (const auto& [x, y] : {std::pair {6, 1}, {7, 1}, {6, 2}, {7, 2}})
        EXPECT_EQ(label(map, x, y), 1) << "the default label, the only choice outside a region";
    EXPECT_EQ(log.text(), "");
}

TEST(StructureShiftLabelProblem, CandidateChoicesAreTheRegionsFiveThenTheDefault)
{
    const KXImagePtr image = stripes(12, 4, 16);
    const KXImagePtr mask = boxMask(12, 4, 8, {6, 1, 2, 2});
    const KXStructureShiftLabelList labels = {{4, 0}, {0, 0}, {-4, 0}, {4, -1}, {4, 1}, {3, 0}};
    const std::vector<KXStructureShiftCandidates> candidates = {{{0, 5, 2, 3, 4}}};
    KXImagePtr region = make(12, 4, 16, 1);
    *region->pixel<uint16_t>(6, 1) = 1;
    *region->pixel<uint16_t>(7, 2) = 2; // beyond the table
    const std::vector<uint8_t> band(48, 1);
    const KXStructureShiftCandidateLabelProblem<uint16_t, uint8_t, uint16_t> problem(image, mask, region, &labels,
                                                                                     &candidates, band);
    ASSERT_TRUE(problem.ok);
    EXPECT_EQ(problem.workList.size(), 4u) << "the band's hole pixels";
    const int withRegion = 1 * 12 + 6, outside = 2 * 12 + 7, none = 1 * 12 + 7;
    EXPECT_EQ(KXStructureShiftCandidateLabelCount(problem, withRegion), 6);
    std::vector<int> choices;
    for (int k = 0; k < 6; ++k)
        choices.push_back(KXStructureShiftCandidateLabelAt(problem, withRegion, k));
    EXPECT_EQ(choices, (std::vector<int> {0, 5, 2, 3, 4, 1}));
    for (const int n : {outside, none}) {
        EXPECT_EQ(KXStructureShiftCandidateLabelCount(problem, n), 1);
        EXPECT_EQ(KXStructureShiftCandidateLabelAt(problem, n, 0), 1);
        EXPECT_TRUE(std::isinf(KXStructureShiftCandidateLabelDataCost(problem, n, 0))) << "not a choice there";
    }
    EXPECT_EQ(KXStructureShiftCandidateLabelDataCost(problem, withRegion, 0), 0.0f) << "continues the stripes";
    EXPECT_GT(KXStructureShiftCandidateLabelDataCost(problem, withRegion, 5), 0.0f) << "off the period";
    EXPECT_EQ(KXStructureShiftCandidateLabelDataCost(problem, withRegion, 2), 0.0f) << "a period the other way";
    EXPECT_GE(KXStructureShiftCandidateLabelDataCost(problem, withRegion, 1), 65535.0f);
}
